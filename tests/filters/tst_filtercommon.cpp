// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filterapplemail.h>
#include <Ferry/Filters/filterarchive.h>
#include <Ferry/Filters/filterbalsa.h>
#include <Ferry/Filters/filterevolution.h>
#include <Ferry/Filters/filterevolution2.h>
#include <Ferry/Filters/filterevolution3.h>
#include <Ferry/Filters/filtergmail.h>
#include <Ferry/Filters/filtericedove.h>
#include <Ferry/Filters/filtermailapp.h>
#include <Ferry/Filters/filtermaildir.h>
#include <Ferry/Filters/filtermailman.h>
#include <Ferry/Filters/filtermbox.h>
#include <Ferry/Filters/filtermsg.h>
#include <Ferry/Filters/filteroe.h>
#include <Ferry/Filters/filteropera.h>
#include <Ferry/Filters/filterplain.h>
#include <Ferry/Filters/filterpmail.h>
#include <Ferry/Filters/filterpst.h>
#include <Ferry/Filters/filterregistry.h>
#include <Ferry/Filters/filterseamonkey.h>
#include <Ferry/Filters/filtersylpheed.h>
#include <Ferry/Filters/filterthebat.h>
#include <Ferry/Filters/filterthunderbird.h>

#include "filterrun.h"
#include "recordingdialogs.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Ferry;

namespace {

// A made-up address that is only passed on and compared, never dereferenced. It shows whether a
// filter hands the relay's widget to its dialog.
QWidget* const Parent = reinterpret_cast<QWidget*>(0x42);

// Runs the filter's own import without a source, as a host does: the empty list or
// path a cancelled dialog would give. False for a filter that has no such call.
bool importWithoutSource(Filter& filter)
{
    // The call is reached through the concrete types, since some take a list and others a single
    // path. icedove, seamonkey and claws have no branch of their own, but their rows expect an
    // alert, so their filters have to match the branch of a class they share or derive from. A new
    // filter with its own import needs a branch here, or its row fails on the null check.
    if (auto* f = dynamic_cast<FilterMBox*>(&filter)) {
        f->importMails(QStringList());
    } else if (auto* f = dynamic_cast<FilterMailmanGzip*>(&filter)) {
        f->importMails(QStringList());
    } else if (auto* f = dynamic_cast<FilterSkiffArchive*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterThunderbird*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterOE*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterPlain*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterMailApp*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterOpera*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterEvolution*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterEvolution_v2*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterEvolution_v3*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterSkiff_maildir*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterBalsa*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterSylpheed*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterTheBat*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterPMail*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterPst*>(&filter)) {
        f->importMails(QStringList());
    } else if (auto* f = dynamic_cast<FilterMsg*>(&filter)) {
        f->importMails(QStringList());
    } else if (auto* f = dynamic_cast<FilterAppleMail*>(&filter)) {
        f->importMails(QString());
    } else if (auto* f = dynamic_cast<FilterGmail*>(&filter)) {
        f->importMails(QStringList());
    } else {
        // The lnotes filter ends up here, which is why its row has a null string as the last
        // column.
        return false;
    }
    return true;
}

// Empties the home directory the test runs in.
void clearHome()
{
    // Deletes whatever HOME points to, so it may run only after initTestCase() has moved HOME to
    // the temporary directory.
    QDir home(QDir::homePath());
    // Hidden is needed because many mail folders start with a dot. NoDotAndDotDot keeps the
    // removal from climbing to the parent directory.
    const QStringList names = home.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // The name may be a directory or a file, so both removals are tried; the one that does not
        // fit has no effect.
        QDir(home.filePath(name)).removeRecursively();
        QFile::remove(home.filePath(name));
    }
}

} // namespace

// What every filter of the registry does when the user cancels its dialog: it asks
// once, with the dialog its mail program calls for, and imports nothing.
class FilterCommonTest : public QObject
{
    Q_OBJECT

    // The tests' own home directory, so that where a dialog starts does not depend on
    // the mail programs of the machine.
    QTemporaryDir mHome;

private Q_SLOTS:
    // Qt Test runs this before any row is made and skips the tests when it fails, which keeps
    // clearHome() away from the real home.
    void initTestCase()
    {
        QVERIFY(mHome.isValid());
        qputenv("HOME", QFile::encodeName(mHome.path()));
        QCOMPARE(QDir::homePath(), mHome.path());
    }

