// ferry: imports mail from other programs' stores into a maildir store.
//
// Each command is parsed, checked, run and summed up, in that order; the libraries
// do the work (the filters and the import run over the store), this file gives them
// the command line's answers and prints what they did. See `ferry help` and the
// manual page.
//
// Exit status: 0 when nothing failed, 1 when a message or a source file failed or an
// alert was raised, 2 for a usage error, 130 when stopped with Ctrl-C (or SIGTERM,
// SIGHUP).
#include "clidialogs.h"
#include "clisink.h"
#include "migration.h"
#include "stopsignal.h"

#include <Ferry/Core/filter.h>
#include <Ferry/Filters/filteroptions.h>
#include <Ferry/Filters/filterregistry.h>
#include <Ferry/Filters/filterthunderbird.h>
#include <Ferry/Filters/othermailerutil.h>
#include <Ferry/StoreClient/imapsettings.h>
#include <Ferry/StoreImporter/importrun.h>
#include <Ferry/StoreImporter/storesession.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <algorithm>
#include <optional>

namespace {

using FilterEntry = Ferry::FilterRegistry::Entry;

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
    return refuse(ExitUsage, message + QStringLiteral(" (see 'ferry help')"));
}

// ---- The commands and their options -------------------------------------------

struct Command {
    const char* name;
    const char* synopsis;
    const char* description;
};

const Command Commands[] = {
    {"import", "import FILTER [SOURCE...] [options]",
     "Imports the mail of SOURCE (files or a directory, as the filter takes them) into the store; without "
     "SOURCE, from where 'ferry detect' finds the program's mail."},
    {"migrate", "migrate PLAN [--jobs N] [--shard K/M] [--resume]",
     "Runs the imports of a plan, one row per mailbox, each by an import of its own, N at once."},
    {"detect", "detect [--json]", "Lists the mail programs found for the current user, with the filter for each."},
    {"filters", "filters", "Lists the filters by id, with what each imports."},
    {"folders", "folders [--store DIR | --imap URL]",
     "Shows the folder tree of the store, or of an IMAP server, with the number of messages."},
    {"help", "help [COMMAND]", "Shows how to use ferry, or one command."},
};

const Command* findCommand(const QString& name)
{
    for (const Command& c : Commands) {
        if (name == QLatin1String(c.name)) {
            return &c;
        }
    }
    return nullptr;
}

// An option that a filter takes (FilterOptions), with the first filter that takes it.
struct FilterOption {
    QString filterId;
    Ferry::FilterOptions::Option option;
};

// Every filter's options, each name once.
QList<FilterOption> filterOptions()
{
    QList<FilterOption> all;
    QStringList seen;
    for (const FilterEntry& e : Ferry::FilterRegistry::entries()) {
        const std::unique_ptr<Ferry::Filter> filter = e.create();
        if (const auto* configurable = dynamic_cast<const Ferry::FilterOptions*>(filter.get())) {
            for (const Ferry::FilterOptions::Option& o : configurable->options()) {
                if (!seen.contains(o.name)) {
                    seen << o.name;
                    all << FilterOption{e.id, o};
                }
            }
        }
    }
    return all;
}

QCommandLineOption storeOption()
{
    return QCommandLineOption(QStringLiteral("store"),
                              QStringLiteral("The store to use (default: $FERRY_STORE, else "
                                             "$XDG_DATA_HOME/ferry/mail)."),
                              QStringLiteral("DIR"));
}

QCommandLineOption removeDuplicatesOption()
{
    return QCommandLineOption(QStringLiteral("remove-duplicates"),
                              QStringLiteral("Skip messages whose Message-ID the target folder holds already; with "
                                             "=content, messages of the same bytes as one it holds."));
}

QCommandLineOption mapSpecialUseOption()
{
    return QCommandLineOption(QStringLiteral("map-special-use"),
                              QStringLiteral("Into an IMAP server: put folders named Sent, Drafts, Trash or Junk "
                                             "into the server's folders of that use."));
}

