// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// ferry: imports mail from other programs' stores into a maildir store.
//
// Each command is parsed, checked, run and summed up, in that order; the libraries
// do the work (the filters and the import run over the store), this file gives them
// the command line's answers and prints what they did. See `ferry help` and the
// manual page.
//
// Exit status: 0 when nothing failed, 1 when a message or a source file failed (a
// source missing or unreadable included) or an alert was raised, 2 for a usage error,
// 130 when stopped with Ctrl-C (or SIGTERM, SIGHUP).
//
// Every message of the command line itself has one style: lower case, no full stop,
// options with their dashes. With --json every command prints one object on standard
// output, {"version": 1, "command": ...}; an error carries a stable "code" (see
// jsonHelp below, and the README).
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

#include <tarni18n.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>

#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <optional>

namespace {

using FilterEntry = Ferry::FilterRegistry::Entry;

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
// By shell convention a process ended by a signal has the status 128 plus the signal's number;
// SIGINT is 2, hence 130.
constexpr int ExitStopped = 130;

// The version of the JSON objects' shape: it grows only by new keys; a key that
// changes its meaning or goes away makes it 2.
constexpr int JsonVersion = 1;

// Whether the command line asked for JSON: then even a run that cannot start ends
// with one object on standard output, so that a script always has something to read.
bool g_json = false;
// The command being run, as the JSON objects name it.
QString g_command;

// Takes the object by value, so the two common keys are added to a copy and replace any the caller
// set under those names. The text may stay in the buffer of standard output until checkedExit
// flushes it and tests for an error.
void printJson(QJsonObject object)
{
    object.insert(QStringLiteral("version"), JsonVersion);
    object.insert(QStringLiteral("command"), g_command);
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Indented).constData(), stdout);
}

// Whether the messages are in English (untranslated): only there does a sentence's
// first word lose its capital; in German a noun keeps it.
bool messagesInEnglish()
{
    const QByteArray language = qgetenv("LANGUAGE");
    // With a null locale setlocale only reports the current setting and changes nothing. It is
    // consulted when LANGUAGE is unset or empty; otherwise LANGUAGE decides, and a list such as
    // "en_GB:de" counts as English by its first entry.
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    const QByteArray locale = language.isEmpty() ? QByteArray(messages ? messages : "C") : language;
    return locale == "C" || locale == "POSIX" || locale.startsWith("C.") || locale.startsWith("en");
}

// The libraries' reasons are sentences ("Cannot open the store: ..."); a message of
// the command line starts in lower case and ends without a full stop. A first word in
// capitals (IMAP, OE) keeps them.
QString messageStyle(const QString& text)
{
    // Worked out on the first call and kept, so a later change of the locale or of LANGUAGE has no
    // effect on the style.
    static const bool english = messagesInEnglish();
    QString styled = text.trimmed();
    // "Done.." loses both stops, while "Waiting..." is left as it is, because the three dots are
    // part of the wording.
    while (styled.endsWith(QLatin1Char('.')) && !styled.endsWith(QLatin1String("..."))) {
        styled.chop(1);
    }
    // "Cannot open" becomes "cannot open", and "IMAP" stays because its second letter is a capital
    // too. The size test comes first so that at(1) is never asked of an empty or one-letter text.
    if (english && styled.size() > 1 && styled.at(0).isUpper() && !styled.at(1).isUpper()) {
        styled[0] = styled.at(0).toLower();
    }
    return styled;
}

// The reason a command could not run, on standard error, and for --json as an object
// with its stable `code` (a word a script may test; never translated).
int refuse(int rc, const char* code, const QString& message)
{
    // Both outputs use the same styled text, but only the one for standard error has its control
    // characters replaced; in JSON they are escaped by the writer. The status is handed back so
    // that a caller can end with "return refuse(...)".
    const QString text = messageStyle(message);
    std::fprintf(stderr, "ferry: %s\n", qPrintable(CliSink::terminalText(text)));
    if (g_json) {
        printJson(QJsonObject{{QStringLiteral("error"), text},
                              {QStringLiteral("code"), QLatin1String(code)},
                              {QStringLiteral("exit"), rc}});
    }
    return rc;
}

// A usage error, with one hint in parentheses: where to read more, or the nearest
// name that was meant.
int usageError(const QString& message, const char* code = "usage", const QString& hint = QString())
{
    // The message is styled here, before the hint is added: once it is followed by a closing
    // parenthesis, refuse no longer sees its full stop. Styling the joined text again does no
    // harm.
    return refuse(ExitUsage, code,
                  i18nc("a usage error and a hint", "%1 (%2)", messageStyle(message),
                        hint.isEmpty() ? i18n("see 'ferry help'") : hint));
}