    // The rows are built after initTestCase(), so the defaultSettingsPath() values in the start
    // column already lie below the temporary home and can be created and removed freely.
    void cancelledDialog_data()
    {
        QTest::addColumn<QString>("id");
        // Held as an int, because a column needs a type the meta-type system knows.
        // cancelledDialog() casts the recorded value the same way; the options column works alike.
        QTest::addColumn<int>("kind");
        // Whether the dialog is parented to the relay's widget (else to none).
        QTest::addColumn<bool>("parented");
        QTest::addColumn<QString>("caption");
        // Where the dialog starts when it exists; the home directory otherwise, and
        // always when this is empty.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("nameFilter");
        QTest::addColumn<int>("options");
        // The alerts of the cancelled dialog; a run with none shows nothing at all.
        QTest::addColumn<QStringList>("alerts");
        // How often the importer's duplicate count is cleared.
        QTest::addColumn<int>("duplicateClears");
        // The alert of the filter's import with an empty source, where it has one.
        QTest::addColumn<QString>("noSource");

        const int files = RecordingDialogs::OpenFileNames;
        const int dir = RecordingDialogs::ExistingDirectory;
        const int none = int(QFileDialog::Options());
        const int dirsOnly = int(QFileDialog::Options(QFileDialog::ShowDirsOnly));
        const QStringList noFiles{QStringLiteral("No files selected.")};
        const QStringList noDir{QStringLiteral("No directory selected.")};
        const QString noDirectory = noDir.first();
        // The id serves as the row's name and as its first column, so a row goes on with the nine
        // columns that follow, in the order they were added. The return type is spelled out
        // because plain auto would drop the reference, and QTestData can't be copied.
        auto row = [](const char* id) -> QTestData& { return QTest::newRow(id) << QString::fromLatin1(id); };

        // Here cancelling the dialog and importing an empty list end in the same alert.
        row("mbox") << files << true << QString() << QString() << QStringLiteral("mbox Files (*.mbox)") << none
                    << noFiles << 0 << noFiles.first();
        // Cancelling is silent although an import with an empty path gives an alert, so import()
        // can't simply pass the cancelled dialog's empty result on to importMails().
        row("thunderbird") << dir << false << QString() << FilterThunderbird::defaultSettingsPath() << QString()
                           << dirsOnly << QStringList() << 0 << noDirectory;
        row("icedove") << dir << false << QString() << FilterIcedove::defaultSettingsPath() << QString() << dirsOnly
                       << QStringList() << 0 << noDirectory;
        row("seamonkey") << dir << false << QString() << FilterSeaMonkey::defaultSettingsPath() << QString()
                         << dirsOnly << QStringList() << 0 << noDirectory;
        row("oe") << dir << true << QString() << QString() << QString() << dirsOnly << noDir << 0 << noDirectory;
        row("mailman") << files << true << QString() << QString() << QStringLiteral("gzip Files (*.txt.gz)") << none
                       << noFiles << 0 << noFiles.first();
        row("plain") << dir << true << QString() << QString() << QString() << dirsOnly << noDir << 0 << noDirectory;
        // The last value must be a null string, not just an empty one: it marks a filter that
        // importWithoutSource() does not know.
        row("lnotes") << files << true << QString() << QString() << QStringLiteral("All Files (*)") << none
                      << noFiles << 0 << QString();
        // The odd one among the folder dialogs: it asks for a directory, but its alert speaks of
        // files.
        row("mailapp") << dir << true << QString() << QString() << QString() << dirsOnly << noFiles << 0
                       << noFiles.first();
        // The dialog starts two levels below the settings folder, and it is this deeper folder
        // that must exist for it to be used.
        row("opera") << dir << false << QString() << FilterOpera::defaultSettingsPath() + QLatin1String("mail/store/")
                     << QString() << dirsOnly << QStringList() << 0 << noDirectory;
        row("evolution1") << dir << true << QString() << FilterEvolution::defaultSettingsPath() << QString()
                          << dirsOnly << noDir << 0 << noDirectory;
        // The duplicate count starts afresh; a cancelled dialog is silent.
        row("evolution2") << dir << false << QString() << FilterEvolution_v2::defaultSettingsPath() << QString()
                          << dirsOnly << QStringList() << 1 << noDirectory;
        row("maildir") << dir << false << QString() << QString() << QString() << dirsOnly << QStringList() << 1
                       << noDirectory;
        row("evolution3") << dir << false << QString() << FilterEvolution_v3::defaultSettingsPath() << QString()
                          << dirsOnly << QStringList() << 1 << noDirectory;
        // The only row that both clears the duplicate count and shows an alert on cancelling.
        row("balsa") << dir << false << QString() << FilterBalsa::localMailDirPath() << QString() << dirsOnly << noDir
                     << 1 << noDirectory;
        // The only row with a caption of its own, and with one alert for the cancelled dialog and
        // another for the empty source. The name filter is compared exactly, including its two
        // spaces before the bracket.
        row("archive") << files << true << QStringLiteral("Select Skiff Archive File to Import") << QString()
                       << QStringLiteral("Skiff Archive Files  (*.tar *.tar.gz *.tar.bz2 *.tar.xz *.zip)") << none
                       << QStringList{QStringLiteral("Please select an archive file that should be imported.")} << 0
                       << QStringLiteral("No archive selected.");
        // No folder list in the home directory: the dialog starts there.
        row("sylpheed") << dir << false << QString() << QString() << QString() << dirsOnly << QStringList() << 0
                        << noDirectory;
        // Starts at the home directory, like the row before it.
        row("claws") << dir << false << QString() << QString() << QString() << dirsOnly << QStringList() << 0
                     << noDirectory;
        row("thebat") << dir << false << QString() << QString() << QString() << dirsOnly << QStringList() << 0
                      << noDirectory;
        row("pmail") << dir << false << QString() << QString() << QString() << dirsOnly << noDir << 0 << noDirectory;
        row("pst") << files << true << QString() << QString()
                   << QStringLiteral("Outlook Data Files (*.pst *.ost *.PST *.OST)") << none << noFiles << 0
                   << noFiles.first();
        row("msg") << files << true << QString() << QString() << QStringLiteral("Outlook Message Files (*.msg *.MSG)")
                   << none << noFiles << 0 << noFiles.first();
        row("applemail") << dir << true << QString() << FilterAppleMail::defaultSettingsPath() << QString()
                         << dirsOnly << noDir << 0 << noDirectory;
        // The last of 24 rows. A filter added to the registry makes the count below fail until it
        // gets a row here and the number is raised.
        row("gmail") << files << true << QString() << QString() << QStringLiteral("Gmail Export Files (*.mbox)")
                     << none << noFiles << 0 << noFiles.first();
        // A row for every filter a host can offer.
        QCOMPARE(FilterRegistry::entries().size(), 24);
    }