// How to reach an IMAP server, on every command that may: `import`, `folders`, `migrate`.
void addServerOptions(QCommandLineParser& parser)
{
    parser.addOption(QCommandLineOption(QStringLiteral("ca-file"),
                                        QStringLiteral("Trust the certificate authorities in FILE (PEM) instead of "
                                                       "the system's."),
                                        QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(QStringLiteral("insecure"),
                                        QStringLiteral("Log in even without TLS, and take any certificate.")));
    parser.addOption(QCommandLineOption(QStringLiteral("timeout"),
                                        QStringLiteral("Wait at most SECONDS for the server's answer to a command "
                                                       "(default 60)."),
                                        QStringLiteral("SECONDS")));
}

// The options of an IMAP destination, on `import` and `folders`.
void addImapOptions(QCommandLineParser& parser)
{
    parser.addOption(QCommandLineOption(QStringLiteral("imap"),
                                        QStringLiteral("An IMAP server instead of the store: "
                                                       "imap[s]://USER@HOST[:PORT][/FOLDER]. The password comes from "
                                                       "$FERRY_IMAP_PASSWORD or --password-file."),
                                        QStringLiteral("URL")));
    parser.addOption(QCommandLineOption(QStringLiteral("password-file"),
                                        QStringLiteral("Read the IMAP password from the first line of FILE."),
                                        QStringLiteral("FILE")));
    addServerOptions(parser);
}

// The parser of one command, with every option it takes described. Qt's parser gives
// --opt=value and --opt value alike and a help text; the commands and the rule that
// a value never is the next option are ours (see optionValue).
void setUpParser(QCommandLineParser& parser, const Command& command)
{
    parser.setApplicationDescription(QString::fromLatin1(command.description));
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // Not addHelpOption(): its --help-all would offer Qt's own options, which ferry
    // does not take.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help.")));
    const QString name = QString::fromLatin1(command.name);
    if (name == QLatin1String("import")) {
        parser.addPositionalArgument(QStringLiteral("FILTER"), QStringLiteral("The filter id (see 'ferry filters')."));
        parser.addPositionalArgument(QStringLiteral("SOURCE"),
                                     QStringLiteral("Files or a directory to import; with --profile, the profile "
                                                    "name."),
                                     QStringLiteral("[SOURCE...]"));
        parser.addOption(storeOption());
        parser.addOption(QCommandLineOption(QStringLiteral("into"),
                                            QStringLiteral("Import below this folder of the store (a/b), made where "
                                                           "missing."),
                                            QStringLiteral("FOLDER")));
        parser.addOption(removeDuplicatesOption());
        parser.addOption(QCommandLineOption(QStringLiteral("report"),
                                            QStringLiteral("Write a record of every message to FILE (JSON Lines; CSV "
                                                           "when FILE ends in .csv)."),
                                            QStringLiteral("FILE")));
        parser.addOption(QCommandLineOption(QStringLiteral("dry-run"),
                                            QStringLiteral("Show what the import would do, writing nothing to the "
                                                           "store.")));
        parser.addOption(QCommandLineOption(QStringLiteral("resume"),
                                            QStringLiteral("Continue the interrupted import of the same sources where "
                                                           "it stopped.")));
        parser.addOption(QCommandLineOption(QStringLiteral("restart"),
                                            QStringLiteral("Start an interrupted import of the same sources over from "
                                                           "the beginning.")));
        parser.addOption(QCommandLineOption(QStringLiteral("follow-links"),
                                            QStringLiteral("Follow symbolic links of a source directory that lead "
                                                           "out of it (by default they are named and skipped).")));
        parser.addOption(QCommandLineOption(QStringLiteral("profile"),
                                            QStringLiteral("Import a profile of the mail program (Thunderbird, "
                                                           "Icedove, SeaMonkey): the only one, or the one named as "
                                                           "SOURCE.")));
        parser.addOption(QCommandLineOption(QStringLiteral("include-imap-cache"),
                                            QStringLiteral("For the Thunderbird family: also import the offline "
                                                           "copies of IMAP accounts (the profile's ImapMail), whose "
                                                           "mail the server keeps.")));
        parser.addOption(QCommandLineOption(QStringLiteral("layout"),
                                            QStringLiteral("How a new store lays out its folders: %1 (the default; "
                                                           "an existing store keeps its own).")
                                                .arg(Ferry::StoreSession::layoutNames().join(QStringLiteral(", "))),
                                            QStringLiteral("LAYOUT")));
        parser.addOption(QCommandLineOption(QStringLiteral("json"),
                                            QStringLiteral("Print one JSON summary on standard output; log lines go "
                                                           "to standard error.")));
        for (const FilterOption& o : filterOptions()) {
            parser.addOption(QCommandLineOption(
                o.option.name,
                QStringLiteral("Filter '%1': %2 (%3).")
                    .arg(o.filterId, o.option.description, o.option.values.join(QLatin1Char('|'))),
                o.option.values.join(QLatin1Char('|')).toUpper()));
        }
        addImapOptions(parser);
        parser.addOption(mapSpecialUseOption());
    } else if (name == QLatin1String("migrate")) {
        parser.addPositionalArgument(QStringLiteral("PLAN"),
                                     QStringLiteral("The plan: CSV with a first line naming the columns, or JSON Lines; "
                                                    "columns filter, source, destination (a store directory or an "
                                                    "IMAP address), password_file, into."));
        parser.addOption(QCommandLineOption(QStringLiteral("jobs"),
                                            QStringLiteral("Run N rows at once (default 1)."), QStringLiteral("N")));
        parser.addOption(QCommandLineOption(QStringLiteral("shard"),
                                            QStringLiteral("Run only shard K of M: the rows K, K+M, K+2M... "
                                                           "counted from 1 (for spreading a plan over machines)."),
                                            QStringLiteral("K/M")));
        parser.addOption(QCommandLineOption(QStringLiteral("resume"),
                                            QStringLiteral("Run only the rows that did not finish well before.")));
        parser.addOption(QCommandLineOption(QStringLiteral("state"),
                                            QStringLiteral("Keep each row's outcome and log in DIR (default: "
                                                           "PLAN.state)."),
                                            QStringLiteral("DIR")));
        parser.addOption(removeDuplicatesOption());
        parser.addOption(QCommandLineOption(QStringLiteral("json"),
                                            QStringLiteral("Print every row's outcome and the total as one JSON "
                                                           "object.")));
        // Given to the rows into a server.
        addServerOptions(parser);
        parser.addOption(mapSpecialUseOption());
    } else if (name == QLatin1String("detect")) {
        parser.addOption(QCommandLineOption(QStringLiteral("json"),
                                            QStringLiteral("Print what was found as one JSON object.")));
    } else if (name == QLatin1String("folders")) {
        parser.addOption(storeOption());
        addImapOptions(parser);
    } else if (name == QLatin1String("help")) {
        parser.addPositionalArgument(QStringLiteral("COMMAND"), QStringLiteral("The command to describe."),
                                     QStringLiteral("[COMMAND]"));
    }
}

QString commandHelp(const Command& command)
{
    QCommandLineParser parser;
    setUpParser(parser, command);
    QString text = parser.helpText();
    // Qt names the program alone; the command belongs in the first line.
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    text.replace(0, end, QStringLiteral("Usage: ferry ") + QString::fromLatin1(command.synopsis));
    return text;
}

void printOverview(FILE* stream)
{
    std::fputs("Usage: ferry COMMAND [options]\n\nCommands:\n", stream);
    for (const Command& c : Commands) {
        std::fprintf(stream, "  %-40s %s\n", c.synopsis, c.description);
    }
    std::fputs("\nOptions:\n  -h, --help     Show help; 'ferry help COMMAND' or 'ferry COMMAND --help' for one command.\n"
               "  -v, --version  Show the version.\n",
               stream);
}

// Parses `args` for `command`. A usage error (with its exit status) or nothing.
std::optional<int> parseCommand(QCommandLineParser& parser, const Command& command, const QStringList& args)
{
    setUpParser(parser, command);
    if (!parser.parse(QStringList{QStringLiteral("ferry")} + args)) {
        return usageError(parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(commandHelp(command)), stdout);
        return 0;
    }
    // An option's value is never the next option: "--store --json" is a mistake, not
    // a store named "--json".
    for (const QString& option : parser.optionNames()) {
        const QStringList values = parser.values(option);
        for (const QString& value : values) {
            if (value.startsWith(QLatin1Char('-'))) {
                return usageError(QStringLiteral("--%1 needs a value, not %2").arg(option, value));
            }
        }
    }
    return std::nullopt;
}

// ---- an IMAP destination ---------------------------------------------------------

// The IMAP settings the command line asks for: none without --imap, or a usage error.
std::optional<int> imapSettings(const QCommandLineParser& parser, std::optional<Cellar::ImapSettings>* settings)
{
    const bool wanted = parser.isSet(QStringLiteral("imap"));
    if (!wanted) {
        for (const char* option : {"password-file", "ca-file", "insecure", "timeout", "map-special-use"}) {
            if (parser.optionNames().contains(QLatin1String(option))) {
                return usageError(QStringLiteral("--%1 goes with --imap").arg(QLatin1String(option)));
            }
        }
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("store"))) {
        return usageError(QStringLiteral("give either --store or --imap"));
    }
    QString error;
    std::optional<Cellar::ImapSettings> parsed =
        Cellar::ImapSettings::fromAddress(parser.value(QStringLiteral("imap")), &error);
    if (!parsed) {
        return usageError(QStringLiteral("--imap: %1").arg(error));
    }
    if (parser.isSet(QStringLiteral("password-file"))) {
        if (!Cellar::ImapSettings::readPasswordFile(parser.value(QStringLiteral("password-file")), &parsed->password,
                                                    &error)) {
            return usageError(error);
        }
    } else {
        parsed->password = qgetenv("FERRY_IMAP_PASSWORD");
        if (parsed->password.isEmpty()) {
            return usageError(QStringLiteral("--imap needs the password in $FERRY_IMAP_PASSWORD or a --password-file"));
        }
    }
    parsed->caFile = parser.value(QStringLiteral("ca-file"));
    if (!parsed->caFile.isEmpty() && !QFileInfo(parsed->caFile).isFile()) {
        return usageError(QStringLiteral("no such file: %1").arg(parsed->caFile));
    }
    parsed->insecure = parser.isSet(QStringLiteral("insecure"));
    parsed->mapSpecialUse = parser.optionNames().contains(QStringLiteral("map-special-use"));
    if (parser.isSet(QStringLiteral("timeout"))) {
        bool ok = false;
        const int seconds = parser.value(QStringLiteral("timeout")).toInt(&ok);
        if (!ok || seconds <= 0 || seconds > 3600) {
            return usageError(QStringLiteral("--timeout takes a number of seconds from 1 to 3600"));
        }
        parsed->timeoutSeconds = seconds;
    }
    if (parsed->insecure) {
        std::fprintf(stderr, "ferry: warning: --insecure: the server's certificate is not checked, and without TLS "
                             "the password crosses the network in plain text\n");
    }
    *settings = std::move(parsed);
    return std::nullopt;
}

