// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "selectthunderbirdprofile.h"
#include "selectthunderbirdprofiledialog_p.h"
#include "selectthunderbirdprofilewidget_p.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace Ferry;

using Profiles = QMap<QString, QString>;

// Tests the profile chooser at three levels: the bare widget with its combo box, the dialog around
// it, and the function that reads profiles.ini and turns the dialog's result into a choice. exec()
// blocks, so whatever ends a dialog, be it a key, a click or a close, is put on a timer before the
// call. Profiles are held in a QMap, which sorts by name, and the expected order of the combo box
// rests on that.
class SelectThunderbirdProfileDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contentWidget()
    {
        SelectThunderbirdProfileWidget w;
        QCOMPARE(QString::fromLatin1(w.metaObject()->className()),
                 QStringLiteral("Ferry::SelectThunderbirdProfileWidget"));
        QCOMPARE(w.objectName(), QStringLiteral("SelectThunderbirdProfileWidget"));
        QCOMPARE(w.size(), QSize(400, 33));
        auto* layout = qobject_cast<QHBoxLayout*>(w.layout());
        QVERIFY(layout);
        QCOMPARE(layout->objectName(), QStringLiteral("horizontalLayout"));
        auto* label = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
        auto* combo = qobject_cast<QComboBox*>(layout->itemAt(1)->widget());
        QVERIFY(label && combo);
        QCOMPARE(label->objectName(), QStringLiteral("label"));
        QCOMPARE(label->text(), QStringLiteral("Select Profile:"));
        QCOMPARE(combo->objectName(), QStringLiteral("profile"));
        QCOMPARE(combo->count(), 0);
        // Nothing can be chosen without entries. QString compares null and empty as equal, so
        // either passes.
        QCOMPARE(w.chosenProfilePath(), QString());
    }

    void dialog()
    {
        // Declared before the dialog so that it is destroyed after it; the other way round, the
        // parent would delete a child that lives on the stack.
        QWidget parent;
        SelectThunderbirdProfileDialog dialog(&parent);
        QCOMPARE(QString::fromLatin1(dialog.metaObject()->className()),
                 QStringLiteral("Ferry::SelectThunderbirdProfileDialog"));
        QCOMPARE(dialog.parentWidget(), &parent);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select thunderbird profile"));
        QVERIFY(dialog.isModal());
        auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
        QVERIFY(layout);
        QCOMPARE(layout->count(), 2);
        auto* content = qobject_cast<SelectThunderbirdProfileWidget*>(layout->itemAt(0)->widget());
        QVERIFY(content);
        QCOMPARE(content->objectName(), QStringLiteral("selectprofile"));
        auto* box = qobject_cast<QDialogButtonBox*>(layout->itemAt(1)->widget());
        QVERIFY(box);
        QCOMPARE(box->objectName(), QStringLiteral("buttonBox"));
        QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QPushButton* ok = box->button(QDialogButtonBox::Ok);
        // Two ways to accept by keyboard: Return through the default button, Ctrl+Return through
        // the shortcut. keys() presses both.
        QVERIFY(ok->isDefault());
        QCOMPARE(ok->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    }

    void setProfiles_data()
    {
        QTest::addColumn<Profiles>("profiles");
        QTest::addColumn<QString>("defaultPath");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("chosen");
        // The default only gets a mark. "home" sorts before "work", so it is the current entry and
        // h.home is the chosen path, although w.work is the default.
        QTest::newRow("default marked, first current")
            << Profiles{{"work", "w.work"}, {"home", "h.home"}} << "w.work" << QStringList{"home", "work (default)"}
            << "h.home";
        // QString sorts by character code: "B" is 66, "a" is 97 and "b" is 98, so the capital
        // comes first.
        QTest::newRow("case-sensitive name order")
            << Profiles{{"b", "pb"}, {"B", "pB"}, {"a", "pa"}} << "" << QStringList{"B", "a", "b"} << "pB";
        // The mark goes by path and not by name, so both entries carry it.
        QTest::newRow("two paths equal to the default")
            << Profiles{{"a", "same"}, {"b", "same"}} << "same" << QStringList{"a (default)", "b (default)"} << "same";
        // A null path equals the empty default, so "a" is marked and the chosen path is empty.
        QTest::newRow("no path, empty default") << Profiles{{"a", QString()}, {"b", "pb"}} << ""
                                                << QStringList{"a (default)", "b"} << "";
        QTest::newRow("empty") << Profiles{} << "x" << QStringList{} << "";
    }

    void setProfiles()
    {
        // The alias matters here: the comma in QMap<QString, QString> would split the argument of
        // the macro.
        QFETCH(Profiles, profiles);
        QFETCH(QString, defaultPath);
        QFETCH(QStringList, texts);
        QFETCH(QString, chosen);
        SelectThunderbirdProfileDialog dialog;
        dialog.setProfiles(profiles, defaultPath);
        auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("profile"));
        QStringList seen;
        for (int i = 0; i < combo->count(); ++i) {
            seen << combo->itemText(i);
            // keys() is in map order, so row i must belong to the i-th name. The item's data holds
            // the bare path, while the mark appears only in the text.
            QCOMPARE(combo->itemData(i, Qt::UserRole).toString(), profiles.value(profiles.keys().at(i)));
            QVERIFY(combo->itemIcon(i).isNull());
        }
        QCOMPARE(seen, texts);
        QCOMPARE(dialog.chosenProfilePath(), chosen);
        // The row with no profiles has no second entry to select. For the others, the chosen path
        // must follow the combo box.
        if (combo->count() > 1) {
            combo->setCurrentIndex(1);
            QCOMPARE(dialog.chosenProfilePath(), profiles.value(profiles.keys().at(1)));
        }
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("result");
        QTest::newRow("Ctrl+Return accepts") << int(Qt::Key_Return) << int(Qt::ControlModifier) << int(QDialog::Accepted);
        QTest::newRow("Return accepts (default button)") << int(Qt::Key_Return) << int(Qt::NoModifier) << int(QDialog::Accepted);
        QTest::newRow("Escape rejects") << int(Qt::Key_Escape) << int(Qt::NoModifier) << int(QDialog::Rejected);
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, result);
        SelectThunderbirdProfileDialog dialog;
        dialog.setProfiles(Profiles{{"home", "h"}, {"work", "w"}}, QStringLiteral("w"));
        // Runs once exec() has started its event loop. The window has to be active before the key
        // is sent, or the shortcut would not be matched.
        QTimer::singleShot(0, &dialog, [&] {
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            // Through the window, as the platform delivers keys, so shortcuts apply.
            QTest::keyClick(dialog.windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            // A shortcut clicks the button with a short animation. Should the key do
            // nothing, leave after a while rather than hang.
            QTimer::singleShot(10000, &dialog, [&] { dialog.done(-1); });
        });
        // A key without effect ends in -1, which is neither Accepted (1) nor Rejected (0), so the
        // comparison fails. The late timer is bound to the dialog and is dropped with it when the
        // key did work.
        QCOMPARE(dialog.exec(), result);
    }

    void chosenAndOtherFolder()
    {
        SelectThunderbirdProfileDialog dialog;
        dialog.setProfiles(Profiles{{"home", "h"}, {"work", "w"}}, QStringLiteral("w"));
        // "home" is current at first, as the default is only marked, so this call really has to
        // move the selection.
        dialog.setChosenProfilePath(QStringLiteral("w"));
        QCOMPARE(dialog.chosenProfilePath(), QStringLiteral("w"));
        // A path that no entry has leaves the selection where it was.
        dialog.setChosenProfilePath(QStringLiteral("nowhere"));
        QCOMPARE(dialog.chosenProfilePath(), QStringLiteral("w"));
        dialog.offerOtherFolder();
        // Asked for twice on purpose: there must still be a single button.
        dialog.offerOtherFolder();
        const QList<QPushButton*> others = dialog.findChildren<QPushButton*>(QStringLiteral("otherFolder"));
        QCOMPARE(others.size(), 1);
        QCOMPARE(others.first()->text(), QStringLiteral("&Other folder..."));
        QTimer::singleShot(0, &dialog, [&] { QTest::mouseClick(others.first(), Qt::LeftButton); });
        // The button ends the dialog with a result code of its own, so a caller can tell it from
        // OK and Cancel.
        QCOMPARE(dialog.exec(), SelectThunderbirdProfileDialog::OtherFolder);
    }

    void selectProfile_data()
    {
        QTest::addColumn<QByteArray>("profilesIni"); // empty: no profiles.ini
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("directory"); // below the settings folder, or absolute
        QTest::newRow("no profiles.ini: no dialog") << QByteArray() << int(ProfileChoice::Answer::OtherFolder) << "";
        // "a" is listed first, yet accepting the untouched dialog must give "b", so the function
        // has to select the profile with Default=1 itself; setProfiles() alone would leave "a"
        // current.
        QTest::newRow("relative path, the default current")
            << QByteArray("[Profile0]\nName=a\nPath=a.a\n[Profile1]\nName=b\nPath=b.b\nDefault=1\n")
            << int(ProfileChoice::Answer::Profile) << "b.b";
        QTest::newRow("absolute path") << QByteArray("[Profile0]\nName=a\nPath=/srv/profiles/a\n")
                                       << int(ProfileChoice::Answer::Profile) << "/srv/profiles/a";
    }

    void selectProfile()
    {
        QFETCH(QByteArray, profilesIni);
        QFETCH(int, answer);
        QFETCH(QString, directory);
        QTemporaryDir settings;
        if (!profilesIni.isEmpty()) {
            QFile ini(settings.filePath(QStringLiteral("profiles.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write(profilesIni) == profilesIni.size());
        }
        bool shown = false;
        QTimer ok;
        // The dialog is created inside the function under test, so it is looked for every 10 ms.
        // As long as no modal widget is active the cast gives null and the tick does nothing.
        connect(&ok, &QTimer::timeout, this, [&] {
            if (auto* dialog = qobject_cast<SelectThunderbirdProfileDialog*>(QApplication::activeModalWidget())) {
                shown = true;
                dialog->accept();
            }
        });
        ok.start(10);
        const ProfileChoice choice = selectThunderbirdProfile(settings.path(), nullptr);
        QCOMPARE(int(choice.answer), answer);
        // The dialog must appear exactly when a profiles.ini was written.
        QCOMPARE(shown, !profilesIni.isEmpty());
        // The temporary folder's name is known only at run time, so a relative expectation is
        // completed here: "b.b" becomes a path inside that folder. "/srv/profiles/a" and the empty
        // text stay as they are.
        if (!directory.isEmpty() && !directory.startsWith(QLatin1Char('/'))) {
            directory = settings.filePath(directory);
        }
        QCOMPARE(choice.directory, directory);
    }

    void closingRejects()
    {
        SelectThunderbirdProfileDialog dialog;
        // Closing the window, without any button, must count as Cancel.
        QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(SelectThunderbirdProfileDialogTest)
#include "tst_selectthunderbirdprofiledialog.moc"
