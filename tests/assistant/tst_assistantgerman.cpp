// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The import assistant under a German locale (the test runs with LANG and LC_ALL set to
// de_DE.UTF-8): a profile imported from the first page to the summary, with every
// text it shows on the way — its own, the libraries', Qt's buttons and dialogs — read
// back and searched for English words. The access keys stay unique in German too.
#include <Ferry/Filters/filterregistry.h>

#include "assistantdriver.h"
#include "importassistant.h"
#include "runpage.h"

#include <tarni18n.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <clocale>

using namespace AssistantDriver;

namespace {

// The word list split by what a match means: a hit in words marks a text as untranslated, while
// names are cut out of the text before it is searched.
struct English
{
    // Compared with lower-cased tokens, so an entry written with a capital letter would match
    // nothing.
    QSet<QString> words;
    QStringList names;
};

// Sorts the list line by line: a leading ~ makes the rest a name, a leading # and blank lines are
// skipped, and what remains is a word. An unreadable list ends the program, since an empty one
// would let every text pass as German.
English englishWords()
{
    English english;
    QFile file(QStringLiteral(FERRY_SOURCE_DIR "/tests/data/translation/english-words.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(file.fileName()));
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString word = QString::fromUtf8(line).trimmed();
        if (word.startsWith(QLatin1Char('~'))) {
            english.names << word.mid(1);
        } else if (!word.isEmpty() && !word.startsWith(QLatin1Char('#'))) {
            english.words.insert(word);
        }
    }
    return english;
}

// The English words in `text`. Paths, file names and addresses are data, not text,
// and are passed over, as are the tags of rich text.
QStringList englishIn(const QString& text)
{
    // Read once, at the first call; later calls share the same list.
    static const English english = englishWords();
    QString plain = text;
    // Rich text goes through a document, which drops the tags and resolves entities; otherwise a
    // tag would stay joined to the word next to it.
    if (Qt::mightBeRichText(plain)) {
        QTextDocument document;
        document.setHtml(plain);
        plain = document.toPlainText();
    }
    // The access key mark goes first, as inside a word it would cut the word in two for the search
    // below and keep a name from matching.
    plain.remove(QLatin1Char('&'));
    // Names are removed before the split because they may hold spaces. The match is exact in case.
    for (const QString& name : english.names) {
        plain.remove(name);
    }
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Letters, apostrophes and hyphens make a word, so the colon of "imported:" falls away and a
    // hyphenated word stays whole.
    static const QRegularExpression word(QStringLiteral("[\\p{L}'’-]+"));
    QStringList found;
    for (const QString& token : plain.split(space, Qt::SkipEmptyParts)) {
        // The whole token is passed over: "/tmp/the/inbox.mbox" for its slash, "the.mbox" for a
        // dot between two word characters. "beginnt..." has nothing after its dots and is still
        // read.
        if (token.contains(QLatin1Char('/')) || token.contains(QLatin1Char('@'))
            || token.contains(QRegularExpression(QStringLiteral("\\w\\.\\w")))) {
            continue;
        }
        auto it = word.globalMatch(token);
        while (it.hasNext()) {
            const QString w = it.next().captured().toLower();
            if (english.words.contains(w)) {
                found << w;
            }
        }
    }
    return found;
}

// Every text a user reads in `top` and the visible widgets inside it.
QStringList textsOf(QWidget* top)
{
    QStringList texts{top->windowTitle()};
    // findChildren leaves out the widget it is called on, so top is added by hand for its own tool
    // tip and accessible name.
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* w : std::as_const(widgets)) {
        // A widget inside a hidden page counts as hidden too, so one call reads just the page on
        // show.
        if (!w->isVisible()) {
            continue;
        }
        texts << w->toolTip() << w->accessibleName();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            texts << button->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            texts << edit->placeholderText();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Every entry is read, not the current one alone, as the others would show once the
            // list is opened.
            for (int i = 0; i < combo->count(); ++i) {
                texts << combo->itemText(i);
            }
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            // A header view is itself an item view, so its branch has to stand before the one for
            // item views; its labels come from headerData, not from cells.
            for (int i = 0; i < header->count(); ++i) {
                texts << header->model()->headerData(i, header->orientation()).toString();
            }
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    texts << index.data().toString() << index.data(Qt::ToolTipRole).toString();
                }
            }
        }
    }
    texts.removeAll(QString());
    return texts;
}

// The texts of `where` (a page, a dialog) that hold English words, each with them.
QStringList untranslated(QWidget* top, const QString& where)
{
    QStringList lines;
    for (const QString& text : textsOf(top)) {
        const QStringList english = englishIn(text);
        if (!english.isEmpty()) {
            // The three values are filled in by one arg call, so a %1 inside a shown text is not
            // replaced in turn. A line reads: options: "Next >" (next).
            lines << QStringLiteral("%1: \"%2\" (%3)").arg(where, text, english.join(QStringLiteral(", ")));
        }
    }
    return lines;
}