// The number of single-character edits between `a` and `b`.
int editDistance(const QString& a, const QString& b)
{
    // The table of edit distances is kept as one row. Before the loop row[j] is the cost of making
    // the first j characters of `b` from nothing, which is j insertions; after pass i it is the
    // cost of making them from the first i characters of `a`.
    QList<int> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) {
        row[j] = int(j);
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            // The three choices are dropping a character of `a`, adding one of `b`, and replacing
            // or keeping one. At this point row[j] is still the value of the previous pass, row[j
            // - 1] is already the new one, and `diagonal` saves the previous row[j - 1] that was
            // overwritten. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the distance
            // is 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Of `names`, the one `typed` most likely meant: the nearest by edits, where it is
// near enough (a third of its length, at least one edit), or the only one it begins.
QString nearestName(const QString& typed, const QStringList& names)
{
    QString best;
    // One more than the allowed number of edits, because the test below is a strict "less than".
    // "improt" has six letters, so two edits are allowed and the limit starts at 3; "import" is
    // two edits away and is accepted.
    int bestDistance = std::max<int>(1, int(typed.size()) / 3) + 1;
    for (const QString& name : names) {
        const int distance = editDistance(typed.toLower(), name.toLower());
        // Being strict, the test lets the earlier name in the list win a tie.
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    // Catches abbreviations that are too many edits away: "det" begins only "detect", so that is
    // suggested, while "f" begins both "filters" and "folders" and gives nothing. An empty text is
    // kept out because it begins every name.
    if (best.isEmpty() && !typed.isEmpty()) {
        // The typed text is escaped, so that a dot or a bracket in it is matched as itself and not
        // as a pattern.
        const QStringList starting = names.filter(QRegularExpression(
            QStringLiteral("^") + QRegularExpression::escape(typed), QRegularExpression::CaseInsensitiveOption));
        if (starting.size() == 1) {
            best = starting.first();
        }
    }
    return best;
}

// The hint of an unknown name: the nearest one, else where the names are listed.
QString nearestHint(const QString& typed, const QStringList& names, const QString& listedBy)
{
    const QString nearest = nearestName(typed, names);
    return nearest.isEmpty() ? i18n("see '%1'", listedBy) : i18n("did you mean '%1'?", nearest);
}

// ---- The commands and their options -------------------------------------------

struct Command {
    // Compared with what the user typed and written to the JSON output, so it is never translated.
    // setUpParser picks a command's options by this name as well.
    const char* name;
    // Both in the user's language: the synopsis's words in lower case are translated,
    // the command, its options and the placeholders in capitals stay as typed.
    QString (*synopsis)();
    QString (*description)();
};

// The texts are functions and not strings because this table is set up before main runs, when no
// translation is loaded yet. Calling them later gives the text in the user's language.
const Command Commands[] = {
    {"import", [] { return i18nc("the synopsis of ferry import", "import FILTER [SOURCE...] [options]"); },
     [] {
         return i18n("Imports the mail of SOURCE (files or a directory, as the filter takes them) into the store; "
                     "without SOURCE, from where 'ferry detect' finds the program's mail.");
     }},
    {"migrate", [] { return QStringLiteral("migrate PLAN [--jobs N] [--shard K/M] [--resume]"); },
     [] {
         return i18n("Runs the imports of a plan, one row per mailbox, each by an import of its own, N at once.");
     }},
    {"detect", [] { return QStringLiteral("detect [--json]"); },
     [] { return i18n("Lists the mail programs found for the current user, with the filter for each."); }},
    {"filters", [] { return QStringLiteral("filters [--json]"); },
     [] { return i18n("Lists the filters by id, with what each imports."); }},
    {"folders", [] { return QStringLiteral("folders [--store DIR | --imap URL] [--json]"); },
     [] { return i18n("Shows the folder tree of the store, or of an IMAP server, with the number of messages."); }},
    {"help", [] { return QStringLiteral("help [COMMAND|json] [--json]"); },
     [] {
         return i18n("Shows how to use ferry, or one command; 'help json' describes the JSON output.");
     }},
};

QStringList commandNames()
{
    QStringList names;
    for (const Command& c : Commands) {
        names << QString::fromLatin1(c.name);
    }
    return names;
}

// Matches the exact name, case included, and returns null for an unknown or empty one. The run
// functions dereference the result for their own literal name without a test, so renaming a
// command in the table means changing that literal too.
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
        // A filter is created just to be asked for its options, and is gone at the end of the
        // pass; the options are copied out before that.
        const std::unique_ptr<Ferry::Filter> filter = e.create();
        // Filters without options of their own do not implement FilterOptions; the cast then gives
        // null and they are passed over.
        if (const auto* configurable = dynamic_cast<const Ferry::FilterOptions*>(filter.get())) {
            for (const Ferry::FilterOptions::Option& o : configurable->options()) {
                // Qt's parser refuses a second option of the same name, so one entry per name is
                // kept. It carries the description and values of the first filter that has it;
                // validateImport checks a given value against the chosen filter's own list
                // instead.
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
                              i18n("The store to use (default: $FERRY_STORE, else "
                                   "$XDG_DATA_HOME/ferry/mail)."),
                              QStringLiteral("DIR"));
}

QCommandLineOption removeDuplicatesOption()
{
    // Declared without a value name, which makes it a plain flag for Qt. For `import`,
    // takeOptionalValues strips a "=content" before the parser sees it.
    return QCommandLineOption(QStringLiteral("remove-duplicates"),
                              i18n("Skip messages whose Message-ID the target folder holds already; with "
                                   "=content, messages of the same bytes as one it holds."));
}

QCommandLineOption mapSpecialUseOption()
{
    return QCommandLineOption(QStringLiteral("map-special-use"),
                              i18n("Into an IMAP server: put folders named Sent, Drafts, Trash or Junk "
                                   "into the server's folders of that use."));
}

// How to reach an IMAP server, on every command that may: `import`, `folders`, `migrate`.
template <typename Add>
void addServerOptions(const Add& addOption)
{
    // Takes the adding function as a parameter and not the parser, so that the names also reach
    // the list that setUpParser collects for its hints.
    addOption(QCommandLineOption(QStringLiteral("ca-file"),
                                        i18n("Trust the certificate authorities in FILE (PEM) instead of "
                                             "the system's."),
                                        QStringLiteral("FILE")));
    addOption(QCommandLineOption(QStringLiteral("insecure"),
                                        i18n("Log in even without TLS, and take any certificate.")));
    addOption(QCommandLineOption(QStringLiteral("timeout"),
                                        i18n("Wait at most SECONDS for the server's answer to a command "
                                             "(default 60)."),
                                        QStringLiteral("SECONDS")));
}

// The options of an IMAP destination, on `import` and `folders`.
template <typename Add>
void addImapOptions(const Add& addOption)
{
    addOption(QCommandLineOption(QStringLiteral("imap"),
                                        i18n("An IMAP server instead of the store: "
                                             "imap[s]://USER@HOST[:PORT][/FOLDER]. The password comes from "
                                             "$FERRY_IMAP_PASSWORD or --password-file."),
                                        QStringLiteral("URL")));
    addOption(QCommandLineOption(QStringLiteral("password-file"),
                                        i18n("Read the IMAP password from the first line of FILE."),
                                        QStringLiteral("FILE")));
    addServerOptions(addOption);
}

// The parser of one command, with every option it takes described. Qt's parser gives
// --opt=value and --opt value alike and a help text; the commands and the rule that
// a value never is the next option are ours (see optionValue).
void setUpParser(QCommandLineParser& parser, const Command& command, QStringList* optionNames = nullptr)
{
    // Every option's names with their dashes, for the hint of an unknown one.
    const auto addOption = [&parser, optionNames](const QCommandLineOption& option) {
        // The single way in which setUpParser adds options. One added to the parser directly would
        // still work, but would be missing from the hints for mistyped options and from the option
        // list of 'ferry help --json'.
        parser.addOption(option);
        // commandHelp needs no names and passes no list.
        if (optionNames) {
            for (const QString& name : option.names()) {
                *optionNames << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
            }
        }
    };
    parser.setApplicationDescription(command.description());
    // An option after the positional arguments still counts as an option, as the synopsis "import
    // FILTER [SOURCE...] [options]" promises: in "import mbox a --json" the last word is not a
    // source.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // Not addHelpOption(): its --help-all would offer Qt's own options, which ferry
    // does not take.
    addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        i18n("Shows this help.")));
    const QString name = QString::fromLatin1(command.name);
    if (name == QLatin1String("import")) {
        parser.addPositionalArgument(QStringLiteral("FILTER"), i18n("The filter id (see 'ferry filters')."));
        parser.addPositionalArgument(QStringLiteral("SOURCE"),
                                     i18n("Files or a directory to import; with --profile, the profile "
                                          "name."),
                                     QStringLiteral("[SOURCE...]"));
        addOption(storeOption());
        addOption(QCommandLineOption(QStringLiteral("into"),
                                            i18n("Import below this folder of the store (a/b), made where "
                                                 "missing."),
                                            QStringLiteral("FOLDER")));
        addOption(removeDuplicatesOption());
        addOption(QCommandLineOption(QStringLiteral("report"),
                                            i18n("Write a record of every message to FILE (JSON Lines; CSV "
                                                 "when FILE ends in .csv)."),
                                            QStringLiteral("FILE")));
        addOption(QCommandLineOption(QStringLiteral("dry-run"),
                                            i18n("Show what the import would do, writing nothing to the "
                                                 "store.")));
        addOption(QCommandLineOption(QStringLiteral("resume"),
                                            i18n("Continue the interrupted import of the same sources where "
                                                 "it stopped.")));
        addOption(QCommandLineOption(QStringLiteral("restart"),
                                            i18n("Start an interrupted import of the same sources over from "
                                                 "the beginning.")));
        addOption(QCommandLineOption(QStringLiteral("follow-links"),
                                            i18n("Follow symbolic links of a source directory that lead "
                                                 "out of it (by default they are named and skipped).")));
        addOption(QCommandLineOption(QStringLiteral("profile"),
                                            i18n("Import a profile of the mail program (Thunderbird, "
                                                 "Icedove, SeaMonkey): the only one, or the one named as "
                                                 "SOURCE.")));
        addOption(QCommandLineOption(QStringLiteral("include-imap-cache"),
                                            i18n("For the Thunderbird family: also import the offline "
                                                 "copies of IMAP accounts (the profile's ImapMail), whose "
                                                 "mail the server keeps.")));
        addOption(QCommandLineOption(QStringLiteral("layout"),
                                            i18n("How a new store lays out its folders: %1 (the default; "
                                                 "an existing store keeps its own).",
                                                Ferry::StoreSession::layoutNames().join(QStringLiteral(", "))),
                                            QStringLiteral("LAYOUT")));
        addOption(QCommandLineOption(QStringLiteral("json"),
                                            i18n("Print one JSON summary on standard output; log lines go "
                                                 "to standard error.")));
        // The parser is built before the filter is known, as FILTER is itself one of the arguments
        // to be parsed. So the options of every filter are accepted here, and validateImport turns
        // down those that the chosen one does not have.
        for (const FilterOption& o : filterOptions()) {
            // The filter's description is a sentence; its values follow it before the full stop.
            QString description = o.option.description;
            // The stop is cut because the values are appended in parentheses and the translated
            // pattern ends the sentence itself: "Does this." becomes "Does this (a|b)."
            if (description.endsWith(QLatin1Char('.'))) {
                description.chop(1);
            }
            addOption(QCommandLineOption(
                o.option.name,
                i18nc("the description of a filter's own option: the filter, what the option does, its values",
                      "Filter '%1': %2 (%3).", o.filterId, description, o.option.values.join(QLatin1Char('|'))),
                o.option.values.join(QLatin1Char('|')).toUpper()));
        }
        addImapOptions(addOption);
        addOption(mapSpecialUseOption());
    } else if (name == QLatin1String("migrate")) {
        parser.addPositionalArgument(QStringLiteral("PLAN"),
                                     i18n("The plan: CSV with a first line naming the columns, or JSON Lines; "
                                          "columns filter, source, destination (a store directory or an "
                                          "IMAP address), password_file, into."));
        addOption(QCommandLineOption(QStringLiteral("jobs"),
                                            i18n("Run N rows at once (default 1)."), QStringLiteral("N")));
        addOption(QCommandLineOption(QStringLiteral("shard"),
                                            i18n("Run only shard K of M: the rows K, K+M, K+2M... "
                                                 "counted from 1 (for spreading a plan over machines)."),
                                            QStringLiteral("K/M")));
        addOption(QCommandLineOption(QStringLiteral("resume"),
                                            i18n("Run only the rows that did not finish well before.")));
        addOption(QCommandLineOption(QStringLiteral("state"),
                                            i18n("Keep each row's outcome and log in DIR (default: "
                                                 "PLAN.state)."),
                                            QStringLiteral("DIR")));
        addOption(removeDuplicatesOption());
        addOption(QCommandLineOption(QStringLiteral("json"),
                                            i18n("Print every row's outcome and the total as one JSON "
                                                 "object.")));
        // Given to the rows into a server.
        addServerOptions(addOption);
        addOption(mapSpecialUseOption());
    } else if (name == QLatin1String("detect")) {
        addOption(QCommandLineOption(QStringLiteral("json"),
                                            i18n("Print what was found as one JSON object.")));
    } else if (name == QLatin1String("filters")) {
        addOption(QCommandLineOption(QStringLiteral("json"),
                                            i18n("Print the filters as one JSON object.")));
    } else if (name == QLatin1String("folders")) {
        addOption(storeOption());
        addImapOptions(addOption);
        addOption(QCommandLineOption(QStringLiteral("json"),
                                            i18n("Print the folder tree as one JSON object.")));
    } else if (name == QLatin1String("help")) {
        parser.addPositionalArgument(QStringLiteral("COMMAND"),
                                     i18n("The command to describe, or 'json' for the JSON output."),
                                     QStringLiteral("[COMMAND]"));
        addOption(QCommandLineOption(QStringLiteral("json"),
                                            i18n("Print the commands and their options as one JSON object.")));
    }
}

