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
#include "summaryimporter.h"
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

#include <cstdio>

namespace {

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitStopped = 130;

int usageError(const QString& message)
{
    std::fprintf(stderr, "ferry: %s\n", qPrintable(message));
    return ExitUsage;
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
        auto value = [&](QString& target) {
            if (i + 1 >= args.size()) {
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
        std::fprintf(stderr, "ferry: %s\n", qPrintable(error));
        return ExitFailed;
    }
    Cellar::Collection root = store.rootCollection();
    if (!options.into.isEmpty()) {
        root = store.folder(options.into, &error);
        if (!root.isValid()) {
            std::fprintf(stderr, "ferry: %s\n", qPrintable(error));
            return ExitFailed;
        }
    }

    Ferry::FilterInfo info;
    info.setRemoveDupMessage(options.removeDuplicates);
    Ferry::FilterImporterCellar cellarImporter(&info);
    cellarImporter.setRootCollection(root);
    SummaryImporter importer(&info, &cellarImporter);
    auto* sink = new CliSink(
        options.json, [&importer] { return importer.messagesPerSecond(); },
        [&importer] { return importer.takeDuplicateEcho(); });
    info.setFilterInfoGui(sink);

    std::unique_ptr<Ferry::Filter> filter = entry->create();
    filter->setFilterImporter(&importer);
    filter->setFilterInfo(&info);

    StopSignal stop;
    QObject::connect(&stop, &StopSignal::stopRequested, [&info, sink] {
        info.terminateASAP();
        sink->addInfoLogEntry(QStringLiteral("Stopping after the current message (Ctrl-C again to quit at once)..."));
    });

    {
        // The filters' message files go to the store's own scratch directory, on the
        // store's file system, so that each message is written once and then linked
        // into its folder. Without one they stay in the usual temporary directory.
        const QByteArray tempBefore = qgetenv("TMPDIR");
        const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
        QString scratchError;
        const QString scratch = store.scratchDirectory(&scratchError);
        if (!scratch.isEmpty()) {
            qputenv("TMPDIR", QFile::encodeName(scratch));
        }
        CliDialogs dialogs(options.sources);
        const Writeback writeback(storePath);
        filter->import();
        if (hadTemp) {
            qputenv("TMPDIR", tempBefore);
        } else {
            qunsetenv("TMPDIR");
        }
    }

    if (!store.sync(&error)) {
        sink->addErrorLogEntry(error);
    }
    sink->finish();

    const StoreSession::Figures figures = store.figures();
    const qint64 failed = importer.refused() + figures.refused;
    if (options.json) {
        QJsonObject summary;
        summary.insert(QStringLiteral("filter"), entry->id);
        summary.insert(QStringLiteral("store"), storePath);
        summary.insert(QStringLiteral("imported"), figures.stored);
        summary.insert(QStringLiteral("duplicates"), importer.duplicates());
        summary.insert(QStringLiteral("failed"), failed);
        summary.insert(QStringLiteral("folders"), figures.foldersWritten);
        summary.insert(QStringLiteral("stopped"), stop.received());
        summary.insert(QStringLiteral("alerts"), QJsonArray::fromStringList(sink->alerts()));
        summary.insert(QStringLiteral("errors"), QJsonArray::fromStringList(sink->errors()));
        std::fputs(QJsonDocument(summary).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        std::printf("Imported %lld messages into %d folders of %s (%lld duplicates skipped, %lld failed).\n",
                    static_cast<long long>(figures.stored), figures.foldersWritten, qPrintable(storePath),
                    static_cast<long long>(importer.duplicates()), static_cast<long long>(failed));
    }
    std::fflush(stdout);

    if (stop.received()) {
        return ExitStopped;
    }
    return (failed > 0 || !sink->alerts().isEmpty() || !error.isEmpty()) ? ExitFailed : 0;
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
        if (args.at(i) == QLatin1String("--store") && i + 1 < args.size()) {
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
        std::fprintf(stderr, "ferry: %s\n", qPrintable(error));
        return ExitFailed;
    }
    std::printf("%s\n", qPrintable(storePath));
    store.printTree(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ferry"));
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    if (command == QLatin1String("import")) {
        return runImport(args.mid(1));
    }
    if (command == QLatin1String("filters")) {
        return runFilters();
    }
    if (command == QLatin1String("folders")) {
        return runFolders(args.mid(1));
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        printUsage(stdout);
        return 0;
    }
    printUsage(stderr);
    return ExitUsage;
}
