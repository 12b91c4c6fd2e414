// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The import assistant driven page by page as a user clicks through it, importing a
// generated Thunderbird profile into a store in a temporary folder, and stopped in
// the middle of a run; then driven by the keyboard alone.
#include <Ferry/Filters/filterregistry.h>
#include <Ferry/Filters/filterthunderbird.h>
#include <Ferry/StoreImporter/storesession.h>
#include <Ferry/Widgets/importmailswidget.h>

#include "assistantdriver.h"
#include "faultinjection.h"
#include "elidedlabel.h"
#include "importassistant.h"
#include "runpage.h"
#include "summarypage.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QPushButton>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <QTimer>
#include <QTreeWidget>

using namespace AssistantDriver;

namespace {

using Rows = QList<QStringList>;

// The first two columns of the top-level rows, in the order shown, so a comparison fails on a
// wrong order as well as on a wrong text.
Rows rowsOf(const QTreeWidget* tree)
{
    Rows rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        rows << QStringList{tree->topLevelItem(i)->text(0), tree->topLevelItem(i)->text(1)};
    }
    return rows;
}

// A message box's button, by its object name, clicked; the box's text kept.
Step clickButton(const char* name, QString* text = nullptr)
{
    // Both pointers are captured as they are: the name has to be a literal or live as long, and
    // the string has to outlive the dialog.
    return [name, text](QWidget* widget) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && text) {
            *text = box->text();
        }
        // Found by object name, so a reworded button does not break the step.
        auto* button = widget->findChild<QPushButton*>(QLatin1String(name));
        // A dialog without the button is rejected rather than left open, as an open modal dialog
        // would hold the test until its time runs out; the warning says why.
        if (!button) {
            qWarning("no button %s in %s", name, widget->metaObject()->className());
            if (auto* dialog = qobject_cast<QDialog*>(widget)) {
                dialog->reject();
            }
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    };
}

// Return pressed in a dialog, as the platform delivers it (to its focus widget).
Step pressReturn()
{
    return [](QWidget* widget) { QTest::keyClick(widget->windowHandle(), Qt::Key_Return); };
}

// The access keys (Alt+letter) of what the wizard shows now, each with its owner.
QMultiMap<QString, QString> accessKeys(QWizard* wizard)
{
    // Two buttons labelled "&Save" and "&Store" would both be filed under alt+s, which then counts
    // two. Keys of hidden pages are left out, since pages may reuse each other's letters.
    QMultiMap<QString, QString> keys;
    const QList<QWidget*> widgets = wizard->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!w->isVisible()) {
            continue;
        }
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
        } else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy()) {
            text = label->text();
        }
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty()) {
            keys.insert(key.toString().toLower(), text);
        }
    }
    return keys;
}

// Whether `a` comes before `b` as the eye reads: on one row, left first; else the
// upper one.
bool readsBefore(const QRect& a, const QRect& b)
{
    // Two widgets share a row when their heights overlap. With a from 10 to 29 and b from 12 to
    // 33, 10 < 33 and 12 < 29 hold, so the left edges decide; with b from 40 on, 40 < 29 fails and
    // the upper one comes first. Widgets of unequal height side by side thus still count as one
    // row.
    if (a.top() < b.bottom() && b.top() < a.bottom()) {
        return a.left() < b.left();
    }
    return a.top() < b.top();
}

} // namespace

// Takes the URLs the desktop would be asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    explicit UrlCatcher(QList<QUrl>* urls)
        : mUrls(urls)
    {
    }

public Q_SLOTS:
    // Called by its name, as the string "open" given to QDesktopServices, so it has to stay a slot
    // with a QUrl argument.
    void open(const QUrl& url) { mUrls->append(url); }

private:
    // The list belongs to the test and has to outlive the catcher.
    QList<QUrl>* const mUrls;
};

