// ferry: imports mail from other programs' stores into a maildir store.
//
//   ferry import FILTER SOURCE... [--store DIR] [--into FOLDER] [--remove-duplicates] [--json]
//   ferry import thunderbird|icedove|seamonkey --profile [NAME] [...]
//   ferry filters
//   ferry folders [--store DIR]
//
// Exit status: 0 when nothing failed, 1 when a message failed or an alert was
// raised, 2 for a usage error, 130 when stopped with Ctrl-C.
#include "clidialogs.h"
#include "clisink.h"
#include "filterregistry.h"
#include "stopsignal.h"
#include "storesession.h"
#include "writeback.h"

#include "filter.h"
#include "filterimportercellar.h"
#include "filterinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <QElapsedTimer>

#include <csignal>
#include <cstdio>

namespace {

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitStopped = 130;

// Whether the command line asked for JSON: then even a run that cannot start ends
// with one object on standard output, so that a script always has something to read.
bool g_json = false;

void printJson(const QJsonObject& object)
{
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Indented).constData(), stdout);
}

// The reason a command could not run, on standard error, and for --json as an object.
int refuse(int rc, const QString& message)
{
    std::fprintf(stderr, "ferry: %s\n", qPrintable(CliSink::terminalText(message)));
    if (g_json) {
        printJson(QJsonObject{{QStringLiteral("error"), message}, {QStringLiteral("exit"), rc}});
    }
    return rc;
}

int usageError(const QString& message)
{
    return refuse(ExitUsage, message);
}

void printUsage(FILE* stream)
{
    std::fputs("usage: ferry import FILTER SOURCE... [--store DIR] [--into FOLDER] [--remove-duplicates] [--json]\n"
               "       ferry import thunderbird|icedove|seamonkey --profile [NAME] [options]\n"
               "       ferry filters\n"
               "       ferry folders [--store DIR]\n",
               stream);
}

QString defaultStorePath()
{
    const QString fromEnv = qEnvironmentVariable("FERRY_STORE");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ferry/mail");
}

