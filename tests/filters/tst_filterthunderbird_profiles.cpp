// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Filters/filtericedove.h>
#include <Ferry/Filters/filterthunderbird.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Ferry;

namespace {

// Creates missing parent directories first, so tests can name nested paths directly. The file is
// closed when f goes out of scope, which puts the bytes on disk before the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        // Ends the whole program: a QVERIFY would return from this helper only, and the test would
        // go on with a broken fixture.
        qFatal("cannot write fixture %s", qPrintable(path));
    }
}

// The map as "name=path" lines; a null name or path shows as "<null>".
QStringList flatten(const QMap<QString, QString>& map)
{
    // QMap iterates in key order, so the lines come out sorted by name whatever the order in the
    // file. Expected lists have to be written that way, with capitals before small letters: "Zoë,
    // travel" stands before "default-release".
    QStringList out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        out << (it.key().isNull() ? QStringLiteral("<null>") : it.key()) + QLatin1Char('=')
                + (it.value().isNull() ? QStringLiteral("<null>") : it.value());
    }
    return out;
}

// The default is first in the file but second by name. That lets the tests tell file order, name
// order and default apart.
const QByteArray twoProfiles = "[Profile0]\nName=work\nPath=w.work\nDefault=1\n\n[Profile1]\nName=home\nPath=h.home\n";

// A profiles.ini as Thunderbird writes it, with the extras of hand-edited files.
const QByteArray realWorld = "\xEF\xBB\xBF# written by hand\r\n"
                             "[Install4F96D1932A9F858E]\r\n"
                             "Default=k2.default-release\r\n"
                             "Locked=1\r\n"
                             "\r\n"
                             "[Profile1]\r\n"
                             "Name = default-release\r\n"
                             "IsRelative=1\r\n"
                             "Path = k2.default-release\r\n"
                             "Default = 1\r\n"
                             "\r\n"
                             "; older profile\r\n"
                             "[Profile0]\r\n"
                             "Name=Zoë, travel\r\n"
                             "IsRelative=1\r\n"
                             "Path=Profiles/Zoë %20 travel\r\n"
                             "\r\n"
                             "[General]\r\n"
                             "StartWithLastProfile=1\r\n"
                             "Version=2\r\n";

// What the timer in defaultProfile() does with the dialog. NoDialog means that none may appear.
enum Action { NoDialog, Accept, AcceptSecond, Reject, Close };

} // namespace

// Needed for QTest::addColumn and QFETCH to carry the enum. It has to stand outside any namespace
// and before the first use.
Q_DECLARE_METATYPE(Action)

class FilterThunderbirdProfilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listProfile_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<QString>("defaultPath");

        // The value listProfile() below puts into the output argument beforehand. Rows that expect
        // it demand that the argument is not written at all, not even cleared.
        const QString untouched = QStringLiteral("untouched");
        QTest::newRow("one profile, no Default key")
            << QByteArray("[Profile0]\nName=default\nPath=ab12.default\n") << QStringList{"default=ab12.default"}
            << "ab12.default";
        // A single profile is the default even if its own key says otherwise.
        QTest::newRow("one profile marked not default")
            << QByteArray("[General]\nVersion=2\n[Profile0]\nName=a\nPath=pa\nDefault=0\n") << QStringList{"a=pa"}
            << "pa";
        QTest::newRow("two, one default") << twoProfiles << QStringList{"home=h.home", "work=w.work"} << "w.work";
        // With several profiles and no mark, none is picked.
        QTest::newRow("two, none default")
            << QByteArray("[Profile0]\nName=a\nPath=pa\n[Profile1]\nName=b\nPath=pb\n") << QStringList{"a=pa", "b=pb"}
            << untouched;
        // A group needs a number to count as a profile, so "[Profile]" is left out. The match is
        // not tied to the start of the name, so "[OldProfile3]" is included.
        QTest::newRow("group names")
            << QByteArray("[Profile]\nName=nodigits\nPath=x\n[OldProfile3]\nName=old\nPath=po\n[Profile12]\nName=new\nPath=pn\n")
            << QStringList{"new=pn", "old=po"} << untouched;
        // The Default key of the Install group must not be taken for a profile's. Byte order mark,
        // CR LF, comments and spaces around "=" leave no trace in the result, while the comma and
        // "%20" are kept literally.
        QTest::newRow("real-world file")
            << realWorld << QStringList{"Zoë, travel=Profiles/Zoë %20 travel", "default-release=k2.default-release"}
            << "k2.default-release";
        // The map is keyed by name, so profiles sharing a name collapse into one entry.
        QTest::newRow("same name twice: the last wins")
            << QByteArray("[Profile0]\nName=a\nPath=first\n[Profile1]\nName=a\nPath=second\n") << QStringList{"a=second"}
            << untouched;
        QTest::newRow("two defaults: the last wins")
            << QByteArray("[Profile0]\nName=a\nPath=pa\nDefault=1\n[Profile1]\nName=b\nPath=pb\nDefault=1\n")
            << QStringList{"a=pa", "b=pb"} << "pb";
        // A profile group without keys is not dropped: it enters the map with a null name and a
        // null path.
        QTest::newRow("group without Name or Path")
            << QByteArray("[Profile0]\nIsRelative=1\n[Profile1]\nName=b\nPath=pb\n") << QStringList{"<null>=<null>", "b=pb"}
            << untouched;
        QTest::newRow("absolute path kept as written")
            << QByteArray("[Profile0]\nName=a\nIsRelative=0\nPath=/elsewhere/a\n") << QStringList{"a=/elsewhere/a"}
            << "/elsewhere/a";
        QTest::newRow("empty file") << QByteArray() << QStringList{} << untouched;
        // The length is given because the text contains a zero byte, at which a plain C string
        // would end: 17 bytes before it, the zero, and 10 after it make 28. Nothing is salvaged
        // from such a file, not even the readable path.
        QTest::newRow("binary file") << QByteArray("[Profile0]\nName=a\0\xff\xfe\nPath=b\n", 28) << QStringList{} << untouched;
    }

    void listProfile()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, profiles);
        QFETCH(QString, defaultPath);
        QTemporaryDir settings;
        writeFile(settings.filePath(QStringLiteral("profiles.ini")), ini);

        // A trailing "/" on the folder names the same file.
        for (const QString& folder : {settings.path(), settings.path() + QLatin1Char('/')}) {
            // Reset for each folder, otherwise the second pass could succeed on the value left by
            // the first.
            QString found = QStringLiteral("untouched");
            QCOMPARE(flatten(FilterThunderbird::listProfile(found, folder)), profiles);
            QCOMPARE(found, defaultPath);
        }
    }

    void missingProfilesIni()
    {
        QTemporaryDir settings;
        QString found = QStringLiteral("untouched");
        QVERIFY(FilterThunderbird::listProfile(found, settings.path()).isEmpty());
        QVERIFY(FilterThunderbird::listProfile(found, settings.filePath(QStringLiteral("nowhere"))).isEmpty());
        QCOMPARE(found, QStringLiteral("untouched"));
        // With no profile to offer, the result is empty and no dialog is needed, so a null parent
        // will do.
        QCOMPARE(FilterThunderbird::defaultProfile(settings.path(), nullptr), QString());
    }

    void defaultProfile_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("result");

        QTest::newRow("single profile, no dialog")
            << QByteArray("[Profile0]\nName=default\nPath=ab12.default\n") << NoDialog << QStringList{} << "ab12.default";
        // The map keeps p2 for this name, as the last one wins, yet the result is p1. The default
        // therefore comes from listProfile()'s output argument and not from a lookup by name. One
        // entry in the map also means no dialog.
        QTest::newRow("one name twice, default among them")
            << QByteArray("[Profile0]\nName=a\nPath=p1\nDefault=1\n[Profile1]\nName=a\nPath=p2\n") << NoDialog
            << QStringList{} << "p1";
        QTest::newRow("one name twice, no default")
            << QByteArray("[Profile0]\nName=a\nPath=p1\n[Profile1]\nName=a\nPath=p2\n") << NoDialog << QStringList{}
            << "";
        // Entries are sorted by name and the default carries a suffix.
        const QStringList entries{"home", "work (default)"};
        // The first entry is the one selected when the dialog opens, even though the other is the
        // default: accepting at once gives h.home.
        QTest::newRow("accepted at once") << twoProfiles << Accept << entries << "h.home";
        QTest::newRow("accepted with the second") << twoProfiles << AcceptSecond << entries << "w.work";
        // Rejecting or closing falls back to the default profile, or to an empty string if there
        // is none, as the last row shows.
        QTest::newRow("rejected") << twoProfiles << Reject << entries << "w.work";
        QTest::newRow("closed") << twoProfiles << Close << entries << "w.work";
        QTest::newRow("rejected, no default")
            << QByteArray("[Profile0]\nName=a\nPath=pa\n[Profile1]\nName=b\nPath=pb\n") << Reject
            << QStringList{"a", "b"} << "";
    }

    // Drives the real dialog: a timer armed before the call finds it among the
    // top-level widgets while it runs and answers it.
    void defaultProfile()
    {
        QFETCH(QByteArray, ini);
        QFETCH(Action, action);
        QFETCH(QStringList, entries);
        QFETCH(QString, result);
        QTemporaryDir settings;
        writeFile(settings.filePath(QStringLiteral("profiles.ini")), ini);

        QWidget parent;
        bool shown = false;
        QStringList seen;
        QString title;
        QWidget* dialogParent = nullptr;
        // Has to be armed before the call, which returns only after the dialog has been answered.
        // The timer fires from the dialog's own event loop. The lambda uses local variables by
        // reference, so it must have run before this function ends.
        QTimer::singleShot(0, this, [&] {
            const QWidgetList widgets = QApplication::topLevelWidgets();
            for (QWidget* w : widgets) {
                auto* dialog = qobject_cast<QDialog*>(w);
                // Other top-level widgets, such as the parent, and dialogs that are not visible
                // are passed over.
                if (!dialog || !dialog->isVisible()) {
                    continue;
                }
                shown = true;
                title = dialog->windowTitle();
                dialogParent = dialog->parentWidget();
                auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("profile"));
                QVERIFY(combo);
                // Read before the dialog is answered, because it no longer exists once
                // defaultProfile() has returned.
                for (int i = 0; i < combo->count(); ++i) {
                    seen << combo->itemText(i);
                }
                switch (action) {
                case AcceptSecond:
                    combo->setCurrentIndex(1);
                    Q_FALLTHROUGH();
                case Accept:
                    dialog->accept();
                    break;
                case Reject:
                    dialog->reject();
                    break;
                case Close:
                    dialog->close();
                    break;
                // An unexpected dialog is dismissed so that the call returns. The comparison of
                // "shown" below then fails the test instead of letting it hang.
                case NoDialog:
                    dialog->reject();
                    break;
                }
            }
        });
        const QString chosen = FilterThunderbird::defaultProfile(settings.path(), &parent);
        QCoreApplication::processEvents(); // runs the timer when no dialog was shown

        QCOMPARE(chosen, result);
        // Holds in both directions: a missing dialog fails as well as an unwanted one.
        QCOMPARE(shown, action != NoDialog);
        QCOMPARE(seen, entries);
        if (shown) {
            QCOMPARE(title, QStringLiteral("Select thunderbird profile"));
            QCOMPARE(dialogParent, &parent);
        }
        // The dialog is gone once the call returns.
        QVERIFY(parent.findChildren<QDialog*>().isEmpty());
    }

    void isMailerFound_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("dirs"); // below ~/.thunderbird
        QTest::addColumn<bool>("found");

        // An empty list of directories means that ".thunderbird" is not created at all, so the ini
        // column goes unused in this row.
        QTest::newRow("no settings folder") << QByteArray() << QStringList{} << false;
        QTest::newRow("profile without mail")
            << QByteArray("[Profile0]\nName=a\nPath=pa\n") << QStringList{"pa/extensions"} << false;
        QTest::newRow("Mail in the only profile")
            << QByteArray("[Profile0]\nName=a\nPath=pa\n") << QStringList{"pa/Mail"} << true;
        // One profile with mail is enough, and it need not be the first.
        QTest::newRow("ImapMail in the second profile")
            << QByteArray("[Profile0]\nName=a\nPath=pa\n[Profile1]\nName=b\nPath=pb\n") << QStringList{"pa", "pb/ImapMail"}
            << true;
        QTest::newRow("names matched without regard to case")
            << QByteArray("[Profile0]\nName=a\nPath=pa\n") << QStringList{"pa/imapmail"} << true;
        // The directory "x" has no meaning of its own: a non-empty list is what makes the test
        // write profiles.ini.
        QTest::newRow("absolute path counts as no mail")
            << QByteArray("[Profile0]\nName=a\nPath=/abs\n") << QStringList{"x"} << false;
        QTest::newRow("missing profile directory")
            << QByteArray("[Profile0]\nName=a\nPath=gone\n") << QStringList{"x"} << false;
    }

    void isMailerFound()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, dirs);
        QFETCH(bool, found);
        QTemporaryDir home;
        if (!dirs.isEmpty()) {
            writeFile(home.filePath(QStringLiteral(".thunderbird/profiles.ini")), ini);
        }
        for (const QString& dir : std::as_const(dirs)) {
            QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".thunderbird/") + dir)));
        }
        // A real absolute directory with mail must not count either.
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("abs/Mail"))));

        const QByteArray oldHome = qgetenv("HOME");
        // isMailerFound() takes no argument and looks below HOME, so the fake home has to be in
        // place before the call. It is put back before the comparison, which may leave the
        // function early.
        qputenv("HOME", QFile::encodeName(home.path()));
        const QString answer = FilterThunderbird::isMailerFound();
        qputenv("HOME", oldHome);
        QCOMPARE(answer, found ? QStringLiteral("Thunderbird") : QString());
    }

    void icedoveAnswersFromItsFolderAlone()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        // Asked twice in one process: the first answer must not be remembered, as the folder
        // appears only afterwards.
        const QString before = FilterIcedove::isMailerFound();
        // An empty folder, with neither profiles.ini nor mail in it, is enough here, unlike for
        // Thunderbird above.
        QDir().mkpath(home.filePath(QStringLiteral(".icedove")));
        const QString after = FilterIcedove::isMailerFound();
        qputenv("HOME", oldHome);
        QCOMPARE(before, QString());
        QCOMPARE(after, QStringLiteral("Icedove"));
    }
};

// Creates the application object that the real profile dialog needs; without it no widget could be
// built.
QTEST_MAIN(FilterThunderbirdProfilesTest)
#include "tst_filterthunderbird_profiles.moc"
