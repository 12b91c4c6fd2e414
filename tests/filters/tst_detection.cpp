// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Which mail programs are found in a home and configuration folder made up for each
// case: every filter's own answer, the registry's, and the programs without a filter.
#include <Ferry/Filters/filterregistry.h>
#include <Ferry/Filters/filterthunderbird.h>
#include <Ferry/Filters/othermailerutil.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Ferry;

namespace {

// One relative profile whose Path names ab12.default beside profiles.ini. It carries no Default=1
// line, so it also covers a lone profile that counts as the default without being marked.
const QByteArray oneProfile("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\n"
                            "Path=ab12.default\n");

// HOME and XDG_CONFIG_HOME pointed at a fresh folder for one case, put back after.
class FakeHome
{
public:
    // The initializers read the old environment before the body changes it. mHadConfig is kept
    // apart because qgetenv() gives an empty array both for an unset variable and for an empty
    // one.
    FakeHome()
        : mOldHome(qgetenv("HOME"))
        , mOldConfig(qgetenv("XDG_CONFIG_HOME"))
        , mHadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        // QDir::homePath() reads HOME, so every path derived from the home lands in the temporary
        // folder from here on. The FakeHome must therefore exist before a filter or the registry
        // is asked.
        qputenv("HOME", QFile::encodeName(mDir.path()));
        // With the variable unset the configuration folder falls back to .config below the fake
        // home. A value inherited from the session would lead the lookups out of it.
        qunsetenv("XDG_CONFIG_HOME");
    }
    // Also runs when a failed QVERIFY or QCOMPARE returns early from a test, so one failing row
    // does not leave its home to the next. The environment is restored before mDir deletes its
    // folder.
    ~FakeHome()
    {
        qputenv("HOME", mOldHome);
        if (mHadConfig) {
            qputenv("XDG_CONFIG_HOME", mOldConfig);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }

    QString root() const { return mDir.path(); }
    QString path(const QString& relative) const { return mDir.filePath(relative); }
    // mkpath() creates the parents too and succeeds when the folder is already there, so
    // overlapping entries in a row do no harm.
    bool makeDir(const QString& relative) const { return QDir().mkpath(path(relative)); }
    // The parents come first, since opening a file does not create directories. If they can't be
    // made, open() fails and the result is false. Empty data counts as written, because 0 bytes
    // equal a size of 0.
    bool makeFile(const QString& relative, const QByteArray& data = QByteArray()) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }
    // The folders, then the files (a profiles.ini holds one profile, other files
    // nothing).
    bool make(const QStringList& dirs, const QStringList& files) const
    {
        for (const QString& dir : dirs) {
            if (!makeDir(dir)) {
                return false;
            }
        }
        for (const QString& file : files) {
            // An entry such as ".thunderbird" becomes an empty regular file here, which is how the
            // "folder is a file" rows block the place of a directory.
            if (!makeFile(file, file.endsWith(QLatin1String("profiles.ini")) ? oneProfile : QByteArray())) {
                return false;
            }
        }
        return true;
    }

private:
    QTemporaryDir mDir;
    QByteArray mOldHome;
    QByteArray mOldConfig;
    bool mHadConfig;
};

} // namespace