// Access keys used twice among the visible buttons and labels of `top`.
QStringList repeatedAccessKeys(QWidget* top, const QString& where)
{
    QMultiMap<QString, QString> keys;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible()) {
            continue;
        }
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
        } else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy()) {
            text = label->text();
        }
        // Gives Alt and the letter after the &, or an empty sequence for a text without one. A
        // label takes part just when it has a buddy, the widget its key moves to.
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty()) {
            keys.insert(key.toString().toLower(), text);
        }
    }
    QStringList lines;
    for (const QString& key : keys.uniqueKeys()) {
        if (keys.count(key) > 1) {
            lines << QStringLiteral("%1: %2 is %3").arg(where, key, QStringList(keys.values(key)).join(" and "));
        }
    }
    return lines;
}

} // namespace

class AssistantGermanTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mTmp;
    // Filled by look() and checked at the end of everyPageSpeaksGerman(), so that one run reports
    // the problems of all pages and not just the first.
    QStringList mProblems;

    // Sees what is visible at the moment of the call, so it has to run on each page before the
    // click that leaves it.
    void look(QWidget* top, const QString& where)
    {
        mProblems << untranslated(top, where) << repeatedAccessKeys(top, where);
    }

private Q_SLOTS:
    // Runs once before the tests; if a check in it fails, Qt Test runs none of them. The locale
    // comes before the translations that depend on it, and the environment is set before a wizard
    // is made.
    void initTestCase()
    {
        // The locale must exist for the C library, or every lookup quietly stays English.
        const char* locale = std::setlocale(LC_ALL, "");
        QVERIFY2(locale && QByteArray(locale).startsWith("de_DE"),
                 "the locale de_DE.UTF-8 is not installed here: tools/install-deps.sh makes it");
        QVERIFY2(Tarn::loadTranslations(qApp), "Qt's German translations are missing: tools/install-deps.sh "
                                               "installs them");
        const QString home = mTmp.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home + "/.config/geary"));
        qputenv("HOME", QFile::encodeName(home));
        // Set along with HOME, since a value inherited from the session would otherwise take
        // precedence over the folder below HOME.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
        makeThunderbirdProfile(home, 3);
    }

    void everyPageSpeaksGerman()
    {
        ImportAssistant wizard;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        QCOMPARE(wizard.currentId(), int(ImportAssistant::FilterPageId));
        look(&wizard, QStringLiteral("what to import"));
        click(&wizard, QWizard::NextButton);

        QCOMPARE(wizard.currentId(), int(ImportAssistant::InfoPageId));
        look(&wizard, QStringLiteral("the filter's page"));
        click(&wizard, QWizard::NextButton);

        QCOMPARE(wizard.currentId(), int(ImportAssistant::OptionsPageId));
        auto* store = wizard.currentPage()->findChild<QLineEdit*>(QStringLiteral("store"));
        store->setText(mTmp.filePath(QStringLiteral("store")));
        // The options are changed before the page is read, so the texts are those of a page in
        // use.
        QTest::mouseClick(wizard.currentPage()->findChild<QCheckBox*>(QStringLiteral("removeDuplicates")),
                          Qt::LeftButton);
        look(&wizard, QStringLiteral("options"));
        // The answer is set up before the click that starts the run. It reads the chooser first,
        // because acceptProfile() then closes it.
        answerDialogs(&wizard, {[this](QWidget* chooser) {
                                    look(chooser, QStringLiteral("the profile chooser"));
                                    acceptProfile()(chooser);
                                }});
        click(&wizard, QWizard::CommitButton);

        QCOMPARE(wizard.currentId(), int(ImportAssistant::RunPageId));
        // Keeps handling events until the run is over, so the texts read next are those of a
        // finished run.
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 60000);
        look(&wizard, QStringLiteral("the run"));
        click(&wizard, QWizard::CommitButton);

        QCOMPARE(wizard.currentId(), int(ImportAssistant::SummaryPageId));
        auto* imported = wizard.currentPage()->findChild<QLabel*>(QStringLiteral("imported"));
        // Three in the Inbox, two in Work and one in Trash; a run that imported nothing would
        // leave its texts unproven.
        QCOMPARE(imported->text(), QStringLiteral("6"));
        look(&wizard, QStringLiteral("the summary"));

        // The leading line break puts the first problem on a line of its own like the rest.
        QVERIFY2(mProblems.isEmpty(), qPrintable(QLatin1Char('\n') + mProblems.join(QLatin1Char('\n'))));
    }

    // The check itself finds English, in plain and in rich text, and passes over paths.
    void englishIsFound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("english");
        // The path holds an English word, so the row passes just when the whole token is skipped.
        QTest::newRow("German") << QStringLiteral("Import der Datei /tmp/the/inbox.mbox beginnt...") << QStringList();
        QTest::newRow("English") << QStringLiteral("Messages imported:") << QStringList{"messages", "imported"};
        QTest::newRow("rich text")
            << QStringLiteral("<p><b>Hinweis:</b> folders <i>of</i></p>") << QStringList{"folders", "of"};
        QTest::newRow("access key") << QStringLiteral("&Next >") << QStringList{"next"};
        QTest::newRow("a file name") << QStringLiteral("Fehler in the.mbox") << QStringList();
        QTest::newRow("a name") << QStringLiteral("Ordner von The Bat! importieren") << QStringList();
    }

    void englishIsFound()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, english);
        QCOMPARE(englishIn(text), english);
    }
};

// Makes the application object that initTestCase() hands to the translations. The moc output is
// included below because the class is declared in a source file.
QTEST_MAIN(AssistantGermanTest)
#include "tst_assistantgerman.moc"