QString commandHelp(const Command& command)
{
    QCommandLineParser parser;
    setUpParser(parser, command);
    QString text = parser.helpText();
    // Qt names the program alone; the command belongs in the first line.
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    // Replaces everything before the first line break, that is Qt's own usage line, and leaves the
    // break and the rest of the help text.
    text.replace(0, end, i18nc("the first line of a command's help", "Usage: ferry %1", command.synopsis()));
    return text;
}

// The stream is the caller's choice: standard output when help was asked for, standard error when
// the command is missing, where standard output may have to carry a JSON object.
void printOverview(FILE* stream)
{
    std::fprintf(stream, "%s\n\n%s\n", qPrintable(i18n("Usage: ferry COMMAND [options]")),
                 qPrintable(i18nc("the heading of the list of commands", "Commands:")));
    for (const Command& c : Commands) {
        // Padded by characters, not bytes: a translated synopsis may hold umlauts.
        std::fprintf(stream, "  %s %s\n", qPrintable(c.synopsis().leftJustified(40)), qPrintable(c.description()));
    }
    std::fprintf(stream, "\n%s\n  -h, --help     %s\n  -v, --version  %s\n",
                 qPrintable(i18nc("the heading of the list of options", "Options:")),
                 qPrintable(i18n("Show help; 'ferry help COMMAND' or 'ferry COMMAND --help' for one command.")),
                 qPrintable(i18n("Show the version.")));
}

// Parses `args` for `command`. A usage error (with its exit status) or nothing.
std::optional<int> parseCommand(QCommandLineParser& parser, const Command& command, const QStringList& args)
{
    // The result has three cases: empty means carry on, 0 means help was printed and the command
    // is done, and 2 is a usage error already reported. Callers must test whether there is a
    // value, not the value itself, or the 0 after --help would be taken for "carry on".
    QStringList known;
    setUpParser(parser, command, &known);
    // parse() skips the first entry as the program's name, so one is put in front. Unlike
    // process(), it returns on an error instead of ending the program, which leaves the message
    // and the JSON object to usageError.
    if (!parser.parse(QStringList{QStringLiteral("ferry")} + args)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            // Qt reports unknown names without their dashes. They are put back because the known
            // names carry them, so that both sides are compared alike: "--jsn" is one edit from
            // "--json".
            const QString typed = (unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"))
                + unknown.first();
            const QString nearest = nearestName(typed, known);
            return usageError(i18n("unknown option %1", typed), "usage",
                              nearest.isEmpty() ? i18n("see 'ferry help %1'", QString::fromLatin1(command.name))
                                                : i18n("did you mean '%1'?", nearest));
        }
        // The errors that are left concern known options, such as one whose value is missing at
        // the end of the line.
        return usageError(parser.errorText());
    }
    // Looked at before anything is required of the arguments, so that "ferry import --help" works
    // without a filter.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(commandHelp(command)), stdout);
        return 0;
    }
    // An option's value is never the next option: "--store --json" is a mistake, not
    // a store named "--json".
    for (const QString& option : parser.optionNames()) {
        const QStringList values = parser.values(option);
        for (const QString& value : values) {
            // Qt takes the next word as the value whatever it looks like. Any value with a leading
            // dash is refused, so "--timeout -5" already ends here; a file whose name starts with
            // a dash can be written as "./-name".
            if (value.startsWith(QLatin1Char('-'))) {
                return usageError(i18n("--%1 needs a value, not %2", option, value));
            }
        }
    }
    return std::nullopt;
}

// ---- an IMAP destination ---------------------------------------------------------

// The IMAP settings the command line asks for: none without --imap, or a usage error.
std::optional<int> imapSettings(const QCommandLineParser& parser, std::optional<Cellar::ImapSettings>* settings)
{
    // Returns nothing and leaves *settings untouched when no server was asked for; callers then
    // use the local store. A value in *settings therefore means "server" in the rest of the
    // program.
    const bool wanted = parser.isSet(QStringLiteral("imap"));
    if (!wanted) {
        for (const char* option : {"password-file", "ca-file", "insecure", "timeout", "map-special-use"}) {
            // Looks through the options actually given instead of calling isSet(), because
            // `folders` does not declare --map-special-use and Qt prints a warning when asked
            // about an undeclared option.
            if (parser.optionNames().contains(QLatin1String(option))) {
                return usageError(i18n("--%1 goes with --imap", QLatin1String(option)));
            }
        }
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("store"))) {
        return usageError(i18n("give either --store or --imap"));
    }
    QString error;
    std::optional<Cellar::ImapSettings> parsed =
        Cellar::ImapSettings::fromAddress(parser.value(QStringLiteral("imap")), &error);
    if (!parsed) {
        return usageError(i18nc("an IMAP address that cannot be used, and why", "--imap: %1", error));
    }
    // A password file wins over the environment variable, which is not read at all in that case.
    // There is no option for the password itself, since a command line can be seen in the process
    // list.
    if (parser.isSet(QStringLiteral("password-file"))) {
        if (!Cellar::ImapSettings::readPasswordFile(parser.value(QStringLiteral("password-file")), &parsed->password,
                                                    &error)) {
            return usageError(error);
        }
    } else {
        parsed->password = qgetenv("FERRY_IMAP_PASSWORD");
        // A variable that is unset and one that is set but empty look the same here, and both are
        // refused before any connection is tried.
        if (parsed->password.isEmpty()) {
            return usageError(i18n("--imap needs the password in $FERRY_IMAP_PASSWORD or a --password-file"));
        }
    }
    parsed->caFile = parser.value(QStringLiteral("ca-file"));
    // Tested now so that a mistyped path is a usage error, not a failed connection later. An empty
    // path means the option was not given.
    if (!parsed->caFile.isEmpty() && !QFileInfo(parsed->caFile).isFile()) {
        return usageError(i18n("no such file: %1", parsed->caFile));
    }
    parsed->insecure = parser.isSet(QStringLiteral("insecure"));
    parsed->mapSpecialUse = parser.optionNames().contains(QStringLiteral("map-special-use"));
    if (parser.isSet(QStringLiteral("timeout"))) {
        bool ok = false;
        const int seconds = parser.value(QStringLiteral("timeout")).toInt(&ok);
        // toInt gives 0 and ok = false for text that is no number. 1 and 3600 are both allowed;
        // without the option the value that ImapSettings starts with is kept.
        if (!ok || seconds <= 0 || seconds > 3600) {
            return usageError(i18n("--timeout takes a number of seconds from 1 to 3600"));
        }
        parsed->timeoutSeconds = seconds;
    }
    if (parsed->insecure) {
        // On standard error, so that the JSON object stays alone on standard output.
        std::fprintf(stderr, "ferry: %s\n",
                     qPrintable(i18n("warning: --insecure: the server's certificate is not checked, and without TLS "
                                     "the password crosses the network in plain text")));
    }
    *settings = std::move(parsed);
    // An empty result stands for success here too, as in parseCommand; *settings was filled just
    // before.
    return std::nullopt;
}

// ---- import ---------------------------------------------------------------------