// Most tests are table driven: a _data() slot gives the rows and the slot of the same name runs
// once for each. Every test builds its own FakeHome first, so rows can't see each other's folders.
class DetectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row sets up at most one program, because filters() expects the registry to detect that
    // program and no other.
    void filters_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("dirs");  // made below the home
        QTest::addColumn<QStringList>("files"); // made below the home (with parents)
        QTest::addColumn<QString>("found");     // the name, or empty

        const QStringList none;
        QTest::newRow("thunderbird absent") << "thunderbird" << none << none << QString();
        // Path=ab12.default leads to .thunderbird/ab12.default, and the Mail directory in it makes
        // the program count as found.
        QTest::newRow("thunderbird profile with Mail")
            << "thunderbird" << QStringList{".thunderbird/ab12.default/Mail"} << QStringList{".thunderbird/profiles.ini"}
            << "Thunderbird";
        // The profile and its folder exist here, yet that is not enough without Mail. Icedove,
        // Opera, Sylpheed and Claws need just their top folder.
        QTest::newRow("thunderbird profile without Mail")
            << "thunderbird" << QStringList{".thunderbird/ab12.default/extensions"}
            << QStringList{".thunderbird/profiles.ini"} << QString();
        // makeFile() creates ab12.default as the parent of Mail, so the only difference from the
        // found case is that Mail is not a directory.
        QTest::newRow("thunderbird Mail is a file")
            << "thunderbird" << none << QStringList{".thunderbird/profiles.ini", ".thunderbird/ab12.default/Mail"}
            << QString();
        QTest::newRow("thunderbird folder is a file") << "thunderbird" << none << QStringList{".thunderbird"}
                                                      << QString();
        QTest::newRow("icedove absent") << "icedove" << none << none << QString();
        QTest::newRow("icedove present") << "icedove" << QStringList{".icedove"} << none << "Icedove";
        QTest::newRow("icedove folder is a file") << "icedove" << none << QStringList{".icedove"} << QString();
        QTest::newRow("opera present") << "opera" << QStringList{".opera"} << none << "Opera";
        QTest::newRow("opera folder is a file") << "opera" << none << QStringList{".opera"} << QString();
        QTest::newRow("evolution1 present") << "evolution1" << QStringList{"evolution/local"} << none << "Evolution";
        // The parent folder alone does not count: local has to exist inside it.
        QTest::newRow("evolution1 absent") << "evolution1" << QStringList{"evolution"} << none << QString();
        QTest::newRow("evolution2 present") << "evolution2" << QStringList{".evolution/mail/local"} << none
                                            << "Evolution (v2)";
        QTest::newRow("sylpheed present") << "sylpheed" << QStringList{".sylpheed-2.0"} << none << "Sylpheed";
        QTest::newRow("sylpheed folder is a file") << "sylpheed" << none << QStringList{".sylpheed-2.0"} << QString();
        QTest::newRow("claws present") << "claws" << QStringList{".claws-mail"} << none << "ClawsMail";
        QTest::newRow("claws absent") << "claws" << none << none << QString();
        QTest::newRow("evolution2 folder is a file") << "evolution2" << none << QStringList{".evolution/mail/local"}
                                                     << QString();
    }

    void filters()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, dirs);
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        FakeHome home;
        QVERIFY(home.make(dirs, files));
        const FilterRegistry::Entry* entry = FilterRegistry::find(id);
        // isMailerFound is a callable that can be empty, as it is for seamonkey, mbox and oe, so
        // it is tested before it is called.
        QVERIFY(entry && entry->isMailerFound);
        QCOMPARE(entry->isMailerFound(), found);

        // The registry lists exactly the programs found, with the folder looked at.
        QStringList listed;
        // detect() searches the same fake home. A program wrongly found besides the expected one
        // would lengthen the list and fail the last comparison.
        for (const FilterRegistry::Detection& d : FilterRegistry::detect()) {
            listed << d.entry->id;
            QCOMPARE(d.folder, d.entry->defaultSettingsPath());
            QCOMPARE(d.name, d.entry->isMailerFound());
        }
        // For the found Thunderbird row this expects the single id "thunderbird"; for a row with
        // an empty name it expects no detection at all.
        QCOMPARE(listed, found.isEmpty() ? QStringList{} : QStringList{id});
    }

    void settingsPathsFollowTheHome()
    {
        FakeHome home;
        const QString h = QDir::homePath();
        // Makes sure the changed HOME has reached Qt before the paths built on it are compared.
        QCOMPARE(h, home.root());
        // These are exact string comparisons: the first two paths end in a slash, SeaMonkey's does
        // not.
        QCOMPARE(FilterRegistry::find(QStringLiteral("thunderbird"))->defaultSettingsPath(), h + "/.thunderbird/");
        QCOMPARE(FilterRegistry::find(QStringLiteral("icedove"))->defaultSettingsPath(), h + "/.icedove/");
        QCOMPARE(FilterRegistry::find(QStringLiteral("seamonkey"))->defaultSettingsPath(), h + "/.mozilla/seamonkey");
        // SeaMonkey has nothing to detect: it is offered as an import choice only.
        QVERIFY(!FilterRegistry::find(QStringLiteral("seamonkey"))->isMailerFound);
        QVERIFY(!FilterRegistry::find(QStringLiteral("mbox"))->isMailerFound);
        QVERIFY(!FilterRegistry::find(QStringLiteral("oe"))->isMailerFound);
    }

    void defaultProfile_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("location"); // relative to ~/.thunderbird, or empty
        QTest::addColumn<QStringList>("marked"); // profiles listed as the default

        QTest::newRow("only profile") << oneProfile << "ab12.default" << QStringList{"default"};
        // The marked profile comes second, so taking simply the first one would give cd34.work and
        // fail.
        QTest::newRow("the one marked default")
            << QByteArray("[Profile0]\nName=work\nPath=cd34.work\n[Profile1]\nName=default\nPath=ab12.default\n"
                          "Default=1\n")
            << "ab12.default" << QStringList{"default"};
        // With two profiles and no mark nothing is guessed: the location is empty and no profile
        // is listed as the default.
        QTest::newRow("several, none marked") << QByteArray("[Profile0]\nName=work\nPath=cd34.work\n"
                                                            "[Profile1]\nName=default\nPath=ab12.default\n")
                                              << QString() << QStringList{};
        // Being the only profile, "gone" is still listed as the default, but a location is given
        // only when the folder exists.
        QTest::newRow("default profile's folder missing") << QByteArray("[Profile0]\nName=gone\nPath=gone\n")
                                                          << QString() << QStringList{"gone"};
    }

    void defaultProfile()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, location);
        QFETCH(QStringList, marked);
        FakeHome home;
        // Both folders exist in every row, so the result depends on the ini alone. "gone" is the
        // one name that has no folder.
        QVERIFY(home.makeDir(QStringLiteral(".thunderbird/ab12.default/Mail")));
        QVERIFY(home.makeDir(QStringLiteral(".thunderbird/cd34.work/Mail")));
        QVERIFY(home.makeFile(QStringLiteral(".thunderbird/profiles.ini"), ini));
        const FilterRegistry::Entry* entry = FilterRegistry::find(QStringLiteral("thunderbird"));
        // An empty location has to stay empty; adding the prefix to it would expect the
        // .thunderbird folder itself.
        QCOMPARE(entry->defaultLocation(),
                 location.isEmpty() ? QString() : home.path(QStringLiteral(".thunderbird/") + location));

        const QList<FilterRegistry::Profile> profiles = FilterRegistry::profiles(*entry);
        QStringList defaults;
        for (const FilterRegistry::Profile& p : profiles) {
            // Several rows leave out IsRelative, and their plain Path values must still come out
            // as full paths.
            QVERIFY(QDir::isAbsolutePath(p.directory));
            if (p.isDefault) {
                defaults << p.name;
            }
        }
        QCOMPARE(defaults, marked);
    }

    void otherMailers_data()
    {
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("found");

        QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{};
        // The folders are given in the reverse of the expected order, so the order of the result
        // can't come from the order of creation.
        QTest::newRow("all three, in their order")
            << QStringList{".nylas-mail", ".config/geary", ".config/lanternmail.org"} << QStringList{}
            << QStringList{"Lantern", "Geary", "Nylas"};
        QTest::newRow("files in their places")
            << QStringList{} << QStringList{".nylas-mail", ".config/geary", ".config/lanternmail.org"}
            << QStringList{};
        QTest::newRow("one") << QStringList{".config/geary"} << QStringList{} << QStringList{"Geary"};
    }

    void otherMailers()
    {
        QFETCH(QStringList, dirs);
        QFETCH(QStringList, files);
        QFETCH(QStringList, found);
        FakeHome home;
        QVERIFY(home.make(dirs, files));
        QCOMPARE(OtherMailerUtil::isMailerFound(), found);
    }

    void otherMailersFollowTheConfigurationLocation()
    {
        FakeHome home;
        QVERIFY(home.makeDir(QStringLiteral("elsewhere/geary")));
        // A decoy in the fallback place: once XDG_CONFIG_HOME points elsewhere, Lantern must no
        // longer be found here.
        QVERIFY(home.makeDir(QStringLiteral(".config/lanternmail.org")));
        // Set after the FakeHome has unset it; its destructor puts back the earlier state, so no
        // cleanup is needed here.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path(QStringLiteral("elsewhere"))));
        QCOMPARE(OtherMailerUtil::gearyDefaultPath(), home.path(QStringLiteral("elsewhere")) + "/geary/");
        QCOMPARE(OtherMailerUtil::isMailerFound(), QStringList{QStringLiteral("Geary")});
        const QList<OtherMailerUtil::FoundMailer> mailers = OtherMailerUtil::foundMailers();
        // Checked before first(), which must not be called on an empty list. A failed comparison
        // leaves the function at once.
        QCOMPARE(mailers.size(), 1);
        QCOMPARE(mailers.first().folder, OtherMailerUtil::gearyDefaultPath());
    }
};

QTEST_MAIN(DetectionTest)
#include "tst_detection.moc"