// A case writes a profile below mHome, takes a wizard to the run page with goToRun(), waits for
// that page to be complete and then compares the summary with what readStore() finds. The waiting
// also delivers the events the run and its dialogs live on.
class ImportAssistantTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mTmp;
    QString mHome;
    // goToRun() types this into the options page, so a case that wants another store changes it
    // before that call.
    QString mStore;
    // Numbers the folders; it also grows for each data row, as init() runs before each of them.
    int mCase = 0;

    // Pages one to three, as the user goes through them: the Thunderbird entry found
    // and chosen, its text read, the store typed in and duplicates skipped; then
    // Import, with the dialogs of the run (the profile chooser first) answered by
    // `answers`.
    void goToRun(ImportAssistant& wizard, const QList<Step>& answers,
                 const std::function<void(QWizardPage*)>& moreOptions = {})
    {
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        QCOMPARE(wizard.currentId(), int(ImportAssistant::FilterPageId));
        auto* list = wizard.currentPage()->findChild<QListWidget*>(QStringLiteral("filters"));
        QVERIFY(list);
        // Each registered filter has a row, whether or not something was found for it.
        QCOMPARE(list->count(), Ferry::FilterRegistry::entries().size());
        QListWidgetItem* first = list->item(0);
        // The user data holds the filter's identifier, which does not change with the wording of
        // the row.
        QCOMPARE(first->data(Qt::UserRole).toString(), QStringLiteral("thunderbird"));
        // The path below mHome shows that the generated profile was found and not one of the
        // person running the test.
        QVERIFY2(first->text().contains(QStringLiteral("Thunderbird found in ") + mHome + "/.thunderbird/"),
                 qPrintable(first->text()));
        // The filters with nothing found follow, by name only.
        QVERIFY(!list->item(1)->text().contains(QLatin1String("found in")));
        // The label is expected to name Geary, whose configuration folder init() created and left
        // empty.
        auto* others = wizard.currentPage()->findChild<QLabel*>(QStringLiteral("others"));
        QVERIFY(others->text().contains(QLatin1String("Geary")));
        // Rows are painted on the viewport and are no widgets themselves, so the click goes to the
        // viewport at the middle of the row's rectangle.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(first).center());
        click(&wizard, QWizard::NextButton);

        QCOMPARE(wizard.currentId(), int(ImportAssistant::InfoPageId));
        auto* info = wizard.currentPage()->findChild<QLabel*>(QStringLiteral("info"));
        // Compared with the filter's own text, so a change of wording there needs none here.
        QCOMPARE(info->text(), Ferry::FilterThunderbird().info());
        click(&wizard, QWizard::NextButton);

        QCOMPARE(wizard.currentId(), int(ImportAssistant::OptionsPageId));
        auto* store = wizard.currentPage()->findChild<QLineEdit*>(QStringLiteral("store"));
        // What the field already holds is selected, so the typed path replaces it instead of being
        // added to it.
        store->selectAll();
        QTest::keyClicks(store, mStore);
        QTest::mouseClick(wizard.currentPage()->findChild<QCheckBox*>(QStringLiteral("removeDuplicates")),
                          Qt::LeftButton);
        // The field is true after one click, which shows both that the box started unchecked and
        // that the click reached it.
        QCOMPARE(wizard.field(QStringLiteral("removeDuplicates")).toBool(), true);
        // Runs after the usual choices and while the options page is still current, the last
        // moment to change an option before Import.
        if (moreOptions) {
            moreOptions(wizard.currentPage());
        }
        // The steps answer the dialogs in the order these appear, and are set up before the click
        // since the first dialog belongs to the run.
        answerDialogs(&wizard, answers);
        click(&wizard, QWizard::CommitButton); // "Import"
        QCOMPARE(wizard.currentId(), int(ImportAssistant::RunPageId));
    }

    // No access key twice on the page shown, and Tab through its widgets in reading
    // order.
    void checkKeyboard(ImportAssistant& wizard)
    {
        const QMultiMap<QString, QString> keys = accessKeys(&wizard);
        for (const QString& key : keys.uniqueKeys()) {
            QVERIFY2(keys.count(key) == 1, qPrintable(QStringLiteral("page %1: %2 is %3").arg(wizard.currentId())
                                                          .arg(key, QStringList(keys.values(key)).join(" and "))));
        }
        QWidget* page = wizard.currentPage();
        QList<QWidget*> chain;
        // The focus chain is a ring through all widgets of the window, so the walk ends when it is
        // back at the wizard. The page's own Tab stops are kept; the wizard's buttons lie outside
        // the page and are left out.
        for (QWidget* w = wizard.nextInFocusChain(); w != &wizard; w = w->nextInFocusChain()) {
            if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                chain << w;
            }
        }
        for (int i = 1; i < chain.size(); ++i) {
            // Positions are taken in the wizard's coordinates, since neighbours in the chain may
            // have different parents and their own positions could not be compared.
            const QRect before(chain[i - 1]->mapTo(&wizard, QPoint()), chain[i - 1]->size());
            const QRect after(chain[i]->mapTo(&wizard, QPoint()), chain[i]->size());
            // Only neighbours are compared, which is enough: any step that goes backwards is one
            // between two neighbours.
            QVERIFY2(readsBefore(before, after),
                     qPrintable(QStringLiteral("page %1: Tab goes from %2 to %3")
                                    .arg(wizard.currentId())
                                    .arg(chain[i - 1]->objectName(), chain[i]->objectName())));
        }
    }

    void pressReturnOn(ImportAssistant& wizard)
    {
        // Sent to the window and not to a chosen widget, so it goes where a real key press would:
        // to whatever has the focus, and from there to the default button. The window has to be
        // shown before, as it has no handle until then.
        QTest::keyClick(wizard.windowHandle(), Qt::Key_Return);
    }

    // Looks on the current page alone, so it is called after the click that leads to the summary.
    // A label that is not there gives a text with its name, and the comparison fails with that
    // instead of a crash.
    QString summary(ImportAssistant& wizard, const char* name)
    {
        auto* label = wizard.currentPage()->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("(no label %1)").arg(QLatin1String(name));
    }