struct ImportOptions {
    // Points into the filter registry and is not owned. It is null until validateImport has found
    // the filter, and set whenever that function succeeds.
    const FilterEntry* filter = nullptr;
    // Absolute paths once validateImport is done, with /dev/stdin standing for "-".
    QStringList sources;
    // Empty when --store was not given.
    QString store;
    QString into;
    bool removeDuplicates = false;
    QString layout;
    bool includeImapCache = false;
    bool followLinks = false;
    // Narrows removeDuplicates to messages of the same bytes. After validation it is never true
    // while removeDuplicates is false.
    bool contentDuplicates = false;
    QString report;
    bool dryRun = false;
    bool resume = false;
    bool restart = false;
    bool json = false;
    // Has a value exactly when --imap was given and its settings were accepted.
    std::optional<Cellar::ImapSettings> imap;
    // Option name to value, holding only options that the chosen filter has, each with a value
    // from that filter's list.
    QMap<QString, QString> filterOptions;
    // --profile=NAME: the name given with the option rather than as SOURCE.
    QString profileName;
};

// "--remove-duplicates=content" (or "=message-id") and "--profile=NAME": Qt's parser
// has no option whose value may be left out, so these values are taken off the
// arguments before it parses. Everything after "--" is a source, left alone.
std::optional<int> takeOptionalValues(QStringList& args, ImportOptions& options)
{
    const QString duplicates = QStringLiteral("--remove-duplicates=");
    const QString profile = QStringLiteral("--profile=");
    // By reference, because the words are rewritten in place: "--remove-duplicates=content"
    // becomes the bare flag and the rule moves into `options`. Their number and order stay the
    // same.
    for (QString& arg : args) {
        if (arg == QLatin1String("--")) {
            break;
        }
        if (arg.startsWith(duplicates)) {
            const QString rule = arg.mid(duplicates.size());
            if (rule == QLatin1String("content")) {
                options.contentDuplicates = true;
            } else if (rule != QLatin1String("message-id")) {
                // "message-id" is the rule of the bare flag, so it is accepted with nothing to
                // record; any other word, an empty one included, is an error.
                return usageError(i18n("--remove-duplicates takes content or message-id, not '%1'", rule));
            }
            arg = QStringLiteral("--remove-duplicates");
        } else if (arg.startsWith(profile)) {
            options.profileName = arg.mid(profile.size());
            // Without this test "--profile=" would silently mean the same as "--profile", which
            // picks the only profile there is.
            if (options.profileName.isEmpty()) {
                return usageError(i18n("--profile= needs a profile name"));
            }
            arg = QStringLiteral("--profile");
        }
    }
    return std::nullopt;
}