    void cancelledDialog()
    {
        QFETCH(QString, id);
        QFETCH(int, kind);
        QFETCH(bool, parented);
        QFETCH(QString, caption);
        QFETCH(QString, start);
        QFETCH(QString, nameFilter);
        QFETCH(int, options);
        QFETCH(QStringList, alerts);
        QFETCH(int, duplicateClears);
        QFETCH(QString, noSource);
        const FilterRegistry::Entry* entry = FilterRegistry::find(id);
        QVERIFY(entry);

        // Once without the start folder on disk, once with it.
        for (const bool startExists : {false, true}) {
            // Folders left by the pass before would change where the dialog starts.
            clearHome();
            if (startExists) {
                if (start.isEmpty()) {
                    // With no start folder a second pass would only repeat the first. As this is
                    // the last pass, the loop ends and the final clearHome() still runs.
                    continue;
                }
                QVERIFY(QDir().mkpath(start));
            }
            // Made anew in each pass, so the requests start empty. It is not handed to the filter
            // and so has to exist before import() asks.
            RecordingDialogs dialogs;
            // Declared before the filter, so the filter is destroyed first, while the objects it
            // is attached to still exist.
            RecordingHarness run(Parent);
            std::unique_ptr<Filter> filter = entry->create();
            run.attach(*filter);
            // A count of 3 stands as if left by an earlier import, so clearing it is more than
            // setting zero to zero.
            run.importer.duplicates = 3;
            filter->import();

            // Exactly one request, which also makes the call of first() valid.
            QCOMPARE(dialogs.requests.size(), 1);
            const RecordingDialogs::Request& r = dialogs.requests.first();
            QCOMPARE(int(r.kind), kind);
            QCOMPARE(r.parent, parented ? Parent : nullptr);
            QCOMPARE(r.caption, caption);
            if (id == QLatin1String("archive")) {
                QVERIFY(r.dir.isEmpty()); // the dialog's own choice
            } else {
                // For thunderbird the first pass expects the home directory and the second its
                // settings path. Rows with an empty start get here only in the first pass.
                QCOMPARE(r.dir, startExists ? start : QDir::homePath());
            }
            QCOMPARE(r.filter, nameFilter);
            QCOMPARE(int(r.options), options);
            QCOMPARE(run.log.alerts, alerts);
            if (alerts.isEmpty()) {
                QVERIFY(run.log.events.isEmpty());
            }
            QVERIFY(run.importer.messages.isEmpty());
            QCOMPARE(run.importer.clearCountDuplicateCalls, duplicateClears);
        }
        // Removes the start folder of the second pass, so the import without a source begins in an
        // empty home.
        clearHome();

        // A fresh harness and filter, so the alerts of the cancelled dialogs don't count towards
        // the single one expected here.
        RecordingHarness empty;
        std::unique_ptr<Filter> filter = entry->create();
        empty.attach(*filter);
        if (importWithoutSource(*filter)) {
            QCOMPARE(empty.log.alerts, QStringList{noSource});
            QVERIFY(empty.importer.messages.isEmpty());
        } else {
            // No such call, so the row must not promise an alert.
            QVERIFY(noSource.isNull());
        }
    }
};

// Runs without a GUI application, so no real widget could be created; the made-up parent address
// is all the rows need.
QTEST_GUILESS_MAIN(FilterCommonTest)
#include "tst_filtercommon.moc"