// ---- import ---------------------------------------------------------------------

struct ImportOptions {
    const FilterEntry* filter = nullptr;
    QStringList sources;
    QString store;
    QString into;
    bool removeDuplicates = false;
    QString layout;
    bool includeImapCache = false;
    bool followLinks = false;
    bool contentDuplicates = false;
    QString report;
    bool dryRun = false;
    bool resume = false;
    bool restart = false;
    bool json = false;
    std::optional<Cellar::ImapSettings> imap;
    QMap<QString, QString> filterOptions;
};

// "--remove-duplicates=content" (or "=message-id"): Qt's parser has no option whose
// value may be left out, so the rule is taken off the argument before it parses.
std::optional<int> takeDuplicateRule(QStringList& args, ImportOptions& options)
{
    const QString prefix = QStringLiteral("--remove-duplicates=");
    for (QString& arg : args) {
        if (!arg.startsWith(prefix)) {
            continue;
        }
        const QString rule = arg.mid(prefix.size());
        if (rule == QLatin1String("content")) {
            options.contentDuplicates = true;
        } else if (rule != QLatin1String("message-id")) {
            return usageError(QStringLiteral("--remove-duplicates takes content or message-id, not '%1'").arg(rule));
        }
        arg = QStringLiteral("--remove-duplicates");
    }
    return std::nullopt;
}