// The command that resumes `run` in the store `store`.
QString resumeCommand(const Ferry::ImportRun::InterruptedRun& run, const QString& store)
{
    // A run that does not know its filter gets the word FILTER, which the user has to replace.
    QStringList words{QStringLiteral("ferry"), QStringLiteral("import"), run.filterId.isEmpty() ? QStringLiteral("FILTER") : run.filterId};
    for (const QString& source : run.sources) {
        // Sources, store and folder are quoted so that the line can be pasted into a shell even
        // when a path holds spaces.
        words << Ferry::StoreSession::shellQuoted(source);
    }
    // `store` may be a directory or a server's address, and its form decides which option names
    // it. A run of filter mbox on /a into /s reads "ferry import mbox /a --store /s --resume",
    // apart from any quoting.
    words << (Cellar::ImapSettings::isImapAddress(store) ? QStringLiteral("--imap") : QStringLiteral("--store"))
          << Ferry::StoreSession::shellQuoted(store);
    if (!run.into.isEmpty()) {
        words << QStringLiteral("--into") << Ferry::StoreSession::shellQuoted(run.into);
    }
    if (run.removeDuplicates) {
        // The rule for duplicates is repeated in the form that takeOptionalValues understands.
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
        return usageError(i18n("name a filter"), "usage", i18n("see 'ferry filters'"));
    }
    // Takes the filter off the list, so that from here on `positional` holds the sources alone, or
    // the profile name with --profile.
    options.filter = Ferry::FilterRegistry::find(positional.takeFirst());
    if (!options.filter) {
        QStringList ids;
        for (const FilterEntry& e : Ferry::FilterRegistry::entries()) {
            ids << e.id;
        }
        // Read from the parser again, because takeFirst() has already removed it from
        // `positional`.
        const QString typed = parser.positionalArguments().first();
        return usageError(i18n("unknown filter '%1'", typed), "unknown-filter",
                          nearestHint(typed, ids, QStringLiteral("ferry filters")));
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
    // A settings folder marks the filters that work with a mail program's profiles; the same test
    // guards --profile below.
    if (options.includeImapCache && !entry.settingsFolder) {
        return usageError(i18n("filter '%1' keeps no offline copies of IMAP accounts", entry.id));
    }
    // Asks whether the option was given, not whether its value is empty, so that "--layout=" is
    // refused too instead of passing for the default.
    if (parser.isSet(QStringLiteral("layout")) && !Ferry::StoreSession::layoutNames().contains(options.layout)) {
        return usageError(i18n("--layout is one of %1, not %2",
                               Ferry::StoreSession::layoutNames().join(QStringLiteral(", ")), options.layout));
    }
    if (options.resume && options.restart) {
        return usageError(i18n("give --resume or --restart, not both"));
    }
    if (options.contentDuplicates && !options.removeDuplicates) {
        // Keeps the rule that comparing by content implies removing duplicates. printSummary and
        // resumeCommand look at removeDuplicates first and would otherwise say that nothing was
        // checked.
        options.removeDuplicates = true;
    }
    if (!options.report.isEmpty()) {
        // Made absolute so that the path shown in the summary does not depend on the directory the
        // command was started in.
        options.report = QFileInfo(options.report).absoluteFilePath();
    }
    if (const std::optional<int> rc = imapSettings(parser, &options.imap)) {
        return rc;
    }

    // Every filter option given must be one of this filter's, with a value it takes.
    const std::unique_ptr<Ferry::Filter> filter = entry.create();
    // Null for a filter without options of its own; its list is then empty and any filter option
    // given is refused below.
    const auto* configurable = dynamic_cast<const Ferry::FilterOptions*>(filter.get());
    const QList<Ferry::FilterOptions::Option> own =
        configurable ? configurable->options() : QList<Ferry::FilterOptions::Option>();
    // Goes through the options of all filters, not just this one's, since that is how one meant
    // for another filter is noticed and named instead of being ignored.
    for (const FilterOption& o : filterOptions()) {
        if (!parser.isSet(o.option.name)) {
            continue;
        }
        const auto mine = std::find_if(own.cbegin(), own.cend(), [&o](const Ferry::FilterOptions::Option& x) {
            return x.name == o.option.name;
        });
        if (mine == own.cend()) {
            return usageError(i18n("filter '%1' has no option --%2", entry.id, o.option.name));
        }
        const QString value = parser.value(o.option.name);
        // The list of the chosen filter counts here, which may differ from the one in the help
        // text, where the first filter with an option of that name is described.
        if (!mine->values.contains(value)) {
            return usageError(i18n("--%1 takes %2, not '%3'", o.option.name, mine->values.join(i18n(" or ")), value));
        }
        options.filterOptions.insert(o.option.name, value);
    }

    if (parser.isSet(QStringLiteral("profile"))) {
        if (!entry.settingsFolder) {
            return usageError(i18n("filter '%1' has no profiles", entry.id));
        }
        if (!options.profileName.isEmpty()) {
            // Puts the name from "--profile=NAME" where "--profile NAME" leaves it, so both forms
            // go the same way. With "--profile=a b" there are then two names and the next test
            // refuses them.
            positional.prepend(options.profileName);
        }
        if (positional.size() > 1) {
            return usageError(i18n("give --profile at most one profile name"));
        }
        QString error;
        const QString dir =
            Ferry::FilterThunderbird::profileDirectory(entry.settingsFolder(), positional.value(0), &error);
        if (dir.isEmpty()) {
            return usageError(error);
        }
        // From here on the profile's directory is treated as any SOURCE and passes the same
        // checks.
        positional = QStringList{dir};
    }
    // Reached with an empty list only without --profile, which has put a directory in it. A filter
    // that has no default location needs a source by name.
    if (positional.isEmpty()) {
        if (!entry.defaultLocation) {
            return usageError(i18n("no source given for filter '%1'", entry.id));
        }
        const QString location = entry.defaultLocation();
        if (location.isEmpty()) {
            // Has a code of its own, so that a script can tell "no mail found" from a mistyped
            // command, although both exit with 2.
            return refuse(ExitUsage, "nothing-found",
                          i18n("found nothing to import for filter '%1' in %2; name a SOURCE", entry.id,
                               entry.defaultSettingsPath()));
        }
        // The user did not name this location, so it is shown before anything is imported, on
        // standard error to keep clear of the JSON object.
        std::fprintf(stderr, "ferry: %s\n",
                     qPrintable(CliSink::terminalText(i18n("importing from %1", location))));
        positional = QStringList{location};
    }
    const bool wantDirectory = entry.source == FilterEntry::Source::Directory;
    if (wantDirectory && positional.size() > 1) {
        return usageError(i18n("filter '%1' imports one directory at a time", entry.id));
    }
    // Standard input can be read only once: a second "-" would find it already at its end.
    if (positional.count(QStringLiteral("-")) > 1) {
        return usageError(i18n("standard input ('-') can be a source only once"));
    }
    // The loop variable is a copy, because "-" is replaced by a path below while the list stays as
    // it is.
    for (QString source : std::as_const(positional)) {
        // "-" is standard input, read in one pass as any pipe.
        if (source == QLatin1String("-")) {
            if (wantDirectory) {
                return usageError(i18n("filter '%1' imports a directory, not standard input ('-')", entry.id));
            }
            // On a terminal the import would sit waiting for typed input and look as if it hung.
            if (isatty(STDIN_FILENO)) {
                return usageError(i18n("standard input ('-') is a terminal; pipe a mailbox into ferry"));
            }
            // As a path, standard input passes the same tests as a file: it exists and is not a
            // directory.
            source = QStringLiteral("/dev/stdin");
        }
        const QFileInfo info(source);
        // A source that is not there is a source that failed, not a mistake in the
        // command; one that cannot be read fails in the run, named and counted.
        if (!info.exists()) {
            return refuse(ExitFailed, "no-source", i18n("no such file or directory: %1", source));
        }
        // One comparison catches both mistakes, a file where a directory is wanted and the
        // reverse. Only directories are told apart, so a named pipe passes as a file.
        if (wantDirectory != info.isDir()) {
            return usageError(wantDirectory ? i18n("%1 is not a directory", source) : i18n("%1 is not a file", source));
        }
        // Absolute, because the sources are repeated in the command printed by printResumeHints,
        // which should also work from another directory.
        options.sources << (source == QLatin1String("/dev/stdin") ? source : info.absoluteFilePath());
    }
    return std::nullopt;
}

// The code of a store that could not be used, by the step that failed.
const char* storeFailureCode(Ferry::ImportRun::Step step)
{
    // There is no default branch, so a compiler can warn when a Step is added without a code. The
    // words are part of the JSON output and are listed in jsonHelp; scripts compare them.
    switch (step) {
    case Ferry::ImportRun::Step::Lock:
        return "store-locked";
    case Ferry::ImportRun::Step::Folder:
        return "store-folder";
    case Ferry::ImportRun::Step::Report:
        return "report";
    case Ferry::ImportRun::Step::Journal:
        return "journal";
    case Ferry::ImportRun::Step::Open:
    case Ferry::ImportRun::Step::None:
        break;
    }
    return "store";
}

// The error lines of a run as objects: the line, and what it is about.
QJsonArray errorObjects(const CliErrorLines& lines)
{
    QJsonArray errors;
    // An empty text means "not known" in these objects and is written as null, so a script need
    // not tell an empty string from a missing one.
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    for (const CliErrorLines::Line& line : lines.lines()) {
        const bool message = line.kind == CliErrorLines::Line::Kind::Message;
        // A line that no record claimed comes out as "other" with 0 messages, null for source, n,
        // offset and entry, and its own text as the reason. An offset of -1 means that there is
        // none and also becomes null.
        errors.append(QJsonObject{
            {QStringLiteral("kind"), message ? QStringLiteral("message")
                 : line.kind == CliErrorLines::Line::Kind::Source ? QStringLiteral("source")
                                                                  : QStringLiteral("other")},
            {QStringLiteral("text"), line.text},
            {QStringLiteral("source"), orNull(line.source)},
            {QStringLiteral("n"), message ? QJsonValue(line.number) : QJsonValue()},
            {QStringLiteral("offset"), message && line.offset >= 0 ? QJsonValue(line.offset) : QJsonValue()},
            {QStringLiteral("entry"), orNull(line.entry)},
            {QStringLiteral("messages"), line.messages},
            {QStringLiteral("reason"), line.reason.isEmpty() ? line.text : line.reason},
        });
    }
    return errors;
}

void printSummary(const ImportOptions& options, const Ferry::ImportRun::Result& result, const CliSink& sink)
{
    const Ferry::ImportTally& tally = result.tally;
    const Ferry::StoreSession::Totals& totals = result.totals;
    // The JSON form is complete in itself and returns early; none of the text below is printed
    // with it, on either stream.
    if (options.json) {
        QJsonObject summary;
        summary.insert(QStringLiteral("filter"), options.filter->id);
        summary.insert(QStringLiteral("store"), result.store);
        summary.insert(QStringLiteral("dry_run"), result.dryRun);
        // With 5 imported, 2 duplicates, 1 empty and 1 failed this is 9. Messages that were not
        // attempted are not part of it and have a key of their own.
        summary.insert(QStringLiteral("found"), tally.imported + tally.duplicates + tally.empty + tally.failed);
        summary.insert(QStringLiteral("imported"), tally.imported);
        summary.insert(QStringLiteral("stored"), totals.stored);
        summary.insert(QStringLiteral("duplicates"), tally.duplicates);
        summary.insert(QStringLiteral("duplicates_checked"), options.removeDuplicates);
        summary.insert(QStringLiteral("empty"), tally.empty);
        summary.insert(QStringLiteral("failed"), tally.failed);
        summary.insert(QStringLiteral("failed_sources"), tally.failedSources);
        summary.insert(QStringLiteral("not_attempted"), tally.notAttempted);
        // This key, "report" and "store_failure" are left out when there is nothing to say, where
        // the others are always present. A script has to test for them.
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
        summary.insert(QStringLiteral("errors"), errorObjects(sink.errorLines()));
        summary.insert(QStringLiteral("how_to_open"), QJsonArray::fromStringList(result.howToOpen));
        printJson(summary);
        return;
    }
    // The plural function chooses the form by its first number and puts that in for %1.
    const QString what = result.dryRun
        ? i18np("Would import 1 message", "Would import %1 messages", tally.imported)
        : i18np("Imported 1 message", "Imported %1 messages", tally.imported);
    // The first number chooses between folder and folders, and the store is %2 in both forms.
    const QString where = i18np("into 1 folder of %2", "into %1 folders of %2", totals.foldersWritten,
                                CliSink::terminalText(result.store));
    // Duplicates are counted only where they were looked for.
    QStringList details{options.removeDuplicates
                            ? i18np("1 duplicate skipped", "%1 duplicates skipped", tally.duplicates)
                            : i18n("duplicates not checked"),
                        i18np("1 failed", "%1 failed", tally.failed)};
    if (tally.empty > 0) {
        details << i18np("1 empty", "%1 empty", tally.empty);
    }
    if (tally.failedSources > 0) {
        details << i18np("1 file or folder not read", "%1 files or folders not read", tally.failedSources);
    }
    // Depends on the fault and not on the count, so a store that failed is mentioned even if no
    // message was left over.
    if (!result.storeFault.isEmpty()) {
        details << i18np("1 not attempted: the store failed", "%1 not attempted: the store failed",
                         tally.notAttempted);
    }
    const QString resumed = tally.resumed > 0
        ? i18np("; 1 of these by the interrupted import", "; %1 of these by the interrupted import", tally.resumed)
        : QString();
    // With 5 messages, 2 folders, 1 failure and no check for duplicates this reads "Imported 5
    // messages into 2 folders of /s (duplicates not checked, 1 failed)."
    std::printf("%s\n", qPrintable(i18nc("the summary of an import: what, where (the counts; resumed)",
                                         "%1 %2 (%3%4).", what, where,
                                         details.join(i18nc("between the counts of the summary", ", ")),
                                         resumed)));
    for (const QString& line : result.howToOpen) {
        std::printf("%s\n", qPrintable(CliSink::terminalText(line)));
    }
    // Of lines of one kind only the first was shown as it came.
    for (const Ferry::ProblemList::Problem& problem : sink.problems().problems()) {
        // A problem met once was already printed by the sink. One met four times is repeated here
        // with "and 3 more like it", the first being the one that was shown.
        if (problem.count > 1) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(i18np("%2 (and 1 more like it)", "%2 (and %1 more like it)", problem.count - 1,
                                          CliSink::terminalText(problem.text))));
        }
    }
}