// The path as it will be once created: the nearest existing ancestor resolved
// through its links, and the rest appended.
QString resolvedPath(const QString& path)
{
    QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
    QStringList rest;
    while (!info.exists() && !info.isRoot() && info.fileName() != QString()) {
        rest.prepend(info.fileName());
        info = QFileInfo(info.absolutePath());
    }
    QString base = info.canonicalFilePath();
    if (base.isEmpty()) {
        base = info.absoluteFilePath();
    }
    return QDir::cleanPath(base + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

bool isSameOrInside(const QString& inner, const QString& outer)
{
    return inner == outer || inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

struct ImportOptions {
    QString filterId;
    QStringList sources;
    QString store;
    QString into;
    bool removeDuplicates = false;
    bool json = false;
    bool profile = false;
    QString profileName;
};

int parseImport(const QStringList& args, ImportOptions& options)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // An option's value is never the next option: "--store --json" is a mistake,
        // not a store named "--json".
        auto value = [&](QString& target) {
            if (i + 1 >= args.size() || args.at(i + 1).startsWith(QLatin1String("--"))) {
                return false;
            }
            target = args.at(++i);
            return true;
        };
        if (a == QLatin1String("--store")) {
            if (!value(options.store)) {
                return usageError(QStringLiteral("--store needs a directory"));
            }
        } else if (a == QLatin1String("--into")) {
            if (!value(options.into)) {
                return usageError(QStringLiteral("--into needs a folder name"));
            }
        } else if (a == QLatin1String("--remove-duplicates")) {
            options.removeDuplicates = true;
        } else if (a == QLatin1String("--json")) {
            options.json = true;
        } else if (a == QLatin1String("--profile")) {
            options.profile = true;
            if (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--"))) {
                options.profileName = args.at(++i);
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            return usageError(QStringLiteral("unknown option %1").arg(a));
        } else if (options.filterId.isEmpty()) {
            options.filterId = a;
        } else {
            options.sources << a;
        }
    }
    return 0;
}

int runImport(const QStringList& args)
{
    ImportOptions options;
    if (const int rc = parseImport(args, options)) {
        return rc;
    }
    if (options.filterId.isEmpty()) {
        printUsage(stderr);
        return ExitUsage;
    }
    const FilterEntry* entry = findFilter(options.filterId);
    if (!entry) {
        return usageError(QStringLiteral("unknown filter '%1' (see 'ferry filters')").arg(options.filterId));
    }
    if (options.profile) {
        if (!entry->settingsFolder) {
            return usageError(QStringLiteral("filter '%1' has no profiles").arg(entry->id));
        }
        if (!options.sources.isEmpty()) {
            return usageError(QStringLiteral("give either --profile or a source, not both"));
        }
        QString error;
        const QString dir = profileDirectory(*entry, options.profileName, &error);
        if (dir.isEmpty()) {
            return usageError(error);
        }
        options.sources << dir;
    }
    if (options.sources.isEmpty()) {
        return usageError(QStringLiteral("no source given for filter '%1'").arg(entry->id));
    }
    if (entry->source == FilterEntry::Source::Directory && options.sources.size() > 1) {
        return usageError(QStringLiteral("filter '%1' imports one directory at a time").arg(entry->id));
    }

    const QString storePath = resolvedPath(options.store.isEmpty() ? defaultStorePath() : options.store);
    for (QString& source : options.sources) {
        const QFileInfo info(source);
        if (!info.exists()) {
            return usageError(QStringLiteral("no such file or directory: %1").arg(source));
        }
        const bool wantDirectory = entry->source == FilterEntry::Source::Directory;
        if (wantDirectory != info.isDir()) {
            return usageError(QStringLiteral("%1 is not a %2").arg(source, wantDirectory ? "directory" : "file"));
        }
        // A source inside the store, or a store inside the source, would make the
        // walk read what the run itself writes.
        const QString resolved = resolvedPath(source);
        if (isSameOrInside(resolved, storePath) || isSameOrInside(storePath, resolved)) {
            return usageError(QStringLiteral("%1 overlaps the store at %2; choose another store with --store")
                                  .arg(source, storePath));
        }
        source = info.absoluteFilePath();
    }

    StoreSession store(storePath);
    QString error;
    if (!store.open(&error)) {
        return refuse(ExitFailed, error);
    }
    StopSignal stop;
    const bool locked = store.lockForImport([&stop] { return stop.received(); },
                                            [&storePath] {
                                                std::fprintf(stderr, "ferry: waiting for another import into %s to "
                                                                     "finish...\n",
                                                             qPrintable(CliSink::terminalText(storePath)));
                                            },
                                            &error);
    if (!locked) {
        return stop.received() ? ExitStopped : refuse(ExitFailed, error);
    }
    Cellar::Collection root = store.rootCollection();
    if (!options.into.isEmpty()) {
        root = store.folder(options.into, &error);
        if (!root.isValid()) {
            return refuse(ExitFailed, error);
        }
    }

    Ferry::FilterInfo info;
    info.setRemoveDupMessage(options.removeDuplicates);
    Ferry::FilterImporterCellar importer(&info);
    importer.setRootCollection(root);
    QElapsedTimer clock;
    clock.start();
    auto* sink = new CliSink(options.json, [&info, &clock] {
        return clock.elapsed() > 0 ? double(info.tally().imported) * 1000.0 / double(clock.elapsed()) : 0.0;
    });
    info.setFilterInfoGui(sink);

    std::unique_ptr<Ferry::Filter> filter = entry->create();
    filter->setFilterImporter(&importer);
    filter->setFilterInfo(&info);

    QObject::connect(&stop, &StopSignal::stopRequested, [&info, sink] {
        info.terminateASAP();
        sink->addInfoLogEntry(QStringLiteral("Stopping after the current message (Ctrl-C again to quit at once)..."));
    });

    {
        CliDialogs dialogs(options.sources);
        const Writeback writeback(storePath);
        filter->import();
    }

    if (!store.sync(&error)) {
        sink->addErrorLogEntry(error);
    }
    sink->finish();

    const StoreSession::Figures figures = store.figures();
    const Ferry::ImportTally& tally = info.tally();
    if (options.json) {
        QJsonObject summary;
        summary.insert(QStringLiteral("filter"), entry->id);
        summary.insert(QStringLiteral("store"), storePath);
        summary.insert(QStringLiteral("imported"), figures.stored);
        summary.insert(QStringLiteral("duplicates"), tally.duplicates);
        summary.insert(QStringLiteral("failed"), tally.failed);
        summary.insert(QStringLiteral("failed_sources"), tally.failedSources);
        summary.insert(QStringLiteral("bytes"), tally.bytes);
        summary.insert(QStringLiteral("folders"), figures.foldersWritten);
        summary.insert(QStringLiteral("stopped"), stop.received());
        summary.insert(QStringLiteral("alerts"), QJsonArray::fromStringList(sink->alerts()));
        summary.insert(QStringLiteral("errors"), QJsonArray::fromStringList(sink->errors()));
        printJson(summary);
    } else {
        std::printf("Imported %lld messages into %d folders of %s (%lld duplicates skipped, %lld failed",
                    static_cast<long long>(figures.stored), figures.foldersWritten,
                    qPrintable(CliSink::terminalText(storePath)), static_cast<long long>(tally.duplicates),
                    static_cast<long long>(tally.failed));
        if (tally.failedSources > 0) {
            std::printf(", %lld files or folders not read", static_cast<long long>(tally.failedSources));
        }
        std::printf(").\n");
    }

    if (stop.received()) {
        return ExitStopped;
    }
    // Every error line stands for something not imported: a run that wrote one failed.
    const bool failed = tally.failed > 0 || tally.failedSources > 0 || tally.errorLines > 0 || tally.alerts > 0
                        || !sink->errors().isEmpty() || !sink->alerts().isEmpty();
    return failed ? ExitFailed : 0;
}

int runFilters()
{
    for (const FilterEntry& e : filterEntries()) {
        const std::unique_ptr<Ferry::Filter> filter = e.create();
        std::printf("%-12s %s\n", qPrintable(e.id), qPrintable(CliSink::plainText(filter->name())));
        std::printf("%-12s %s\n\n", "", qPrintable(CliSink::plainText(filter->info())));
    }
    return 0;
}

int runFolders(const QStringList& args)
{
    QString storeArg;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--store") && i + 1 < args.size()
            && !args.at(i + 1).startsWith(QLatin1String("--"))) {
            storeArg = args.at(++i);
        } else {
            return usageError(QStringLiteral("unknown argument %1").arg(args.at(i)));
        }
    }
    const QString storePath = resolvedPath(storeArg.isEmpty() ? defaultStorePath() : storeArg);
    if (!QFileInfo(storePath).isDir()) {
        return usageError(QStringLiteral("no store at %1").arg(storePath));
    }
    StoreSession store(storePath);
    QString error;
    if (!store.open(&error)) {
        return refuse(ExitFailed, error);
    }
    std::printf("%s\n", qPrintable(CliSink::terminalText(storePath)));
    store.printTree(stdout);
    return 0;
}

// Standard output that could not be written (a full disk, a closed pipe) makes the
// run a failure: the summary a script reads is missing.
int checkedExit(int rc)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "ferry: could not write to standard output\n");
        return rc == 0 ? ExitFailed : rc;
    }
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    // A file size limit then fails the write that passes it, which is reported,
    // instead of killing the process half way through a message.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ferry"));
    const QStringList args = app.arguments().mid(1);
    g_json = args.contains(QStringLiteral("--json"));
    const QString command = args.value(0);
    if (command == QLatin1String("import")) {
        return checkedExit(runImport(args.mid(1)));
    }
    if (command == QLatin1String("filters")) {
        return checkedExit(runFilters());
    }
    if (command == QLatin1String("folders")) {
        return checkedExit(runFolders(args.mid(1)));
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        printUsage(stdout);
        return checkedExit(0);
    }
    printUsage(stderr);
    return ExitUsage;
}