// The command that resumes `run` in the store `store`.
QString resumeCommand(const Ferry::ImportRun::InterruptedRun& run, const QString& store)
{
    QStringList words{QStringLiteral("ferry"), QStringLiteral("import"), run.filterId.isEmpty() ? QStringLiteral("FILTER") : run.filterId};
    for (const QString& source : run.sources) {
        words << Ferry::StoreSession::shellQuoted(source);
    }
    words << (Cellar::ImapSettings::isImapAddress(store) ? QStringLiteral("--imap") : QStringLiteral("--store"))
          << Ferry::StoreSession::shellQuoted(store);
    if (!run.into.isEmpty()) {
        words << QStringLiteral("--into") << Ferry::StoreSession::shellQuoted(run.into);
    }
    if (run.removeDuplicates) {
        words << (run.contentDuplicates ? QStringLiteral("--remove-duplicates=content")
                                        : QStringLiteral("--remove-duplicates"));
    }
    words << QStringLiteral("--resume");
    return words.join(QLatin1Char(' '));
}

// Checks what was parsed against the filters and the file system. A usage error
// or nothing.
std::optional<int> validateImport(const QCommandLineParser& parser, ImportOptions& options)
{
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        return usageError(QStringLiteral("name a filter"));
    }
    options.filter = Ferry::FilterRegistry::find(positional.takeFirst());
    if (!options.filter) {
        return usageError(QStringLiteral("unknown filter '%1' (see 'ferry filters')").arg(parser.positionalArguments().first()));
    }
    const FilterEntry& entry = *options.filter;
    options.store = parser.value(QStringLiteral("store"));
    options.into = parser.value(QStringLiteral("into"));
    options.removeDuplicates = parser.isSet(QStringLiteral("remove-duplicates"));
    options.followLinks = parser.isSet(QStringLiteral("follow-links"));
    options.report = parser.value(QStringLiteral("report"));
    options.dryRun = parser.isSet(QStringLiteral("dry-run"));
    options.resume = parser.isSet(QStringLiteral("resume"));
    options.restart = parser.isSet(QStringLiteral("restart"));
    options.layout = parser.value(QStringLiteral("layout"));
    options.includeImapCache = parser.isSet(QStringLiteral("include-imap-cache"));
    options.json = parser.isSet(QStringLiteral("json"));
    if (options.includeImapCache && !entry.settingsFolder) {
        return usageError(QStringLiteral("filter '%1' keeps no offline copies of IMAP accounts").arg(entry.id));
    }
    if (parser.isSet(QStringLiteral("layout")) && !Ferry::StoreSession::layoutNames().contains(options.layout)) {
        return usageError(QStringLiteral("--layout is one of %1, not %2")
                              .arg(Ferry::StoreSession::layoutNames().join(QStringLiteral(", ")), options.layout));
    }
    if (options.resume && options.restart) {
        return usageError(QStringLiteral("give --resume or --restart, not both"));
    }
    if (options.contentDuplicates && !options.removeDuplicates) {
        options.removeDuplicates = true;
    }
    if (!options.report.isEmpty()) {
        options.report = QFileInfo(options.report).absoluteFilePath();
    }
    if (const std::optional<int> rc = imapSettings(parser, &options.imap)) {
        return rc;
    }

    // Every filter option given must be one of this filter's, with a value it takes.
    const std::unique_ptr<Ferry::Filter> filter = entry.create();
    const auto* configurable = dynamic_cast<const Ferry::FilterOptions*>(filter.get());
    const QList<Ferry::FilterOptions::Option> own =
        configurable ? configurable->options() : QList<Ferry::FilterOptions::Option>();
    for (const FilterOption& o : filterOptions()) {
        if (!parser.isSet(o.option.name)) {
            continue;
        }
        const auto mine = std::find_if(own.cbegin(), own.cend(), [&o](const Ferry::FilterOptions::Option& x) {
            return x.name == o.option.name;
        });
        if (mine == own.cend()) {
            return usageError(QStringLiteral("filter '%1' has no option --%2").arg(entry.id, o.option.name));
        }
        const QString value = parser.value(o.option.name);
        if (!mine->values.contains(value)) {
            return usageError(
                QStringLiteral("--%1 takes %2, not '%3'").arg(o.option.name, mine->values.join(QStringLiteral(" or ")), value));
        }
        options.filterOptions.insert(o.option.name, value);
    }

    if (parser.isSet(QStringLiteral("profile"))) {
        if (!entry.settingsFolder) {
            return usageError(QStringLiteral("filter '%1' has no profiles").arg(entry.id));
        }
        if (positional.size() > 1) {
            return usageError(QStringLiteral("give --profile at most one profile name"));
        }
        QString error;
        const QString dir =
            Ferry::FilterThunderbird::profileDirectory(entry.settingsFolder(), positional.value(0), &error);
        if (dir.isEmpty()) {
            return usageError(error);
        }
        positional = QStringList{dir};
    }
    if (positional.isEmpty()) {
        if (!entry.defaultLocation) {
            return usageError(QStringLiteral("no source given for filter '%1'").arg(entry.id));
        }
        const QString location = entry.defaultLocation();
        if (location.isEmpty()) {
            return refuse(ExitUsage, QStringLiteral("found nothing to import for filter '%1' in %2; name a SOURCE")
                                         .arg(entry.id, entry.defaultSettingsPath()));
        }
        std::fprintf(stderr, "ferry: importing from %s\n", qPrintable(CliSink::terminalText(location)));
        positional = QStringList{location};
    }
    const bool wantDirectory = entry.source == FilterEntry::Source::Directory;
    if (wantDirectory && positional.size() > 1) {
        return usageError(QStringLiteral("filter '%1' imports one directory at a time").arg(entry.id));
    }
    for (const QString& source : std::as_const(positional)) {
        const QFileInfo info(source);
        if (!info.exists()) {
            return usageError(QStringLiteral("no such file or directory: %1").arg(source));
        }
        if (wantDirectory != info.isDir()) {
            return usageError(QStringLiteral("%1 is not a %2").arg(source, wantDirectory ? "directory" : "file"));
        }
        options.sources << info.absoluteFilePath();
    }
    return std::nullopt;
}