// What the run leaves to do: an interrupted import of other sources, or this one.
void printResumeHints(const ImportOptions& options, const Ferry::ImportRun::Result& result)
{
    // These lines go to standard error in both output forms, so they never mix with the JSON
    // object.
    for (const Ferry::ImportRun::InterruptedRun& other : result.interrupted) {
        std::fprintf(stderr, "ferry: %s\n",
                     qPrintable(CliSink::terminalText(
                         i18np("an import into this store was interrupted after 1 message; to continue it: %2",
                               "an import into this store was interrupted after %1 messages; to continue it: %2",
                               other.messages, resumeCommand(other, result.store)))));
    }
    if (result.resumable) {
        // Describes this run in the form used for interrupted ones, so that resumeCommand can
        // write the command for both. The fields that function does not read are left alone.
        Ferry::ImportRun::InterruptedRun self;
        self.filterId = options.filter->id;
        self.sources = options.sources;
        self.into = options.into;
        self.removeDuplicates = options.removeDuplicates;
        self.contentDuplicates = options.contentDuplicates;
        std::fprintf(stderr, "ferry: %s\n",
                     qPrintable(CliSink::terminalText(i18n("the import did not finish; to continue it where it "
                                                           "stopped: %1",
                                                           resumeCommand(self, result.store)))));
    }
}