private Q_SLOTS:
    // Runs before each test and each data row, after the row's data functions. The environment set
    // here holds for the whole process, so a case makes its wizard afterwards, inside the test.
    void init()
    {
        // Each case its own home and store.
        ++mCase;
        mHome = mTmp.filePath(QStringLiteral("home%1").arg(mCase));
        mStore = mTmp.filePath(QStringLiteral("store%1").arg(mCase));
        QVERIFY(QDir().mkpath(mHome + "/.config/geary"));
        qputenv("HOME", QFile::encodeName(mHome));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(mHome + "/.config"));
    }

    void importsAProfile_data()
    {
        QTest::addColumn<bool>("byName");
        // Two ways to the same profile, so the results expected further down are the same for both
        // rows.
        QTest::newRow("the default profile, by name") << true;
        QTest::newRow("other folder: the profile's directory") << false;
    }

    void importsAProfile()
    {
        QFETCH(bool, byName);
        // Maps each folder, named as readStore() names it, to the messages written into it.
        const QMap<QString, QList<QByteArray>> expected = makeThunderbirdProfile(mHome, 3);
        ImportAssistant wizard;
        QCOMPARE(wizard.windowTitle(), QStringLiteral("Ferry Import Assistant"));
        QStringList entries;
        QString current;
        // By name there is one dialog. The other way takes two, in this order: the chooser, left
        // by "other folder", and then the directory dialog.
        goToRun(wizard, byName ? QList<Step>{acceptProfile(&entries, &current)}
                               : QList<Step>{otherFolder(), chooseDirectory(profileDirectory(mHome))});
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 60000);
        QVERIFY(!wizard.runPage()->isRunning());
        // The two variables are filled by acceptProfile(), so they stay empty when the directory
        // was chosen.
        if (byName) {
            // Names, not the hashed folders; the default one chosen though it is not first.
            QCOMPARE(entries, (QStringList{"Archive", "default (default)"}));
            QCOMPARE(current, QStringLiteral("default (default)"));
        }
        click(&wizard, QWizard::CommitButton); // "Next"

        QCOMPARE(wizard.currentId(), int(ImportAssistant::SummaryPageId));
        // Three messages in the Inbox, two in Work and one in Trash.
        QCOMPARE(summary(wizard, "imported"), QStringLiteral("6"));
        QCOMPARE(summary(wizard, "duplicates"), QStringLiteral("0"));
        QCOMPARE(summary(wizard, "failed"), QStringLiteral("0"));
        QCOMPARE(summary(wizard, "folders"), QStringLiteral("3"));
        QVERIFY(summary(wizard, "outcome").startsWith(QLatin1String("The import finished;")));
        auto* folders = wizard.currentPage()->findChild<QTreeWidget*>(QStringLiteral("folderList"));
        // A parent stands before its subfolder here, although the run imports Inbox.sbd/Work ahead
        // of the Inbox.
        QCOMPARE(rowsOf(folders), (Rows{{"Thunderbird-Import/Inbox", "3"},
                                        {"Thunderbird-Import/Inbox/Work", "2"},
                                        {"Thunderbird-Import/Trash", "1"}}));
        // The summary shows the resolved path, which can differ from the one typed in.
        const QString root = Ferry::StoreSession::resolvedPath(mStore);
        QCOMPARE(wizard.currentPage()->findChild<ElidedLabel*>(QStringLiteral("storePath"))->fullText(), root);
        QCOMPARE(wizard.currentPage()->findChild<QLineEdit*>(QStringLiteral("openCommand"))->text(),
                 QStringLiteral("ferry folders --store ") + root);
        // The list is found but hidden: without errors it takes no room on the page.
        QVERIFY(!wizard.currentPage()->findChild<QListWidget*>(QStringLiteral("errors"))->isVisible());

        // "Open store folder" hands the store to the desktop.
        QList<QUrl> opened;
        UrlCatcher catcher(&opened);
        // While the handler is set, file addresses go to the catcher and no file manager is
        // started. It is taken away again before the catcher goes out of scope.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QTest::mouseClick(wizard.currentPage()->findChild<QPushButton*>(QStringLiteral("openStore")), Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(root)});

        const QMap<QString, QList<QByteArray>> stored = readStore(mStore);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QList<QByteArray> got = stored.value(it.key());
            QList<QByteArray> want = it.value();
            // Both sides are sorted, as the order in which a folder's files are read says nothing
            // about the order of the messages. A folder missing from the store gives an empty list
            // and fails the comparison.
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            QCOMPARE(got, want);
        }
        click(&wizard, QWizard::FinishButton);
        QVERIFY(!wizard.isVisible());
    }

    // The check box and the layout of the options page reach the run: the offline copies
    // of an IMAP account are imported below its account name, into a store laid out as
    // folders nested as directories, and the panel shows the run's figures.
    void importsTheImapCacheInTheLayoutChosen()
    {
        makeThunderbirdProfile(mHome, 3);
        const QString cache = profileDirectory(mHome) + "/ImapMail/imap.example.com";
        QVERIFY(QDir().mkpath(cache));
        QFile inbox(cache + "/INBOX");
        QVERIFY(inbox.open(QIODevice::WriteOnly));
        for (int i = 0; i < 2; ++i) {
            // The two messages differ in their Message-ID because goToRun() turns on the skipping
            // of duplicates; with one ID for both, the second could be left out.
            inbox.write("From - Mon Jan  1 00:00:00 2024\nMessage-ID: <" + QByteArray::number(i) + "@cache>\n\nbody\n");
        }
        // Closed before the wizard starts, so that what was written is on disk when the import
        // reads it.
        inbox.close();

        ImportAssistant wizard;
        goToRun(wizard, {acceptProfile()}, [&wizard](QWizardPage* page) {
            auto* include = page->findChild<QCheckBox*>(QStringLiteral("includeImapCache"));
            QVERIFY(include && include->isVisible());
            QTest::mouseClick(include, Qt::LeftButton);
            auto* layout = page->findChild<QComboBox*>(QStringLiteral("layout"));
            QVERIFY(layout);
            // Chosen by its data and not by its visible text. An unknown value gives index -1,
            // which clears the choice, and the field check below then fails.
            layout->setCurrentIndex(layout->findData(QStringLiteral("fs")));
            QCOMPARE(wizard.field(QStringLiteral("layout")).toString(), QStringLiteral("fs"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 60000);
        const QString details = wizard.currentPage()->findChild<QLabel*>(QStringLiteral("details"))->text();
        // The six of the generated profile and the two of the cache.
        QVERIFY2(details.startsWith(QLatin1String("8 messages")), qPrintable(details));
        click(&wizard, QWizard::CommitButton);
        QCOMPARE(summary(wizard, "imported"), QStringLiteral("8"));

        QFile layoutFile(mStore + "/.ferry-layout");
        QVERIFY(layoutFile.open(QIODevice::ReadOnly));
        QCOMPARE(layoutFile.readAll().trimmed(), QByteArray("fs"));
        // In this layout a subfolder is a plain directory inside its parent. The account's INBOX
        // lies below the account's name and so stays apart from the local Inbox.
        QCOMPARE(QDir(mStore + "/Thunderbird-Import/imap.example.com/INBOX/cur").entryList(QDir::Files).size(), 2);
        QCOMPARE(QDir(mStore + "/Thunderbird-Import/Inbox/Work/cur").entryList(QDir::Files).size(), 2);
    }

    // What would happen first, written nowhere; then the same sources imported without
    // asking again, and the report saved as CSV from the summary.
    void dryRunFirstThenImportAndSaveReport()
    {
        makeThunderbirdProfile(mHome, 3);
        ImportAssistant wizard;
        // One answer for the whole case: a chooser coming up again for the real import would find
        // no step left to answer it.
        goToRun(wizard, {acceptProfile()}, [](QWizardPage* page) {
            QTest::mouseClick(page->findChild<QCheckBox*>(QStringLiteral("contentDuplicates")), Qt::LeftButton);
            QTest::mouseClick(page->findChild<QCheckBox*>(QStringLiteral("dryRunFirst")), Qt::LeftButton);
        });
        QCOMPARE(wizard.field(QStringLiteral("contentDuplicates")).toBool(), true);
        RunPage* run = wizard.runPage();
        auto* importNow = run->findChild<QPushButton*>(QStringLiteral("importNow"));
        // Waits for the button, not for the page: after a dry run the page stays incomplete until
        // the import itself has been done.
        QTRY_VERIFY_WITH_TIMEOUT(importNow->isVisible(), 60000);
        QVERIFY(!wizard.currentPage()->isComplete());
        QVERIFY2(run->wouldHappen()->text().contains(QLatin1String("6 messages would be imported")),
                 qPrintable(run->wouldHappen()->text()));
        // Has to be checked before the click below, which starts the run that creates the store.
        QVERIFY(!QFileInfo::exists(mStore));

        QTest::mouseClick(importNow, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 60000);
        click(&wizard, QWizard::CommitButton); // "Next"
        QCOMPARE(wizard.currentId(), int(ImportAssistant::SummaryPageId));
        QCOMPARE(summary(wizard, "imported"), QStringLiteral("6"));
        int stored = 0;
        // Counts across all folders, independent of their names, so the figure in the summary is
        // held against the files themselves.
        for (const QList<QByteArray>& messages : readStore(mStore)) {
            stored += messages.size();
        }
        QCOMPARE(stored, 6);

        auto* page = qobject_cast<SummaryPage*>(wizard.currentPage());
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("saveReport"))->isEnabled());
        QString error;
        const QString csv = mTmp.filePath(QStringLiteral("report%1.csv").arg(mCase));
        // Called directly with a path, which leaves out the dialog that would ask for one; the
        // reason of a failure comes back in error.
        QVERIFY2(page->saveReport(csv, &error), qPrintable(error));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.first().startsWith("record,n,source,offset,length"));
        // The first column tells the kind of a line, so this counts one line for each of the six
        // messages and passes over the header and the run's own line.
        QCOMPARE(std::count_if(lines.cbegin(), lines.cend(),
                               [](const QByteArray& line) { return line.startsWith("message,"); }),
                 6);
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray& line) {
            return line.startsWith("run,") && line.contains(",6,6,0,0,0,");
        }));
    }

    void sourceOverlappingTheStoreIsAskedAgain()
    {
        makeThunderbirdProfile(mHome, 3);
        // The store inside the profile: reading the profile would read what the run writes.
        mStore = profileDirectory(mHome) + "/store";
        ImportAssistant wizard;
        QString warning;
        // The profile chosen, refused, and the chooser shown again.
        goToRun(wizard, {acceptProfile(), cancel(&warning), cancel()});
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 60000);
        QVERIFY2(warning.contains(QLatin1String("overlaps the store")), qPrintable(warning));
        click(&wizard, QWizard::CommitButton);
        QCOMPARE(summary(wizard, "outcome"), QStringLiteral("No source was chosen, so nothing was imported."));
        QCOMPARE(summary(wizard, "imported"), QStringLiteral("0"));
        // value() gives an empty list for a folder that is not there, so this holds whether the
        // folder is missing or empty.
        QVERIFY(readStore(mStore).value(QStringLiteral("Thunderbird-Import/Inbox")).isEmpty());
    }

    // The disk of the store fills in the middle of the Inbox: one dialog says so, the
    // run stops at that message, and the summary counts what was not attempted.
    void fullStoreShowsOneDialogAndTheSummary()
    {
        makeThunderbirdProfile(mHome, 3);
        QByteArray inbox;
        for (int i = 0; i < 10; ++i) {
            // Each small message takes less than 100 bytes and the one with index 3 more than
            // 4000, so the 2000 given to the fault below is met in the fourth message, the
            // "message 4" of the alert.
            inbox += "From - Mon Jan  1 00:00:00 2024\nMessage-ID: <" + QByteArray::number(i) + "@full>\n\n"
                + QByteArray(i == 3 ? 4000 : 40, 'x') + "\n";
        }
        QFile file(profileDirectory(mHome) + "/Mail/Local Folders/Inbox");
        // Truncating replaces the Inbox of the generated profile by these ten messages; Work and
        // Trash stay as they were.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(inbox) == inbox.size());
        file.close();
        // Checked first, for without the injection the writes would succeed and the case would
        // fail further down for a reason hard to see.
        QVERIFY2(FaultInjection::active(), FaultInjection::notLoaded());
        FaultInjection full(mStore, "write", ENOSPC, 2000);

        QString alert;
        ImportAssistant wizard;
        // One answer for the chooser and one for the alert, whose text is kept; a second alert
        // would have no step to answer it.
        goToRun(wizard, {acceptProfile(), cancel(&alert)});
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 60000);
        // Lifted as soon as the run is over, so that nothing done later meets the error.
        full.disarm();
        QVERIFY2(alert.contains(QLatin1String("No space left on device")) && alert.contains(QLatin1String("message 4")),
                 qPrintable(alert));
        click(&wizard, QWizard::CommitButton);
        QCOMPARE(wizard.currentId(), int(ImportAssistant::SummaryPageId));
        QVERIFY2(summary(wizard, "outcome").contains(QLatin1String("the mail store")), qPrintable(summary(wizard, "outcome")));
        // Inbox.sbd/Work, then three of the Inbox.
        QCOMPARE(summary(wizard, "imported"), QStringLiteral("5"));
        // Message 4 failed and messages 5 to 10 of the Inbox were not attempted, which makes six.
        // The message in Trash is not part of that figure.
        QCOMPARE(summary(wizard, "failed"), QStringLiteral("1; 6 not attempted"));
        QVERIFY(!readStore(mStore).contains(QStringLiteral("Thunderbird-Import/Trash")));
    }

    void cancelInTheMiddleLeavesCompleteMessages()
    {
        // Large enough that the run is still busy with the Inbox when the timer below gets its
        // turn.
        const int total = 20000;
        const QMap<QString, QList<QByteArray>> expected = makeThunderbirdProfile(mHome, total);
        ImportAssistant wizard;
        goToRun(wizard, {acceptProfile()});

        // Cancel once the Inbox is under way, while import() is on the stack: only a
        // window that stays responsive gets the click through.
        auto* bar = wizard.runPage()->panel()->findChild<QProgressBar*>(QStringLiteral("done_current"));
        QVERIFY(bar);
        // Set before the click, as the timer goes on firing each millisecond and the button is to
        // be clicked once.
        bool clicked = false;
        QTimer canceller;
        connect(&canceller, &QTimer::timeout, this, [&] {
            // The range leaves a good part of the work undone at the click, so a stop that has no
            // effect would show in the counts.
            if (!clicked && wizard.runPage()->isRunning() && bar->value() > 0 && bar->value() < 50) {
                clicked = true;
                click(&wizard, QWizard::CancelButton);
            }
        });
        canceller.start(1);
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 120000);
        // Tells a run that ended before the timer caught it from one that was cancelled.
        QVERIFY(clicked);
        // The wizard waited for the run instead of closing under it.
        QVERIFY(wizard.isVisible());
        QCOMPARE(wizard.currentId(), int(ImportAssistant::RunPageId));
        QVERIFY(wizard.state().result.stopped);
        click(&wizard, QWizard::CommitButton);
        QCOMPARE(wizard.currentId(), int(ImportAssistant::SummaryPageId));
        QVERIFY2(summary(wizard, "outcome").startsWith(QLatin1String("The import was stopped.")),
                 qPrintable(summary(wizard, "outcome")));

        const QMap<QString, QList<QByteArray>> stored = readStore(mStore);
        const QList<QByteArray> inbox = stored.value(QStringLiteral("Thunderbird-Import/Inbox"));
        // Neither empty nor complete: the stop came while the Inbox was being written.
        QVERIFY2(!inbox.isEmpty() && inbox.size() < total, qPrintable(QString::number(inbox.size())));
        // Inbox.sbd/Work comes before the Inbox, whole.
        QCOMPARE(stored.value(QStringLiteral("Thunderbird-Import/Inbox/Work")).size(), 2);
        // The Inbox as found on disk and the two of Work: a message counted but not stored, or
        // stored but not counted, would show here.
        QCOMPARE(summary(wizard, "imported"), QString::number(inbox.size() + 2));
        const QList<QByteArray>& all = expected.value(QStringLiteral("Thunderbird-Import/Inbox"));
        // Every stored message is one of the source's, whole, and none twice; the
        // folders after the Inbox were never begun.
        QSet<QByteArray> seen;
        for (const QByteArray& message : inbox) {
            // The failure text is cut to 200 bytes, enough to recognise the message by its
            // headers.
            QVERIFY2(all.contains(message), message.left(200).constData());
            QVERIFY(!seen.contains(message));
            seen.insert(message);
        }
        QVERIFY(!stored.contains(QStringLiteral("Thunderbird-Import/Trash")));
        // A Maildir message is written in tmp and moved out when complete, so an empty tmp means
        // that no half-written one was left. In this layout the subfolders lie in a hidden
        // .directory folder next to their parent.
        QVERIFY(QDir(mStore + "/.Thunderbird-Import.directory/Inbox/tmp").isEmpty());
    }

    void escapeAndClosingAskBeforeStopping()
    {
        makeThunderbirdProfile(mHome, 20000);
        ImportAssistant wizard;
        // Holds the text of the first question, the one Escape brings up; the second is answered
        // without keeping its text.
        QString question;
        // The chooser, then the two questions: the first answered "Go on", the second "Stop".
        goToRun(wizard, {acceptProfile(), clickButton("goOn", &question), clickButton("stop")});
        auto* bar = wizard.runPage()->panel()->findChild<QProgressBar*>(QStringLiteral("done_current"));
        bool asked = false;
        bool wentOn = false;
        QTimer trigger;
        connect(&trigger, &QTimer::timeout, this, [&] {
            if (asked || !wizard.runPage()->isRunning() || bar->value() <= 0 || bar->value() >= 50) {
                return;
            }
            // Set before the key press: the question runs an event loop of its own in which this
            // timer fires again, and without the mark each firing would press Escape once more.
            asked = true;
            QTest::keyClick(wizard.windowHandle(), Qt::Key_Escape);
            // Answered "Go on": the run is still on.
            wentOn = wizard.runPage()->isRunning() && !wizard.runPage()->isStopRequested();
            // Closing the window asks a second time, and the last step answers "Stop".
            wizard.close();
        });
        trigger.start(1);
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 120000);
        QVERIFY(asked);
        QVERIFY(wentOn);
        QVERIFY2(question.startsWith(QLatin1String("Stop the import")), qPrintable(question));
        // The window outlives its own close request, since the run had to end first and the
        // summary is still to come.
        QVERIFY(wizard.isVisible());
        QVERIFY(wizard.state().result.stopped);
        const qint64 imported = wizard.state().result.imported;
        // More than the two of Work and fewer than the 20000 of the Inbox with them, so the run
        // ended inside the Inbox.
        QVERIFY2(imported > 2 && imported < 20000 + 2, qPrintable(QString::number(imported)));
    }

    void keyboardAlone()
    {
        makeThunderbirdProfile(mHome, 3);
        ImportAssistant wizard;
        wizard.show();
        // Waits for the window to be active and not just exposed, as the keyboard focus belongs to
        // the active window.
        QVERIFY(QTest::qWaitForWindowActive(&wizard));

        // One Return, one page; every page's access keys once each, Tab in reading order.
        QCOMPARE(wizard.currentId(), int(ImportAssistant::FilterPageId));
        auto* list = wizard.currentPage()->findChild<QListWidget*>(QStringLiteral("filters"));
        list->setFocus();
        // Already current without a click, so Return alone is enough to go on with it.
        QCOMPARE(list->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("thunderbird"));
        checkKeyboard(wizard);
        pressReturnOn(wizard);
        QCOMPARE(wizard.currentId(), int(ImportAssistant::InfoPageId));
        checkKeyboard(wizard);
        pressReturnOn(wizard);
        QCOMPARE(wizard.currentId(), int(ImportAssistant::OptionsPageId));
        auto* store = wizard.currentPage()->findChild<QLineEdit*>(QStringLiteral("store"));
        store->setText(mStore);
        // The focus is in the text field, so Return has to lead on from there too and not be used
        // up by the field.
        store->setFocus();
        checkKeyboard(wizard);
        // Return in the chooser takes the profile it offers.
        answerDialogs(&wizard, {pressReturn()});
        pressReturnOn(wizard);
        QCOMPARE(wizard.currentId(), int(ImportAssistant::RunPageId));
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 60000);
        QCOMPARE(wizard.state().result.imported, 6);
        checkKeyboard(wizard);
        pressReturnOn(wizard);
        QCOMPARE(wizard.currentId(), int(ImportAssistant::SummaryPageId));
        checkKeyboard(wizard);
        pressReturnOn(wizard);
        QVERIFY(!wizard.isVisible());
        // Tells a wizard that was finished from one that was cancelled, as both end up hidden.
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
    }

    void summaryOfProblems()
    {
        // The page is given a state made by hand, without a wizard or a run. It keeps to the
        // pointer it is given, so the state is declared first and goes last.
        AssistantState state;
        state.result.status = Ferry::ImportRun::Status::Failed;
        state.result.store = mStore;
        QVERIFY(QDir().mkpath(mStore));
        // Twelve times 26 characters, with the start and the end 324 in all: far too long for a
        // page 300 pixels wide.
        const QString deep = QStringLiteral("Import/") + QStringLiteral("a-rather-long-folder-name/").repeated(12)
            + QStringLiteral("Inbox");
        state.result.written = {{deep, 4}};
        state.result.errors = {"a", "b", "a", "c", "a", "b"};
        SummaryPage page(&state);
        // Called by hand, since it is the wizard that calls it when a page is entered and there is
        // none here.
        page.initializePage();
        page.resize(300, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // A line met again is listed once, with how often, in the order first met.
        auto* errors = page.findChild<QListWidget*>(QStringLiteral("errors"));
        QStringList lines;
        for (int i = 0; i < errors->count(); ++i) {
            lines << errors->item(i)->text();
        }
        // Six lines give three entries: a was met three times, b twice, and c once, which gets no
        // count.
        QCOMPARE(lines, (QStringList{"a (3 times)", "b (2 times)", "c"}));

        // Paths keep one line and lose their middle.
        auto* folders = page.findChild<QTreeWidget*>(QStringLiteral("folderList"));
        // The item keeps the whole path; the view shortens it when painting, so the text read here
        // is not cut.
        QCOMPARE(rowsOf(folders), (Rows{{deep, "4"}}));
        for (QAbstractItemView* view : QList<QAbstractItemView*>{folders, errors}) {
            QCOMPARE(view->textElideMode(), Qt::ElideMiddle);
        }
        QVERIFY(!folders->wordWrap() && !errors->wordWrap());
        auto* path = page.findChild<ElidedLabel*>(QStringLiteral("storePath"));
        path->setFullText(QStringLiteral("/home/ann/") + QStringLiteral("far-away/").repeated(30) + "mail");
        // U+2026 is the ellipsis put in place of the middle. It is waited for, as the width may
        // not be settled until pending layout events are handled.
        QTRY_VERIFY(path->text().contains(QChar(0x2026)));
        QVERIFY(path->text().startsWith(QLatin1String("/home/")));
        QVERIFY(path->text().endsWith(QLatin1String("mail")));
        QVERIFY(!path->wordWrap());
        // The tool tip still ends in the part next to the last name, so the path can be read in
        // full there.
        QVERIFY(path->toolTip().endsWith(QLatin1String("/far-away/mail")));
    }

    void foldersCommand_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("command");
        QTest::newRow("plain") << "/srv/mail-2024/ann" << "ferry folders --store /srv/mail-2024/ann";
        QTest::newRow("a space") << "/home/ann/My Mail" << "ferry folders --store '/home/ann/My Mail'";
        // Within single quotes a shell takes everything literally but the quote itself, so it is
        // written as '\'': close, an escaped quote, open again. /tmp/ann's becomes
        // '/tmp/ann'\''s'.
        QTest::newRow("a quote") << "/tmp/ann's" << "ferry folders --store '/tmp/ann'\\''s'";
        // Empty stands for the default store, whose path is not known here: this function runs
        // before init() sets the home of the case.
        QTest::newRow("the usual store") << QString() << "ferry folders";
    }

    void foldersCommand()
    {
        QFETCH(QString, store);
        QFETCH(QString, command);
        // Filled in now that init() has set HOME. For the default store the command needs no
        // --store, while any other path is named and quoted where the shell would split or change
        // it.
        if (store.isEmpty()) {
            store = Ferry::StoreSession::resolvedPath(Ferry::StoreSession::defaultStorePath());
        }
        QCOMPARE(SummaryPage::foldersCommand(store), command);
    }
};

QTEST_MAIN(ImportAssistantTest)
#include "tst_importassistant.moc"