void printSummary(const ImportOptions& options, const Ferry::ImportRun::Result& result, const CliSink& sink)
{
    const Ferry::ImportTally& tally = result.tally;
    const Ferry::StoreSession::Totals& totals = result.totals;
    if (options.json) {
        QJsonObject summary;
        summary.insert(QStringLiteral("filter"), options.filter->id);
        summary.insert(QStringLiteral("store"), result.store);
        summary.insert(QStringLiteral("dry_run"), result.dryRun);
        summary.insert(QStringLiteral("found"), tally.imported + tally.duplicates + tally.empty + tally.failed);
        summary.insert(QStringLiteral("imported"), tally.imported);
        summary.insert(QStringLiteral("stored"), totals.stored);
        summary.insert(QStringLiteral("duplicates"), tally.duplicates);
        summary.insert(QStringLiteral("duplicates_checked"), options.removeDuplicates);
        summary.insert(QStringLiteral("empty"), tally.empty);
        summary.insert(QStringLiteral("failed"), tally.failed);
        summary.insert(QStringLiteral("failed_sources"), tally.failedSources);
        summary.insert(QStringLiteral("not_attempted"), tally.notAttempted);
        if (!result.storeFault.isEmpty()) {
            summary.insert(QStringLiteral("store_fault"), result.storeFault);
        }
        summary.insert(QStringLiteral("resumed"), tally.resumed);
        summary.insert(QStringLiteral("bytes"), tally.bytes);
        summary.insert(QStringLiteral("folders"), totals.foldersWritten);
        summary.insert(QStringLiteral("stopped"), result.stopped);
        summary.insert(QStringLiteral("resumable"), result.resumable);
        if (!options.report.isEmpty()) {
            summary.insert(QStringLiteral("report"), options.report);
        }
        if (!result.storeFailure.isEmpty()) {
            summary.insert(QStringLiteral("store_failure"), result.storeFailure);
        }
        summary.insert(QStringLiteral("alerts"), QJsonArray::fromStringList(sink.alerts()));
        summary.insert(QStringLiteral("errors"), QJsonArray::fromStringList(sink.errors()));
        summary.insert(QStringLiteral("how_to_open"), QJsonArray::fromStringList(result.howToOpen));
        printJson(summary);
        return;
    }
    // Duplicates are counted only where they were looked for.
    const QString duplicates = options.removeDuplicates
        ? QStringLiteral("%1 duplicates skipped").arg(tally.duplicates)
        : QStringLiteral("duplicates not checked");
    std::printf(result.dryRun ? "Would import %lld messages into %d folders of %s (%s, %lld failed"
                              : "Imported %lld messages into %d folders of %s (%s, %lld failed",
                static_cast<long long>(tally.imported), totals.foldersWritten,
                qPrintable(CliSink::terminalText(result.store)), qPrintable(duplicates),
                static_cast<long long>(tally.failed));
    if (tally.empty > 0) {
        std::printf(", %lld empty", static_cast<long long>(tally.empty));
    }
    if (tally.failedSources > 0) {
        std::printf(", %lld files or folders not read", static_cast<long long>(tally.failedSources));
    }
    if (!result.storeFault.isEmpty()) {
        std::printf(", %lld not attempted: the store failed", static_cast<long long>(tally.notAttempted));
    }
    if (tally.resumed > 0) {
        std::printf("; %lld of these by the interrupted import", static_cast<long long>(tally.resumed));
    }
    std::printf(").\n");
    for (const QString& line : result.howToOpen) {
        std::printf("%s\n", qPrintable(CliSink::terminalText(line)));
    }
    // Of lines of one kind only the first was shown as it came.
    for (const Ferry::ProblemList::Problem& problem : sink.problems().problems()) {
        if (problem.count > 1) {
            std::fprintf(stderr, "%s (and %lld more like it)\n", qPrintable(CliSink::terminalText(problem.text)),
                         static_cast<long long>(problem.count - 1));
        }
    }
}

