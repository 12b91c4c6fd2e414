// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "migration.h"

#include "clisink.h"
#include "stopsignal.h"

#include <Ferry/StoreClient/imapsettings.h>

#include <tarni18n.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// Returned when a row failed or was left unrun without a stop, and when the state folder cannot be
// made.
constexpr int ExitFailed = 1;
// 128 + 2, the shell convention for a process ended by SIGINT. It works both ways here:
// runMigration returns it after a stop, and a child's exit with it is reported as "stopped"
// instead of as a failure with a reason.
constexpr int ExitStopped = 130;

// Serves as the CSV column names and as the JSON keys. A name outside this list makes the plan
// fail, so a misspelled column cannot be dropped silently. A new entry must also be read into the
// row in both branches of readMigrationPlan.
const QStringList Columns = {QStringLiteral("filter"), QStringLiteral("source"), QStringLiteral("destination"),
                             QStringLiteral("password_file"), QStringLiteral("into")};

// The fields of one CSV record (RFC 4180: fields in double quotes may hold commas,
// line ends and doubled quotes). `text` from `*pos` on; `*pos` ends past the record.
QStringList csvRecord(const QString& text, qsizetype* pos, bool* ok)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    // Outlives the closing quote: it keeps the field from being trimmed, and stops a second quoted
    // part from opening in the same field.
    bool wasQuoted = false;
    *ok = true;
    qsizetype i = *pos;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes, two quotes stand for one: "a ""b"", c" gives the single field a
                // "b", c. The extra ++i steps over the second of the pair.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // A quote opens a quoted field only as its very first character; after other text, even a
        // blank, it is an ordinary character.
        if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << (wasQuoted ? field : field.trimmed());
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('\n')) {
            // Steps past the line end before leaving, so that the next call starts on the
            // following record instead of reading an empty one.
            ++i;
            break;
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    if (quoted) {
        *ok = false; // a quote left open to the end of the file
    }
    // Closes the last field, whether a line end or the end of the text stopped the loop. The
    // result therefore has at least one field, which lets the caller use first() unchecked; a
    // blank line gives one empty field.
    fields << (wasQuoted ? field : field.trimmed());
    *pos = i;
    return fields;
}

// Both plan formats pass through here, so a row that reaches runMigration from a plan has a
// filter, a source and a destination. The password file and "into" may stay empty.
bool checkRow(const MigrationRow& row, int line, QString* error)
{
    for (const auto& [value, name] : {std::pair{row.filter, "filter"}, std::pair{row.source, "source"},
                                      std::pair{row.destination, "destination"}}) {
        if (value.isEmpty()) {
            *error = i18n("line %1 of the plan: no %2", line, QLatin1String(name));
            return false;
        }
    }
    return true;
}

// A count missing from the summary reads as 0, so finish checks for "imported" before it calls
// this.
QString summaryText(const QJsonObject& summary)
{
    return i18nc("a row's counts: messages imported, skipped as duplicates, failed",
                 "%1 imported, %2 duplicates, %3 failed", summary.value(QStringLiteral("imported")).toInteger(),
                 summary.value(QStringLiteral("duplicates")).toInteger(),
                 summary.value(QStringLiteral("failed")).toInteger());
}

// Why a row did not succeed, in a few words, from what its import said.
QString reasonOf(const QJsonObject& summary, const QString& log)
{
    // The sources are tried from the most specific to the least: a single error text, the first of
    // the listed errors, the first alert, then the log. An empty result means that none had
    // anything to say, and the verdict then shows the exit code alone.
    for (const char* key : {"error", "store_failure"}) {
        const QString text = summary.value(QLatin1String(key)).toString();
        if (!text.isEmpty()) {
            return text;
        }
    }
    const QJsonArray errors = summary.value(QStringLiteral("errors")).toArray();
    if (!errors.isEmpty()) {
        return errors.first().toString();
    }
    const QJsonArray alerts = summary.value(QStringLiteral("alerts")).toArray();
    if (!alerts.isEmpty()) {
        return CliSink::plainText(alerts.first().toString());
    }
    // Empty parts are skipped so that the line end closing the log does not count as a last, empty
    // line.
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

// `row` points into the list given to runMigration, which must stay unchanged for the whole run.
// `process` is owned here until finish hands it over to deleteLater.
struct Running {
    const MigrationRow* row = nullptr;
    std::unique_ptr<QProcess> process;
};

} // namespace