// The order of the steps matters: nothing touches the store before the arguments have been checked
// in full, and the run's failures to start are dealt with before anything is summed up.
int runImport(const QStringList& args)
{
    // Parse, validate.
    QCommandLineParser parser;
    ImportOptions options;
    QStringList importArgs = args;
    // Must come before the parser, which would report "--remove-duplicates=content" as a flag with
    // an unexpected value. It works on a copy of the arguments.
    if (const std::optional<int> rc = takeOptionalValues(importArgs, options)) {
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
    // The members that the initializer above does not cover are set one by one; an option added to
    // ImportOptions has no effect until it is copied here too.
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
    // The sink asks the run for its figures each time it builds a progress line, through a
    // reference to `run`, so it must not draw after `run` is gone. With --json it is quiet and
    // sends its info lines to standard error.
    auto* sink = new CliSink(options.json, [&run] { return run.progress(); });
    StopSignal stop;
    QObject::connect(&stop, &StopSignal::stopRequested, [&run, sink] {
        // The stop is requested before the message is printed, so the run is told first even if
        // the terminal is slow to take the line.
        run.requestStop();
        sink->addInfoLogEntry(i18n("ferry: stopping after the current message (Ctrl-C again to quit at once)"));
    });
    // Without this line a run that waits for another one would show nothing and look stuck.
    run.setWaitingHandler([&run] {
        std::fprintf(stderr, "ferry: %s\n",
                     qPrintable(CliSink::terminalText(
                         i18n("waiting for another import into %1 to finish", run.session().rootPath()))));
    });

    // Set before the run starts, because the error lines are matched with the records by the order
    // in which both arrive; records missed at the start would leave their lines as "other".
    run.setRecordObserver(&sink->errorLines());

    std::unique_ptr<Ferry::Filter> filter = options.filter->create();
    // The cast gives null for filters not derived from FilterThunderbird. For those,
    // validateImport has already refused --include-imap-cache unless they have a settings folder.
    if (auto* mozilla = dynamic_cast<Ferry::FilterThunderbird*>(filter.get())) {
        mozilla->setIncludeImapCache(options.includeImapCache);
    }
    Ferry::ImportRun::Result result;
    {
        // Lives in a block of its own: its constructor installs it as the answer to file dialogs
        // and its destructor removes it, so it serves this run and nothing after it.
        CliDialogs dialogs(options.sources);
        result = run.run(filter.get(), sink);
    }
    // These failures end the command with one error and no summary. The case None goes on to the
    // summary, even where messages failed.
    switch (result.failure) {
    case Ferry::ImportRun::Failure::Source:
        // Counts as a usage error with status 2, since another --store is the cure; the hint says
        // so in place of the general one.
        return usageError(result.reason, "source-in-store", i18n("choose another store with --store"));
    case Ferry::ImportRun::Failure::Store:
        return refuse(ExitFailed, storeFailureCode(result.step), result.reason);
    case Ferry::ImportRun::Failure::Option:
        return usageError(result.reason);
    case Ferry::ImportRun::Failure::Journal:
        // An interrupted import is in the way and the user has not said what to do with it, so the
        // answer is the command that continues it. If --resume was given and failed, repeating
        // that advice would not help, and the plain reason is given below.
        if (!result.interrupted.isEmpty() && !options.resume) {
            const QString command = resumeCommand(result.interrupted.first(), result.store);
            return refuse(ExitFailed, "interrupted-import",
                          i18n("%1; to continue it: %2 (or --restart instead of --resume to import everything "
                               "again)",
                               messageStyle(result.reason), command));
        }
        return refuse(ExitFailed, options.resume ? "cannot-resume" : "journal", result.reason);
    case Ferry::ImportRun::Failure::None:
        break;
    }
    // Wipes the live line first; otherwise the summary on standard output would start in the
    // middle of it.
    sink->finish();

    // Sum up.
    printSummary(options, result, *sink);
    printResumeHints(options, result);
    // Said in addition to the summary, which has been printed in full by now.
    if (!result.reportError.isEmpty()) {
        std::fprintf(stderr, "ferry: %s\n",
                     qPrintable(i18n("the report is not complete: %1", messageStyle(result.reportError))));
    }
    if (!result.storeFailure.isEmpty()) {
        std::fprintf(stderr, "ferry: stopped: %s\n", qPrintable(CliSink::terminalText(result.storeFailure)));
    }
    // The exit status comes from the result as a whole, so a run that printed a summary can still
    // end with 1 or 130.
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
        return usageError(i18n("name one plan"));
    }
    MigrationOptions options;
    // The path of this very program, handed over with the options, as each row is run by an import
    // of its own.
    options.program = QCoreApplication::applicationFilePath();
    options.json = parser.isSet(QStringLiteral("json"));
    options.resume = parser.isSet(QStringLiteral("resume"));
    if (parser.isSet(QStringLiteral("jobs"))) {
        bool ok = false;
        options.jobs = parser.value(QStringLiteral("jobs")).toInt(&ok);
        // Text that is no number fails by `ok`; 1 and 256 are both allowed. Without --jobs the
        // value that MigrationOptions starts with is kept.
        if (!ok || options.jobs < 1 || options.jobs > 256) {
            return usageError(i18n("--jobs takes a number from 1 to 256"));
        }
    }
    if (parser.isSet(QStringLiteral("shard"))) {
        const QStringList parts = parser.value(QStringLiteral("shard")).split(QLatin1Char('/'));
        bool okK = false;
        bool okM = false;
        // value() gives an empty text for a part that is not there, so "3" fails in toInt instead
        // of reading past the list. "2/3" gives shard 2 of 3, that is rows 2, 5, 8 and so on.
        options.shard = parts.value(0).toInt(&okK);
        options.shards = parts.value(1).toInt(&okM);
        // The size test is needed as well: "1/2/3" has two good numbers in front and would
        // otherwise pass as 1/2.
        if (parts.size() != 2 || !okK || !okM || options.shards < 1 || options.shard < 1
            || options.shard > options.shards) {
            return usageError(i18n("--shard takes K/M with 1 <= K <= M"));
        }
    }
    if (parser.isSet(QStringLiteral("remove-duplicates"))) {
        // Kept apart from the server options below, since it also makes sense for rows that go
        // into a store directory.
        options.importArguments << QStringLiteral("--remove-duplicates");
    }
    for (const char* option : {"ca-file", "timeout"}) {
        if (parser.isSet(QLatin1String(option))) {
            QString value = parser.value(QLatin1String(option));
            if (QLatin1String(option) == QLatin1String("ca-file")) {
                // Made absolute so that the path holds whatever directory a row's import runs in.
                value = QFileInfo(value).absoluteFilePath();
            }
            // Option and value are two separate words, so a value with spaces needs no quoting.
            options.imapArguments << QStringLiteral("--%1").arg(QLatin1String(option)) << value;
        }
    }
    for (const char* option : {"insecure", "map-special-use"}) {
        if (parser.isSet(QLatin1String(option))) {
            options.imapArguments << QStringLiteral("--%1").arg(QLatin1String(option));
        }
    }
    const QString plan = positional.first();
    // By default the state stands next to the plan: "p.csv" gets "p.csv.state".
    options.stateDirectory =
        parser.isSet(QStringLiteral("state")) ? parser.value(QStringLiteral("state")) : plan + QStringLiteral(".state");
    QList<MigrationRow> rows;
    QString error;
    // The plan is read in full before any row is run, so a plan that cannot be read starts
    // nothing.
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
        return usageError(i18n("'detect' takes no arguments"));
    }
    // Two lists: programs that a filter can import, and programs that were found but have no
    // filter. Both are reported, so that the user learns that the second kind was seen.
    const QList<Ferry::FilterRegistry::Detection> found = Ferry::FilterRegistry::detect();
    const QList<Ferry::OtherMailerUtil::FoundMailer> others = Ferry::OtherMailerUtil::foundMailers();

    if (parser.isSet(QStringLiteral("json"))) {
        QJsonArray programs;
        for (const Ferry::FilterRegistry::Detection& d : found) {
            QJsonObject program{{QStringLiteral("filter"), d.entry->id},
                                {QStringLiteral("name"), d.name},
                                {QStringLiteral("folder"), d.folder},
                                {QStringLiteral("default_location"), d.defaultLocation}};
            // The key is there for each filter that works with profiles, with an empty array when
            // none was found, and missing for the others.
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
        // Finding nothing is an answer and not a failure, so the status is 0 here and in the text
        // form.
        return 0;
    }

    if (found.isEmpty() && others.isEmpty()) {
        std::printf("%s\n", qPrintable(i18n("No mail program found in %1.", CliSink::terminalText(QDir::homePath()))));
        return 0;
    }
    for (const Ferry::FilterRegistry::Detection& d : found) {
        std::printf("%-12s %-14s %s\n", qPrintable(d.entry->id), qPrintable(CliSink::terminalText(d.name)),
                    qPrintable(CliSink::terminalText(d.folder)));
        for (const Ferry::FilterRegistry::Profile& p : d.profiles) {
            const QString name = CliSink::terminalText(p.name);
            // The empty text padded to 12 columns sets the profiles under the program's name,
            // beside the column of filter ids.
            std::printf("%-12s   %s\n", "",
                        qPrintable(p.isDefault ? i18nc("a profile found by ferry detect: its name, its folder",
                                                       "profile %1 (default): %2", name,
                                                       CliSink::terminalText(p.directory))
                                               : i18nc("a profile found by ferry detect: its name, its folder",
                                                       "profile %1: %2", name, CliSink::terminalText(p.directory))));
        }
    }
    for (const Ferry::OtherMailerUtil::FoundMailer& m : others) {
        std::printf("%-12s %-14s %s\n", qPrintable(i18nc("a mail program ferry has no filter for", "(no filter)")),
                    qPrintable(CliSink::terminalText(m.name)),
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
        return usageError(i18n("'filters' takes no arguments"));
    }
    if (parser.isSet(QStringLiteral("json"))) {
        QJsonArray filters;
        for (const FilterEntry& e : Ferry::FilterRegistry::entries()) {
            // Name and description are kept by the filter itself, not by the registry, so one is
            // made for each entry just to be asked.
            const std::unique_ptr<Ferry::Filter> filter = e.create();
            QJsonArray options;
            if (const auto* configurable = dynamic_cast<const Ferry::FilterOptions*>(filter.get())) {
                for (const Ferry::FilterOptions::Option& o : configurable->options()) {
                    options.append(QJsonObject{{QStringLiteral("name"), o.name},
                                               {QStringLiteral("description"), o.description},
                                               {QStringLiteral("values"), QJsonArray::fromStringList(o.values)}});
                }
            }
            // Both texts may hold rich text, which plainText turns into a plain line; the id is
            // written unchanged, as the user has to type it.
            filters.append(QJsonObject{
                {QStringLiteral("id"), e.id},
                {QStringLiteral("name"), CliSink::plainText(filter->name())},
                {QStringLiteral("info"), CliSink::plainText(filter->info())},
                {QStringLiteral("source"), e.source == FilterEntry::Source::Directory ? QStringLiteral("directory")
                                                                                      : QStringLiteral("files")},
                {QStringLiteral("profiles"), e.settingsFolder != nullptr},
                {QStringLiteral("options"), options}});
        }
        printJson(QJsonObject{{QStringLiteral("filters"), filters}});
        return 0;
    }
    for (const FilterEntry& e : Ferry::FilterRegistry::entries()) {
        const std::unique_ptr<Ferry::Filter> filter = e.create();
        std::printf("%-12s %s\n", qPrintable(e.id), qPrintable(CliSink::plainText(filter->name())));
        // Two line ends, so that a blank line parts one filter from the next.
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
        return usageError(i18n("unknown argument %1", parser.positionalArguments().first()));
    }
    std::optional<Cellar::ImapSettings> imap;
    // Leaves `imap` empty for a local store; the choices below between server and directory rest
    // on that.
    if (const std::optional<int> rc = imapSettings(parser, &imap)) {
        return *rc;
    }
    const QString storeArg = parser.value(QStringLiteral("store"));
    // Exactly one kind of session is made. The default path is used when --store is missing or
    // empty.
    std::unique_ptr<Ferry::StoreSession> session =
        imap ? std::make_unique<Ferry::StoreSession>(*imap)
             : std::make_unique<Ferry::StoreSession>(storeArg.isEmpty() ? Ferry::StoreSession::defaultStorePath()
                                                                        : storeArg);
    Ferry::StoreSession& store = *session;
    // Tested before the store is opened, so a wrong path gets its own code, "no-store", and status
    // 2. A server has no local directory to look at, so the test is skipped for it.
    if (!imap && !QFileInfo(store.rootPath()).isDir()) {
        return usageError(i18n("no store at %1", store.rootPath()), "no-store");
    }
    QString error;
    if (!store.open(&error)) {
        return refuse(ExitFailed, "store", error);
    }
    QList<Ferry::StoreSession::FolderEntry> folders;
    // A folder named in the server's address is passed on for the listing; for a local store that
    // text is empty.
    const bool listed = store.listFolders(&folders, &error, imap ? imap->folder : QString());
    if (parser.isSet(QStringLiteral("json"))) {
        // JSON output is one object, so a failed listing prints the error alone. The text form
        // shows the folders that were read and reports the error after them.
        if (!listed) {
            return refuse(ExitFailed, "store", error);
        }
        // Each folder with its path from the root ("a/b"), as --into takes it.
        QJsonArray list;
        QStringList path;
        for (const Ferry::StoreSession::FolderEntry& f : std::as_const(folders)) {
            // Cuts the path back to this folder's parents before its name is added, which works
            // because a folder follows its parent. For a (depth 0), b (1), c (0) the paths are
            // "a", "a/b" and "c".
            path.resize(f.depth);
            path << f.name;
            list.append(QJsonObject{{QStringLiteral("name"), f.name},
                                    {QStringLiteral("path"), path.join(QLatin1Char('/'))},
                                    {QStringLiteral("depth"), f.depth},
                                    {QStringLiteral("messages"), f.messages >= 0 ? QJsonValue(f.messages)
                                                                                 : QJsonValue()}});
        }
        printJson(QJsonObject{{QStringLiteral("store"), store.rootPath()}, {QStringLiteral("folders"), list}});
        return 0;
    }
    std::printf("%s\n", qPrintable(CliSink::terminalText(store.rootPath())));
    for (const Ferry::StoreSession::FolderEntry& f : std::as_const(folders)) {
        // The width given for an empty text makes the indent: 2 blanks at depth 0, 6 at depth 2.
        // nameText also replaces TABs, which would shift the tree.
        std::printf("%*s%s (%d)\n", (f.depth + 1) * 2, "", qPrintable(CliSink::nameText(f.name)), f.messages);
    }
    return listed ? 0 : refuse(ExitFailed, "store", error);
}

// What `ferry help json` prints: every key of every command's JSON output. The
// README's "JSON output" section says the same; tests/hosts/ferry-output.schema.json
// holds it as a JSON Schema that the tests check every output against.
const char* jsonHelp()
{
    // A raw string, so its line breaks and blanks are printed exactly as they stand here.
    return R"(With --json every command prints one JSON object on standard output (log lines
go to standard error). Every object has:
  version           1; a key that changes its meaning or goes away makes it 2,
                    new keys may come at any time
  command           import, detect, filters, folders, help or version

A command that cannot run prints, with its exit status:
  error             the message, as standard error shows it
  code              what went wrong, a word that stays: usage, unknown-command,
                    unknown-filter, no-source (a source does not exist),
                    nothing-found (no source given and none found),
                    source-in-store, no-store, store (cannot be opened or read),
                    store-locked, store-folder (the --into folder cannot be made),
                    report (the --report file cannot be made), journal,
                    interrupted-import (resume or restart it), cannot-resume
  exit              the exit status: 1 for a failed source or store, 2 for a
                    usage error

import
  filter            the filter's id
  store             the store's root
  dry_run           true for --dry-run: nothing was written
  found             messages found: imported + duplicates + empty + failed
  imported          messages imported (or, for a dry run, that would be)
  stored            messages the store took
  duplicates        messages skipped as duplicates
  duplicates_checked  whether duplicates were looked for (--remove-duplicates)
  empty             messages that held nothing but line ends
  failed            messages that could not be imported
  failed_sources    files or folders of the source that could not be read
  not_attempted     messages not attempted because the store failed as a whole
  store_fault       when the store failed as a whole (a full disk, a read-only
                    or vanished store): the fault
  resumed           of these, handled by the interrupted import this one resumed
  bytes             bytes read from the source
  folders           folders written to
  stopped           true when stopped with Ctrl-C
  resumable         true when --resume can continue the import
  report            with --report: the report's path
  alerts            the alerts raised, as texts
  errors            the error lines, each an object:
    kind            message (one or more failed messages), source (a file or
                    folder not read) or other
    text            the line as standard error shows it
    source          the file or folder it is about, or null
    n               for a message: its number in the run, from 1 (as in the
                    report), else null
    offset          for a message of a file cut into messages: its offset in
                    the source, else null
    entry           for a message that is a file or an archive entry of its own:
                    its name, else null
    messages        how many failed messages the line names
    reason          why
  how_to_open       lines that say how to open the store (Dovecot, mutt)

detect
  home              the home directory looked in
  config            the configuration folder looked in
  programs          the mail programs found, each an object:
    filter          the filter that imports it
    name            the program's name
    folder          the folder its mail was found in
    default_location  where 'ferry import FILTER' imports from, or empty
    profiles        for the profile filters: each {name, directory, default}
  without_filter    programs found that have no filter, each {name, folder}

filters
  filters           each an object:
    id              the filter's id, as 'ferry import' takes it
    name            its name
    info            what it imports
    source          files or directory
    profiles        true when it takes --profile
    options         its own options, each {name, description, values}

folders
  store             the store's root
  folders           depth first, each an object:
    name            the folder's name
    path            its path from the root (a/b), as --into takes it
    depth           0 for a folder at the root
    messages        its messages, or null when they cannot be counted

help
  commands          each {name, synopsis, description, options}

version (ferry --version --json)
  program           ferry
  program_version   the program's version
)";
}