// What the run leaves to do: an interrupted import of other sources, or this one.
void printResumeHints(const ImportOptions& options, const Ferry::ImportRun::Result& result)
{
    for (const Ferry::ImportRun::InterruptedRun& other : result.interrupted) {
        std::fprintf(stderr, "ferry: an import into this store was interrupted after %lld messages; to continue it: %s\n",
                     static_cast<long long>(other.messages),
                     qPrintable(CliSink::terminalText(resumeCommand(other, result.store))));
    }
    if (result.resumable) {
        Ferry::ImportRun::InterruptedRun self;
        self.filterId = options.filter->id;
        self.sources = options.sources;
        self.into = options.into;
        self.removeDuplicates = options.removeDuplicates;
        self.contentDuplicates = options.contentDuplicates;
        std::fprintf(stderr, "ferry: the import did not finish; to continue it where it stopped: %s\n",
                     qPrintable(CliSink::terminalText(resumeCommand(self, result.store))));
    }
}

int runImport(const QStringList& args)
{
    // Parse, validate.
    QCommandLineParser parser;
    ImportOptions options;
    QStringList importArgs = args;
    if (const std::optional<int> rc = takeDuplicateRule(importArgs, options)) {
        return *rc;
    }
    if (const std::optional<int> rc = parseCommand(parser, *findCommand(QStringLiteral("import")), importArgs)) {
        return *rc;
    }
    if (const std::optional<int> rc = validateImport(parser, options)) {
        return *rc;
    }

    // From here on a Ctrl-C stops the run, wherever it is.
    Ferry::ImportRun::Options runOptions{options.store, options.sources, options.into, options.removeDuplicates};
    runOptions.followLinks = options.followLinks;
    runOptions.contentDuplicates = options.contentDuplicates;
    runOptions.report = options.report;
    runOptions.dryRun = options.dryRun;
    runOptions.resume = options.resume;
    runOptions.restart = options.restart;
    runOptions.filterId = options.filter->id;
    runOptions.imap = options.imap;
    runOptions.layout = options.layout;
    runOptions.filterOptions = options.filterOptions;
    Ferry::ImportRun run(runOptions);
    auto* sink = new CliSink(options.json, [&run] { return run.progress(); });
    StopSignal stop;
    QObject::connect(&stop, &StopSignal::stopRequested, [&run, sink] {
        run.requestStop();
        sink->addInfoLogEntry(QStringLiteral("Stopping after the current message (Ctrl-C again to quit at once)..."));
    });
    run.setWaitingHandler([&run] {
        std::fprintf(stderr, "ferry: waiting for another import into %s to finish...\n",
                     qPrintable(CliSink::terminalText(run.session().rootPath())));
    });

    std::unique_ptr<Ferry::Filter> filter = options.filter->create();
    if (auto* mozilla = dynamic_cast<Ferry::FilterThunderbird*>(filter.get())) {
        mozilla->setIncludeImapCache(options.includeImapCache);
    }
    Ferry::ImportRun::Result result;
    {
        CliDialogs dialogs(options.sources);
        result = run.run(filter.get(), sink);
    }
    switch (result.failure) {
    case Ferry::ImportRun::Failure::Source:
        return usageError(result.reason + QStringLiteral(" with --store"));
    case Ferry::ImportRun::Failure::Store:
        return refuse(ExitFailed, result.reason);
    case Ferry::ImportRun::Failure::Option:
        return usageError(result.reason);
    case Ferry::ImportRun::Failure::Journal:
        if (!result.interrupted.isEmpty() && !options.resume) {
            const QString command = resumeCommand(result.interrupted.first(), result.store);
            return refuse(ExitFailed, result.reason + QStringLiteral(" To continue it: %1 (or --restart instead of "
                                                                     "--resume to import everything again).")
                                                         .arg(command));
        }
        return refuse(ExitFailed, result.reason);
    case Ferry::ImportRun::Failure::None:
        break;
    }
    sink->finish();

    // Sum up.
    printSummary(options, result, *sink);
    printResumeHints(options, result);
    if (!result.reportError.isEmpty()) {
        std::fprintf(stderr, "ferry: the report is not complete: %s\n", qPrintable(result.reportError));
    }
    if (!result.storeFailure.isEmpty()) {
        std::fprintf(stderr, "ferry: stopped: %s\n", qPrintable(CliSink::terminalText(result.storeFailure)));
    }
    switch (result.status()) {
    case Ferry::ImportRun::Status::Succeeded:
        return 0;
    case Ferry::ImportRun::Status::Stopped:
        return ExitStopped;
    case Ferry::ImportRun::Status::Failed:
        break;
    }
    return ExitFailed;
}