// Reads either format into `rows`, picked by the first character that is not blank: "{" means one
// JSON object per line, anything else CSV with a header record. On failure `error` is set and
// `rows` may already hold the rows before the bad line, so callers must go by the return value. A
// plan without rows is no error.
bool readMigrationPlan(const QString& path, QList<MigrationRow>* rows, QString* error)
{
    rows->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = i18n("cannot read the plan %1: %2", path, file.errorString());
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (text.trimmed().startsWith(QLatin1Char('{'))) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).trimmed().isEmpty()) {
                continue;
            }
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(lines.at(i).toUtf8(), &parseError);
            if (!doc.isObject()) {
                *error = i18n("line %1 of the plan is no JSON object: %2", i + 1,
                              parseError.error == QJsonParseError::NoError
                                  ? i18nc("a line of a plan that is JSON, but no object", "not an object")
                                  : parseError.errorString());
                return false;
            }
            const QJsonObject o = doc.object();
            for (auto it = o.begin(); it != o.end(); ++it) {
                if (!Columns.contains(it.key())) {
                    *error = i18n("line %1 of the plan: unknown key %2", i + 1, it.key());
                    return false;
                }
            }
            MigrationRow row;
            // Counts rows, not lines: blank lines, comments and the CSV header take no number. The
            // number names the row's state files and decides its shard, so a plan must keep its
            // order between a run and its resumption.
            row.number = int(rows->size()) + 1;
            // A value that is not a string reads as empty, so checkRow refuses it for the three
            // required fields.
            row.filter = o.value(QStringLiteral("filter")).toString();
            row.source = o.value(QStringLiteral("source")).toString();
            row.destination = o.value(QStringLiteral("destination")).toString();
            row.passwordFile = o.value(QStringLiteral("password_file")).toString();
            row.into = o.value(QStringLiteral("into")).toString();
            if (!checkRow(row, int(i) + 1, error)) {
                return false;
            }
            rows->append(row);
        }
        return true;
    }

    qsizetype pos = 0;
    int nextLine = 1;
    QStringList header;
    while (pos < text.size()) {
        const int line = nextLine;
        const qsizetype start = pos;
        bool ok = true;
        const QStringList fields = csvRecord(text, &pos, &ok);
        nextLine += int(QStringView(text).mid(start, pos - start).count(QLatin1Char('\n')));
        if (!ok) {
            *error = i18n("line %1 of the plan: a quoted field is not closed", line);
            return false;
        }
        // Blank lines and lines starting with # are passed over, also ahead of the header.
        if ((fields.size() == 1 && fields.first().isEmpty()) || fields.first().startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (header.isEmpty()) {
            header = fields;
            for (const QString& name : std::as_const(header)) {
                if (!Columns.contains(name)) {
                    *error = i18n("line %1 of the plan: unknown column %2 (the first line names the columns: %3)",
                                  line, name, Columns.join(QStringLiteral(", ")));
                    return false;
                }
            }
            continue;
        }
        if (fields.size() > header.size()) {
            *error = i18n("line %1 of the plan has more fields than columns", line);
            return false;
        }
        // Looks a field up by its column's name, so columns may come in any order. A column absent
        // from the header and a field missing at the end of a short record both give an empty
        // string.
        const auto field = [&](const char* name) {
            const qsizetype at = header.indexOf(QLatin1String(name));
            return at >= 0 ? fields.value(at) : QString();
        };
        MigrationRow row;
        row.number = int(rows->size()) + 1;
        row.filter = field("filter");
        row.source = field("source");
        row.destination = field("destination");
        row.passwordFile = field("password_file");
        row.into = field("into");
        if (!checkRow(row, line, error)) {
            return false;
        }
        rows->append(row);
    }
    return true;
}