// Also serves "ferry --help" and "ferry -h", which `run` sends here with the arguments that
// follow.
int runHelp(const QStringList& args)
{
    QCommandLineParser parser;
    if (const std::optional<int> rc = parseCommand(parser, *findCommand(QStringLiteral("help")), args)) {
        return *rc;
    }
    const QStringList names = parser.positionalArguments();
    const bool json = parser.isSet(QStringLiteral("json"));
    // value(0) is empty without arguments, so this is false for a plain "ferry help". The word
    // "json" is a topic here and not a command, and must not be reported as an unknown one.
    const bool jsonTopic = names.value(0) == QLatin1String("json");
    if (jsonTopic && !json) {
        std::fputs(jsonHelp(), stdout);
        return 0;
    }
    // 'help json --json' is the JSON of every command, as 'help --json'.
    const Command* command = names.isEmpty() || jsonTopic ? nullptr : findCommand(names.first());
    if (!names.isEmpty() && !jsonTopic && !command) {
        return usageError(i18n("unknown command '%1'", names.first()), "unknown-command",
                          nearestHint(names.first(), commandNames(), QStringLiteral("ferry help")));
    }
    if (json) {
        QJsonArray commands;
        for (const Command& c : Commands) {
            // With a command named the others are skipped, so the array holds that one; without
            // one it holds them all in the order of the table.
            if (command && command != &c) {
                continue;
            }
            QStringList options;
            QCommandLineParser described;
            // This parser never parses anything: it is set up so that the option names are
            // collected, which keeps the list the same as what the command accepts.
            setUpParser(described, c, &options);
            commands.append(QJsonObject{{QStringLiteral("name"), QLatin1String(c.name)},
                                        {QStringLiteral("synopsis"), QStringLiteral("ferry ") + c.synopsis()},
                                        {QStringLiteral("description"), c.description()},
                                        {QStringLiteral("options"), QJsonArray::fromStringList(options)}});
        }
        printJson(QJsonObject{{QStringLiteral("commands"), commands}});
        return 0;
    }
    if (!command) {
        printOverview(stdout);
        return 0;
    }
    std::fputs(qPrintable(commandHelp(*command)), stdout);
    return 0;
}

// Standard output that could not be written (a full disk, a closed pipe) makes the
// run a failure: the summary a script reads is missing.
int checkedExit(int rc)
{
    // A short output may still be in the buffer, where a full disk has not been noticed yet; the
    // flush forces the write while the status can still change. ferror() also finds a write that
    // failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "ferry: %s\n", qPrintable(i18n("could not write to standard output")));
        // A status that already tells of a failure is kept; only a 0 is turned into 1.
        return rc == 0 ? ExitFailed : rc;
    }
    return rc;
}

int run(const QStringList& args)
{
    // value(0) is an empty text when there are no arguments, and that case is handled near the
    // end.
    const QString command = args.value(0);
    const QStringList rest = args.mid(1);
    // Set before any command runs, because printJson writes it into each object, those for errors
    // included. The short and long forms of help and version get the command's name; an unknown
    // command is not repeated and leaves it empty.
    g_command = findCommand(command) ? command
        : command == QLatin1String("--help") || command == QLatin1String("-h") ? QStringLiteral("help")
        : command == QLatin1String("--version") || command == QLatin1String("-v") ? QStringLiteral("version")
                                                                                   : QString();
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
        if (g_json) {
            printJson(QJsonObject{{QStringLiteral("program"), QStringLiteral("ferry")},
                                  {QStringLiteral("program_version"), QCoreApplication::applicationVersion()}});
        } else {
            std::printf("ferry %s\n", qPrintable(QCoreApplication::applicationVersion()));
        }
        return 0;
    }
    // "--json" in the first place means that no command was named, even if one follows it. The
    // overview goes to standard error, and with --json the error object still comes on standard
    // output; the status is 2 both ways.
    if (command.isEmpty() || command == QLatin1String("--json")) {
        printOverview(stderr);
        return g_json ? refuse(ExitUsage, "usage", i18n("name a command")) : ExitUsage;
    }
    return usageError(i18n("unknown command '%1'", command), "unknown-command",
                      nearestHint(command, commandNames(), QStringLiteral("ferry help")));
}

// Qt's warnings name their logging category ("org.tarn.pim.ferry: ..."), which tells
// the user nothing: unless FERRY_DEBUG is set, a warning is a plain "ferry: warning:"
// line and debug output stays off. With FERRY_DEBUG, every category of this program
// writes its debug output too, each line with its category.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Read once, at the first message, and kept for the rest of the run.
    static const bool debug = qEnvironmentVariableIsSet("FERRY_DEBUG");
    if (debug) {
        std::fprintf(stderr, "%s: %s\n", context.category ? context.category : "default", qPrintable(message));
        return;
    }
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    // Whatever is neither debug, info nor warning is labelled "error". The text goes through the
    // same styling and cleaning as the program's own messages.
    std::fprintf(stderr, "ferry: %s: %s\n", type == QtWarningMsg ? "warning" : "error",
                 qPrintable(CliSink::terminalText(messageStyle(message))));
    if (type == QtFatalMsg) {
        std::abort();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A file size limit then fails the write that passes it, which is reported,
    // instead of killing the process half way through a message.
    std::signal(SIGXFSZ, SIG_IGN);
    // Installed before the application object is made, so that warnings from its construction are
    // styled as well.
    qInstallMessageHandler(messageHandler);
    if (qEnvironmentVariableIsSet("FERRY_DEBUG")) {
        QLoggingCategory::setFilterRules(QStringLiteral("org.tarn.pim.*.debug=true"));
    }
    QCoreApplication app(argc, argv);
    // Comes after the application object, which it is given, and before `run`, where the first
    // translated texts are asked for.
    Tarn::loadTranslations(&app);
    QCoreApplication::setApplicationName(QStringLiteral("ferry"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FERRY_VERSION));
    // Without the first entry, the program's name, so that the command is at index 0. These are
    // the arguments that Qt has left after taking out its own.
    const QStringList args = app.arguments().mid(1);
    // Found by a plain search before any parsing, so that an unknown command or a faulty option
    // also ends with a JSON object.
    g_json = args.contains(QStringLiteral("--json"));
    // `run` returns its status instead of leaving the program, so that the test of standard output
    // comes last, after everything was printed.
    return checkedExit(run(args));
}