// ---- migrate --------------------------------------------------------------------

int runMigrate(const QStringList& args)
{
    QCommandLineParser parser;
    if (const std::optional<int> rc = parseCommand(parser, *findCommand(QStringLiteral("migrate")), args)) {
        return *rc;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        return usageError(QStringLiteral("name one plan"));
    }
    MigrationOptions options;
    options.program = QCoreApplication::applicationFilePath();
    options.json = parser.isSet(QStringLiteral("json"));
    options.resume = parser.isSet(QStringLiteral("resume"));
    if (parser.isSet(QStringLiteral("jobs"))) {
        bool ok = false;
        options.jobs = parser.value(QStringLiteral("jobs")).toInt(&ok);
        if (!ok || options.jobs < 1 || options.jobs > 256) {
            return usageError(QStringLiteral("--jobs takes a number from 1 to 256"));
        }
    }
    if (parser.isSet(QStringLiteral("shard"))) {
        const QStringList parts = parser.value(QStringLiteral("shard")).split(QLatin1Char('/'));
        bool okK = false;
        bool okM = false;
        options.shard = parts.value(0).toInt(&okK);
        options.shards = parts.value(1).toInt(&okM);
        if (parts.size() != 2 || !okK || !okM || options.shards < 1 || options.shard < 1
            || options.shard > options.shards) {
            return usageError(QStringLiteral("--shard takes K/M with 1 <= K <= M"));
        }
    }
    if (parser.isSet(QStringLiteral("remove-duplicates"))) {
        options.importArguments << QStringLiteral("--remove-duplicates");
    }
    for (const char* option : {"ca-file", "timeout"}) {
        if (parser.isSet(QLatin1String(option))) {
            QString value = parser.value(QLatin1String(option));
            if (QLatin1String(option) == QLatin1String("ca-file")) {
                value = QFileInfo(value).absoluteFilePath();
            }
            options.imapArguments << QStringLiteral("--%1").arg(QLatin1String(option)) << value;
        }
    }
    for (const char* option : {"insecure", "map-special-use"}) {
        if (parser.isSet(QLatin1String(option))) {
            options.imapArguments << QStringLiteral("--%1").arg(QLatin1String(option));
        }
    }
    const QString plan = positional.first();
    options.stateDirectory =
        parser.isSet(QStringLiteral("state")) ? parser.value(QStringLiteral("state")) : plan + QStringLiteral(".state");
    QList<MigrationRow> rows;
    QString error;
    if (!readMigrationPlan(plan, &rows, &error)) {
        return usageError(error);
    }
    return runMigration(rows, options);
}

// ---- detect ---------------------------------------------------------------------

int runDetect(const QStringList& args)
{
    QCommandLineParser parser;
    if (const std::optional<int> rc = parseCommand(parser, *findCommand(QStringLiteral("detect")), args)) {
        return *rc;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return usageError(QStringLiteral("'detect' takes no arguments"));
    }
    const QList<Ferry::FilterRegistry::Detection> found = Ferry::FilterRegistry::detect();
    const QList<Ferry::OtherMailerUtil::FoundMailer> others = Ferry::OtherMailerUtil::foundMailers();

    if (parser.isSet(QStringLiteral("json"))) {
        QJsonArray programs;
        for (const Ferry::FilterRegistry::Detection& d : found) {
            QJsonObject program{{QStringLiteral("filter"), d.entry->id},
                                {QStringLiteral("name"), d.name},
                                {QStringLiteral("folder"), d.folder},
                                {QStringLiteral("default_location"), d.defaultLocation}};
            if (d.entry->settingsFolder) {
                QJsonArray profiles;
                for (const Ferry::FilterRegistry::Profile& p : d.profiles) {
                    profiles.append(QJsonObject{{QStringLiteral("name"), p.name},
                                                {QStringLiteral("directory"), p.directory},
                                                {QStringLiteral("default"), p.isDefault}});
                }
                program.insert(QStringLiteral("profiles"), profiles);
            }
            programs.append(program);
        }
        QJsonArray withoutFilter;
        for (const Ferry::OtherMailerUtil::FoundMailer& m : others) {
            withoutFilter.append(QJsonObject{{QStringLiteral("name"), m.name}, {QStringLiteral("folder"), m.folder}});
        }
        printJson(QJsonObject{
            {QStringLiteral("home"), QDir::homePath()},
            {QStringLiteral("config"), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)},
            {QStringLiteral("programs"), programs},
            {QStringLiteral("without_filter"), withoutFilter}});
        return 0;
    }

    if (found.isEmpty() && others.isEmpty()) {
        std::printf("No mail program found in %s.\n", qPrintable(CliSink::terminalText(QDir::homePath())));
        return 0;
    }
    for (const Ferry::FilterRegistry::Detection& d : found) {
        std::printf("%-12s %-14s %s\n", qPrintable(d.entry->id), qPrintable(CliSink::terminalText(d.name)),
                    qPrintable(CliSink::terminalText(d.folder)));
        for (const Ferry::FilterRegistry::Profile& p : d.profiles) {
            std::printf("%-12s   profile %s%s: %s\n", "", qPrintable(CliSink::terminalText(p.name)),
                        p.isDefault ? " (default)" : "", qPrintable(CliSink::terminalText(p.directory)));
        }
    }
    for (const Ferry::OtherMailerUtil::FoundMailer& m : others) {
        std::printf("%-12s %-14s %s\n", "(no filter)", qPrintable(CliSink::terminalText(m.name)),
                    qPrintable(CliSink::terminalText(m.folder)));
    }
    return 0;
}