// Runs each chosen row as a child process of options.program, at most options.jobs at a time, on a
// local event loop. startMore fills the free places, and finish records a row's outcome and calls
// startMore again, until nothing runs and nothing is left to start. Needs jobs and shards of at
// least 1, and shard between 1 and shards. Returns 0 only if every row taken on succeeded and no
// stop was requested.
int runMigration(const QList<MigrationRow>& rows, const MigrationOptions& options)
{
    QDir state(options.stateDirectory);
    if (!state.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "ferry: cannot make the folder %s for the rows' outcomes\n",
                     qPrintable(options.stateDirectory));
        return ExitFailed;
    }
    const auto outcomePath = [&](const MigrationRow& row) {
        return state.filePath(QStringLiteral("row-%1.json").arg(row.number));
    };

    QList<const MigrationRow*> todo;
    int skipped = 0;
    for (const MigrationRow& row : rows) {
        // Deals the rows out in turn: with 3 shards, shard 2 takes rows 2, 5 and 8, as (5 - 1) % 3
        // = 1 = 2 - 1. Runs with different shard numbers thus share no row.
        if ((row.number - 1) % options.shards != options.shard - 1) {
            continue;
        }
        if (options.resume) {
            QFile done(outcomePath(row));
            // Only a recorded exit of 0 counts as done. A file that is missing or unreadable, or
            // that holds no number under "exit", gives -1 through the default, and the row runs
            // again.
            if (done.open(QIODevice::ReadOnly)
                && QJsonDocument::fromJson(done.readAll()).object().value(QStringLiteral("exit")).toInt(-1) == 0) {
                ++skipped;
                continue;
            }
        }
        todo.append(&row);
    }
    // Counts the rows this run takes on, without those of other shards or those skipped on
    // resuming.
    const int total = int(todo.size());

    QEventLoop loop;
    StopSignal stop;
    bool stopping = false;
    std::map<QProcess*, Running> running;
    QJsonArray results;
    int succeeded = 0;
    int failed = 0;
    qint64 imported = 0;
    qint64 duplicates = 0;
    qint64 failedMessages = 0;
    int finished = 0;
    qsizetype next = 0;

    // Declared ahead of finish because the two call each other; it gets its body below, before the
    // first process starts.
    std::function<void()> startMore;
    const auto finish = [&](QProcess* process, int exitCode, QProcess::ExitStatus status) {
        const auto it = running.find(process);
        // Makes a second report for the same process harmless: the first one removed its entry.
        if (it == running.end()) {
            return;
        }
        const MigrationRow& row = *it->second.row;
        const QByteArray out = process->readAllStandardOutput();
        QFile log(state.filePath(QStringLiteral("row-%1.log").arg(row.number)));
        QString logText;
        if (log.open(QIODevice::ReadOnly)) {
            logText = QString::fromUtf8(log.readAll());
        }
        // Output that is no JSON object gives an empty summary, whose counts add 0 to the totals.
        const QJsonObject summary = QJsonDocument::fromJson(out).object();
        const bool crashed = status != QProcess::NormalExit;
        // A crashed process has no meaningful exit code; -1 keeps it from passing as a success,
        // here and on a later resume.
        const int code = crashed ? -1 : exitCode;
        QJsonObject outcome{{QStringLiteral("row"), row.number},
                            {QStringLiteral("filter"), row.filter},
                            {QStringLiteral("source"), row.source},
                            {QStringLiteral("destination"), row.destination},
                            {QStringLiteral("exit"), code},
                            {QStringLiteral("summary"), summary}};
        // QSaveFile puts the new file in place only on commit, so an interruption leaves no
        // half-written outcome for a later resume to read.
        QSaveFile save(outcomePath(row));
        if (save.open(QIODevice::WriteOnly)) {
            save.write(QJsonDocument(outcome).toJson(QJsonDocument::Compact));
            save.commit();
        }
        ++finished;
        imported += summary.value(QStringLiteral("imported")).toInteger();
        duplicates += summary.value(QStringLiteral("duplicates")).toInteger();
        failedMessages += summary.value(QStringLiteral("failed")).toInteger();
        QString verdict;
        if (code == 0) {
            ++succeeded;
            verdict = i18nc("the verdict of a row of a plan that succeeded", "ok");
        } else {
            ++failed;
            const QString reason = crashed ? i18n("the import crashed") : reasonOf(summary, logText);
            if (code == ExitStopped) {
                verdict = i18nc("the verdict of a row of a plan", "stopped");
            } else if (reason.isEmpty()) {
                verdict = i18nc("the verdict of a row of a plan", "failed (exit %1)", code);
            } else {
                verdict = i18nc("the verdict of a row of a plan, and why", "failed (exit %1): %2", code, reason);
            }
            // The outcome file is already written at this point, so the reason goes into the JSON
            // report only.
            outcome.insert(QStringLiteral("reason"), reason);
        }
        if (options.json) {
            results.append(outcome);
        } else {
            // Tells an import that ran and imported 0 messages from one that gave no counts at
            // all.
            const QString counts = summary.contains(QStringLiteral("imported"))
                ? summaryText(summary)
                : i18nc("a row of a plan whose import did not run", "nothing imported");
            std::printf("[%d/%d] %s\n", finished, total,
                        qPrintable(i18nc("a row of a plan: its number, filter, source, destination, counts, verdict",
                                         "row %1: %2 %3 -> %4: %5; %6", row.number, row.filter,
                                         CliSink::terminalText(row.source), CliSink::terminalText(row.destination),
                                         counts, CliSink::terminalText(verdict))));
            std::fflush(stdout);
        }
        // This code runs inside a signal of the process, so deleting it at once would destroy the
        // sender in the middle of its own call. deleteLater waits for the event loop, and
        // release() keeps the erase below from deleting it as well.
        process->deleteLater();
        it->second.process.release();
        running.erase(it);
        // Comes after the erase, since startMore goes by the size of `running` to see a free place
        // and to tell when to quit.
        startMore();
    };

    startMore = [&] {
        // The conditions are checked anew for each row, as a failed start can run finish, and
        // through it startMore, while this loop is still in progress. `next` moves on before the
        // start for the same reason: no row is taken twice.
        while (!stopping && next < todo.size() && int(running.size()) < options.jobs) {
            const MigrationRow& row = *todo.at(next++);
            QStringList args{QStringLiteral("import"), row.filter, row.source};
            if (Cellar::ImapSettings::isImapAddress(row.destination)) {
                args << QStringLiteral("--imap") << row.destination;
                if (!row.passwordFile.isEmpty()) {
                    args << QStringLiteral("--password-file") << row.passwordFile;
                }
            } else {
                args << QStringLiteral("--store") << row.destination;
                // Only a warning: the row still runs, without the password file.
                if (!row.passwordFile.isEmpty()) {
                    std::fprintf(stderr, "ferry: row %d: a password file goes with an IMAP destination only\n",
                                 row.number);
                }
            }
            if (!row.into.isEmpty()) {
                args << QStringLiteral("--into") << row.into;
            }
            args << QStringLiteral("--json") << options.importArguments;
            if (Cellar::ImapSettings::isImapAddress(row.destination)) {
                args << options.imapArguments;
            }
            auto process = std::make_unique<QProcess>();
            process->setProgram(options.program);
            process->setArguments(args);
            // With the null device as its input, a child cannot wait for an answer at the terminal
            // that several rows would share.
            process->setStandardInputFile(QProcess::nullDevice());
            // Standard error goes to the row's own log, where finish looks for a reason, while
            // standard output stays a pipe and carries the JSON summary.
            process->setStandardErrorFile(state.filePath(QStringLiteral("row-%1.log").arg(row.number)));
            QProcess* raw = process.get();
            QObject::connect(raw, &QProcess::finished, raw,
                             [&finish, raw](int code, QProcess::ExitStatus status) { finish(raw, code, status); });
            // A process that fails to start never emits finished, so its end is reported here,
            // with the 127 shells use for a command not found. Other errors are left to finished,
            // which follows a crash too.
            QObject::connect(raw, &QProcess::errorOccurred, raw, [&finish, raw](QProcess::ProcessError e) {
                if (e == QProcess::FailedToStart) {
                    finish(raw, 127, QProcess::NormalExit);
                }
            });
            // Registered before start(), because a failure to start may be signalled from within
            // that call and finish must find the entry.
            running.emplace(raw, Running{&row, std::move(process)});
            raw->start();
        }
        // Rows still running keep the loop alive, also after a stop, so that their outcomes are
        // recorded.
        if (running.empty() && (stopping || next >= todo.size())) {
            loop.quit();
        }
    };
    QObject::connect(&stop, &StopSignal::stopRequested, [&] {
        // Set before the children are told to end; otherwise each one that finishes would make
        // room for a new row.
        stopping = true;
        std::fprintf(stderr, "ferry: stopping: every running row ends after the message in hand...\n");
        for (auto& [process, entry] : running) {
            process->terminate();
        }
        // Starts nothing now, but quits the loop if no row is running.
        startMore();
    });

    if (!options.json && skipped > 0) {
        std::printf("%d rows finished earlier and are not run again.\n", skipped);
    }
    startMore();
    // If no row was to be run, or each start failed at once, quit() has already been called, and a
    // quit before exec() has no effect: the loop would then wait forever.
    if (!running.empty()) {
        loop.exec();
    }

    // Rows never started, as after a stop: with 10 rows taken on and 7 finished, 3 are reported as
    // not run.
    const int notRun = total - finished;
    if (options.json) {
        QJsonObject summary{{QStringLiteral("rows"), results},
                            {QStringLiteral("total"),
                             QJsonObject{{QStringLiteral("rows"), total},
                                         {QStringLiteral("succeeded"), succeeded},
                                         {QStringLiteral("failed"), failed},
                                         {QStringLiteral("not_run"), notRun},
                                         {QStringLiteral("skipped"), skipped},
                                         {QStringLiteral("imported"), imported},
                                         {QStringLiteral("duplicates"), duplicates},
                                         {QStringLiteral("failed_messages"), failedMessages}}}};
        std::fputs(QJsonDocument(summary).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        std::printf("Total: %d rows, %d succeeded, %d failed%s; %lld messages imported, %lld duplicates skipped, "
                    "%lld failed.\n",
                    total, succeeded, failed,
                    notRun > 0 ? qPrintable(QStringLiteral(", %1 not run").arg(notRun)) : "",
                    static_cast<long long>(imported), static_cast<long long>(duplicates),
                    static_cast<long long>(failedMessages));
    }
    // A stop outranks the counts, even if the rows that did run all succeeded.
    if (stopping) {
        return ExitStopped;
    }
    return failed == 0 && notRun == 0 ? 0 : ExitFailed;
}