// ---- filters, folders, help -----------------------------------------------------

int runFilters(const QStringList& args)
{
    QCommandLineParser parser;
    if (const std::optional<int> rc = parseCommand(parser, *findCommand(QStringLiteral("filters")), args)) {
        return *rc;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return usageError(QStringLiteral("'filters' takes no arguments"));
    }
    for (const FilterEntry& e : Ferry::FilterRegistry::entries()) {
        const std::unique_ptr<Ferry::Filter> filter = e.create();
        std::printf("%-12s %s\n", qPrintable(e.id), qPrintable(CliSink::plainText(filter->name())));
        std::printf("%-12s %s\n\n", "", qPrintable(CliSink::plainText(filter->info())));
    }
    return 0;
}

int runFolders(const QStringList& args)
{
    QCommandLineParser parser;
    if (const std::optional<int> rc = parseCommand(parser, *findCommand(QStringLiteral("folders")), args)) {
        return *rc;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return usageError(QStringLiteral("unknown argument %1").arg(parser.positionalArguments().first()));
    }
    std::optional<Cellar::ImapSettings> imap;
    if (const std::optional<int> rc = imapSettings(parser, &imap)) {
        return *rc;
    }
    const QString storeArg = parser.value(QStringLiteral("store"));
    std::unique_ptr<Ferry::StoreSession> session =
        imap ? std::make_unique<Ferry::StoreSession>(*imap)
             : std::make_unique<Ferry::StoreSession>(storeArg.isEmpty() ? Ferry::StoreSession::defaultStorePath()
                                                                        : storeArg);
    Ferry::StoreSession& store = *session;
    if (!imap && !QFileInfo(store.rootPath()).isDir()) {
        return usageError(QStringLiteral("no store at %1").arg(store.rootPath()));
    }
    QString error;
    if (!store.open(&error)) {
        return refuse(ExitFailed, error);
    }
    std::printf("%s\n", qPrintable(CliSink::terminalText(store.rootPath())));
    QList<Ferry::StoreSession::FolderEntry> folders;
    const bool listed = store.listFolders(&folders, &error, imap ? imap->folder : QString());
    for (const Ferry::StoreSession::FolderEntry& f : std::as_const(folders)) {
        std::printf("%*s%s (%d)\n", (f.depth + 1) * 2, "", qPrintable(CliSink::nameText(f.name)), f.messages);
    }
    return listed ? 0 : refuse(ExitFailed, error);
}

int runHelp(const QStringList& args)
{
    QCommandLineParser parser;
    if (const std::optional<int> rc = parseCommand(parser, *findCommand(QStringLiteral("help")), args)) {
        return *rc;
    }
    const QStringList names = parser.positionalArguments();
    if (names.isEmpty()) {
        printOverview(stdout);
        return 0;
    }
    const Command* command = findCommand(names.first());
    if (!command) {
        return usageError(QStringLiteral("unknown command '%1'").arg(names.first()));
    }
    std::fputs(qPrintable(commandHelp(*command)), stdout);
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

int run(const QStringList& args)
{
    const QString command = args.value(0);
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("import")) {
        return runImport(rest);
    }
    if (command == QLatin1String("migrate")) {
        return runMigrate(rest);
    }
    if (command == QLatin1String("detect")) {
        return runDetect(rest);
    }
    if (command == QLatin1String("filters")) {
        return runFilters(rest);
    }
    if (command == QLatin1String("folders")) {
        return runFolders(rest);
    }
    if (command == QLatin1String("help") || command == QLatin1String("--help") || command == QLatin1String("-h")) {
        return runHelp(rest);
    }
    if (command == QLatin1String("--version") || command == QLatin1String("-v")) {
        std::printf("ferry %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    printOverview(stderr);
    return command.isEmpty() ? ExitUsage : usageError(QStringLiteral("unknown command '%1'").arg(command));
}

} // namespace

int main(int argc, char** argv)
{
    // A file size limit then fails the write that passes it, which is reported,
    // instead of killing the process half way through a message.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ferry"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FERRY_VERSION));
    const QStringList args = app.arguments().mid(1);
    g_json = args.contains(QStringLiteral("--json"));
    return checkedExit(run(args));
}
