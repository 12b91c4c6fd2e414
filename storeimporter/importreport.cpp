// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "importreport.h"

#include "recordtext_p.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace Ferry {

namespace {

// Lines wait in memory at most this long, or until there are this many bytes of them.
constexpr qint64 FlushInterval = 100; // ms
constexpr qsizetype FlushSize = 64 * 1024;

// Every column of the CSV form, in order: the fields of a message record, then those
// of the records that sum up.
const char* const Columns[] = {
    "record", "n", "source", "offset", "length", "entry", "message_id", "sha256", "size", "folder", "outcome",
    "duplicate_of", "duplicate_of_stored", "reason", "flags", "date", "stored_as", "resumed",
    "found", "imported", "duplicates", "empty", "failed", "not_attempted", "failed_sources", "status", "dry_run", "resumable",
};

// These words are part of the report's format. fromJson() compares against the same spellings, so
// a change here has to be made there too, or the records read back turn into Failed. Failed leaves
// the switch instead of returning inside it, so a value outside the enumeration also gets a name.
QString outcomeName(MessageRecord::Outcome outcome)
{
    switch (outcome) {
    case MessageRecord::Outcome::Imported:
        return QStringLiteral("imported");
    case MessageRecord::Outcome::Duplicate:
        return QStringLiteral("duplicate");
    case MessageRecord::Outcome::Empty:
        return QStringLiteral("empty");
    case MessageRecord::Outcome::NotAttempted:
        return QStringLiteral("not_attempted");
    case MessageRecord::Outcome::Failed:
        break;
    }
    return QStringLiteral("failed");
}

// Absent text is written as null, which reads back through toString() as an empty string, so
// nothing is lost between toJson() and fromJson(); csvLine() makes an empty field of it.
QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// The parameter none is the value that stands for absence: -1 for offsets, lengths and sizes,
// where 0 is a real value, and 0 for the number of a repeated message. fromJson() gives
// toInteger() the same defaults, so both sides must change together.
QJsonValue numberOrNull(qint64 n, qint64 none = -1)
{
    return n == none ? QJsonValue() : QJsonValue(n);
}

// Builds one summing-up record. The name goes in under the key given as field; the run's record
// passes null there and has no such key. Zero counts are written as 0, not left out.
QJsonObject countsJson(const char* record, const char* field, const QString& name, const ImportReport::Counts& c)
{
    QJsonObject o{{QStringLiteral("record"), QLatin1String(record)},
                  {QStringLiteral("found"), c.found},
                  {QStringLiteral("imported"), c.imported},
                  {QStringLiteral("duplicates"), c.duplicates},
                  {QStringLiteral("empty"), c.empty},
                  {QStringLiteral("failed"), c.failed},
                  {QStringLiteral("not_attempted"), c.notAttempted},
                  {QStringLiteral("resumed"), c.resumed}};
    if (field) {
        o.insert(QLatin1String(field), name);
    }
    return o;
}

// Dropping empty parts removes leading, trailing and doubled slashes: "/a//b/" below "Mail"
// becomes "Mail/a/b", and an empty folder gives "Mail" alone. The prefix is used as it stands, so
// it has to be in that form already; setFolderPrefix() sees to it.
QString joinFolder(const QString& prefix, const QString& folder)
{
    const QString inner = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
    if (prefix.isEmpty()) {
        return inner;
    }
    return inner.isEmpty() ? prefix : prefix + QLatin1Char('/') + inner;
}

} // namespace

// Each record raises found and one outcome count, which keeps found equal to the sum of the
// outcomes. The resumed count lies across them and is no part of that sum: a resumed duplicate
// raises found, duplicates and resumed by one each.
void ImportReport::Counts::add(const MessageRecord& record)
{
    ++found;
    switch (record.outcome) {
    case MessageRecord::Outcome::Imported:
        ++imported;
        break;
    case MessageRecord::Outcome::Duplicate:
        ++duplicates;
        break;
    case MessageRecord::Outcome::Empty:
        ++empty;
        break;
    case MessageRecord::Outcome::Failed:
        ++failed;
        break;
    case MessageRecord::Outcome::NotAttempted:
        ++notAttempted;
        break;
    }
    if (record.resumed) {
        ++resumed;
    }
}

ImportReport::ImportReport()
    : mLines(std::make_unique<LineBuffer>())
{
}

ImportReport::~ImportReport() = default;

// The ending alone decides, in either case of letters: "run.CSV" is CSV, while "run.json" and a
// name without an ending are JSON Lines.
ImportReport::Format ImportReport::formatFor(const QString& path)
{
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? Format::Csv : Format::JsonLines;
}

bool ImportReport::open(const QString& path, QString* error)
{
    mFormat = formatFor(path);
    mFile.setFileName(path);
    // The lines are gathered in mLines and written through this file's handle, so QFile is opened
    // without a second buffer of its own between them and the file.
    if (!mFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *error = QStringLiteral("open(%1) failed: %2").arg(path, mFile.errorString());
        return false;
    }
    mLines->attach(mFile.handle(), 0);
    mSinceFlush.start();
    if (mFormat == Format::Csv) {
        // The header is written out at once rather than left waiting, so a file that opens but
        // takes no bytes is noticed here, before the run begins, and not first in finish().
        mLines->pending() = csvHeader();
        int err = 0;
        if (!mLines->flush(&err)) {
            *error = QStringLiteral("write(%1) failed: %2").arg(path, qt_error_string(err));
            return false;
        }
    }
    return true;
}

void ImportReport::setFolderPrefix(const QString& into)
{
    // Brought to the form joinFolder() expects once, here: "/Archive//2020/" is kept as
    // "Archive/2020".
    mPrefix = into.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// Absent values are written as null, so every message object has the same keys. The folder is
// written with the prefix, and fromJson() does not take it off again: a record meant to be read
// back as it was needs the empty default prefix.
QJsonObject ImportReport::toJson(const MessageRecord& r, const QString& folderPrefix)
{
    QStringList flags;
    for (const QByteArray& flag : r.flags) {
        flags << QString::fromUtf8(flag);
    }
    // Sorted so that the same flags give the same text, whatever order the set yields them in.
    std::sort(flags.begin(), flags.end());
    return QJsonObject{
        {QStringLiteral("record"), QStringLiteral("message")},
        {QStringLiteral("n"), r.number},
        {QStringLiteral("source"), r.place.source},
        {QStringLiteral("offset"), numberOrNull(r.place.offset)},
        {QStringLiteral("length"), numberOrNull(r.place.length)},
        {QStringLiteral("entry"), textOrNull(r.place.entry)},
        {QStringLiteral("message_id"), textOrNull(r.messageId)},
        {QStringLiteral("sha256"), r.sha256.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(r.sha256.toHex()))},
        {QStringLiteral("size"), numberOrNull(r.size)},
        {QStringLiteral("folder"), joinFolder(folderPrefix, r.folder)},
        {QStringLiteral("outcome"), outcomeName(r.outcome)},
        {QStringLiteral("duplicate_of"), numberOrNull(r.duplicateOf, 0)},
        {QStringLiteral("duplicate_of_stored"), textOrNull(r.duplicateOfStored)},
        {QStringLiteral("reason"), textOrNull(r.reason)},
        {QStringLiteral("store_failure"), r.storeFailure},
        {QStringLiteral("flags"), QJsonArray::fromStringList(flags)},
        {QStringLiteral("date"), r.date.isValid() ? QJsonValue(r.date.toUTC().toString(Qt::ISODate)) : QJsonValue()},
        {QStringLiteral("stored_as"), textOrNull(r.storedAs)},
        {QStringLiteral("resumed"), r.resumed},
    };
}

// The record key tells messages from the other kinds of line: summaries, unreadable sources and an
// empty object all give nullopt. Past that test nothing is rejected; a field that is missing or of
// the wrong type takes its default.
std::optional<MessageRecord> ImportReport::fromJson(const QJsonObject& o)
{
    if (o.value(QStringLiteral("record")).toString() != QLatin1String("message")) {
        return std::nullopt;
    }
    MessageRecord r;
    r.number = o.value(QStringLiteral("n")).toInteger();
    r.place.source = o.value(QStringLiteral("source")).toString();
    r.place.offset = o.value(QStringLiteral("offset")).toInteger(-1);
    r.place.length = o.value(QStringLiteral("length")).toInteger(-1);
    r.place.entry = o.value(QStringLiteral("entry")).toString();
    r.messageId = o.value(QStringLiteral("message_id")).toString();
    r.sha256 = QByteArray::fromHex(o.value(QStringLiteral("sha256")).toString().toLatin1());
    r.size = o.value(QStringLiteral("size")).toInteger(-1);
    r.folder = o.value(QStringLiteral("folder")).toString();
    const QString outcome = o.value(QStringLiteral("outcome")).toString();
    // A word not listed here, or none at all, ends as Failed, so an unreadable outcome is not
    // taken for a message that was stored.
    r.outcome = outcome == QLatin1String("imported")    ? MessageRecord::Outcome::Imported
              : outcome == QLatin1String("duplicate") ? MessageRecord::Outcome::Duplicate
              : outcome == QLatin1String("empty")     ? MessageRecord::Outcome::Empty
              : outcome == QLatin1String("not_attempted") ? MessageRecord::Outcome::NotAttempted
                                                      : MessageRecord::Outcome::Failed;
    r.duplicateOf = o.value(QStringLiteral("duplicate_of")).toInteger(0);
    r.duplicateOfStored = o.value(QStringLiteral("duplicate_of_stored")).toString();
    r.reason = o.value(QStringLiteral("reason")).toString();
    r.storeFailure = o.value(QStringLiteral("store_failure")).toBool();
    const QJsonArray flags = o.value(QStringLiteral("flags")).toArray();
    for (const QJsonValue& flag : flags) {
        r.flags.insert(flag.toString().toUtf8());
    }
    // A null date gives an empty string and so an invalid QDateTime, as it was before writing. A
    // valid one comes back in UTC and in whole seconds, since Qt::ISODate carries no milliseconds.
    r.date = QDateTime::fromString(o.value(QStringLiteral("date")).toString(), Qt::ISODate);
    r.storedAs = o.value(QStringLiteral("stored_as")).toString();
    r.resumed = o.value(QStringLiteral("resumed")).toBool();
    return r;
}

QByteArray ImportReport::csvHeader()
{
    QByteArray line;
    for (const char* column : Columns) {
        if (!line.isEmpty()) {
            line += ',';
        }
        line += column;
    }
    return line + "\r\n";
}

// Walks the columns, not the object's keys, so records of different kinds fill the same row
// layout. A key without a column, such as store_failure, is left out, and a column the object
// lacks becomes an empty field.
QByteArray ImportReport::csvLine(const QJsonObject& object)
{
    QByteArray line;
    // A flag, where csvHeader() can test for an empty line: the first field may itself be empty,
    // and the comma after it would then be lost, moving every later field one column to the left.
    bool first = true;
    for (const char* column : Columns) {
        if (!first) {
            line += ',';
        }
        first = false;
        const QJsonValue v = object.value(QLatin1String(column));
        QString text;
        if (v.isBool()) {
            text = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        } else if (v.isDouble()) {
            // QJsonValue counts integers as doubles as well. toInteger() gives a 64-bit offset or
            // size back exactly, where a detour over double would round values above 2^53.
            text = QString::number(v.toInteger());
        } else if (v.isArray()) {
            QStringList parts;
            for (const QJsonValue& part : v.toArray()) {
                parts << part.toString();
            }
            text = parts.join(QLatin1Char(' '));
        } else {
            text = v.toString();
        }
        QByteArray field = text.toUtf8();
        // Quoted where a reader would otherwise cut or join it (RFC 4180).
        if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r')) {
            // The inner quotes are doubled before the outer ones are put on, or the outer ones
            // would be doubled too: the text a "b", c becomes "a ""b"", c".
            field.replace("\"", "\"\"");
            field = '"' + field + '"';
        }
        line += field;
    }
    return line + "\r\n";
}

// Without an attached file, before open() and after finish(), the record is dropped without an
// error. message() counts its records all the same, because counting does not depend on the file.
void ImportReport::write(const QJsonObject& object)
{
    if (!mLines->isAttached()) {
        return;
    }
    mLines->pending() += mFormat == Format::Csv ? csvLine(object)
                                                : QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    flush();
}

// Called after each line added. It writes when either limit is reached: 64 KiB waiting, or 100 ms
// gone since the last flush. With now set, both tests are passed over.
void ImportReport::flush(bool now)
{
    if (!now && mLines->pending().size() < FlushSize && mSinceFlush.elapsed() < FlushInterval) {
        return;
    }
    int err = 0;
    // The first error is the one kept, since later ones tend to follow from it. The run is not
    // interrupted by it; finish() hands it to the caller.
    if (!mLines->flush(&err) && mError.isEmpty()) {
        mError = QStringLiteral("write(%1) failed: %2").arg(mFile.fileName(), qt_error_string(err));
    }
    mSinceFlush.start();
}

// CSV rows are made from the JSON object, so this form skips building a RecordText it would have
// no use for.
void ImportReport::message(const MessageRecord& record)
{
    if (mFormat == Format::Csv) {
        write(toJson(record, mPrefix));
        count(record, joinFolder(mPrefix, record.folder));
        return;
    }
    message(record, RecordText(record));
}

// The text was made without the folder prefix, so the full folder name is handed to appendLine()
// separately. That lets one text serve the journal and the report.
void ImportReport::message(const MessageRecord& record, const RecordText& text)
{
    const QString folder = joinFolder(mPrefix, record.folder);
    if (mFormat == Format::Csv) {
        write(toJson(record, mPrefix));
    } else if (mLines->isAttached()) {
        text.appendLine(mLines->pending(), folder);
        flush();
    }
    count(record, folder);
}

// The hashes find the counts quickly but have no order of their own, so a name new to a hash is
// also appended to its list, which finish() walks. Folders are counted under the joined name,
// where "a/b" and "a//b" are one.
void ImportReport::count(const MessageRecord& record, const QString& folder)
{
    mTotal.add(record);
    const QString source = record.place.source;
    auto s = mSources.find(source);
    if (s == mSources.end()) {
        mSourceOrder.append(source);
        s = mSources.insert(source, Counts());
    }
    s->add(record);
    auto f = mFolders.find(folder);
    if (f == mFolders.end()) {
        mFolderOrder.append(folder);
        f = mFolders.insert(folder, Counts());
    }
    f->add(record);
}

// Adds nothing to the counts, which are of messages; the number of failed sources reaches the
// run's record through RunEnd.
void ImportReport::sourceFailed(const QString& source, const QString& reason)
{
    write(QJsonObject{{QStringLiteral("record"), QStringLiteral("unreadable")},
                      {QStringLiteral("source"), textOrNull(source)},
                      {QStringLiteral("reason"), reason}});
}

// The run's record is written last, so a report that lacks it was cut short.
bool ImportReport::finish(const RunEnd& end, QString* error)
{
    for (const QString& source : std::as_const(mSourceOrder)) {
        write(countsJson("source", "source", source, mSources.value(source)));
    }
    for (const QString& folder : std::as_const(mFolderOrder)) {
        write(countsJson("folder", "folder", folder, mFolders.value(folder)));
    }
    QJsonObject run = countsJson("run", nullptr, QString(), mTotal);
    run.insert(QStringLiteral("failed_sources"), end.failedSources);
    run.insert(QStringLiteral("status"), end.status);
    run.insert(QStringLiteral("dry_run"), end.dryRun);
    run.insert(QStringLiteral("resumable"), end.resumable);
    write(run);
    // What still waits has to leave the buffer before detach(), and detach() has to come before
    // close(), because the buffer writes through the handle that close() gives up.
    flush(true);
    mLines->detach();
    if (mFile.isOpen()) {
        mFile.close();
    }
    if (!mError.isEmpty()) {
        *error = mError;
        return false;
    }
    return true;
}

// Works line by line, so a long report is not held in memory as a whole. The two paths must
// differ: the target is emptied before the first line is read. A target that does not end in
// ".csv" gets the lines as they are.
bool ImportReport::convert(const QString& jsonLinesPath, const QString& path, QString* error)
{
    QFile in(jsonLinesPath);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("open(%1) failed: %2").arg(jsonLinesPath, in.errorString());
        return false;
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("open(%1) failed: %2").arg(path, out.errorString());
        return false;
    }
    const bool csv = formatFor(path) == Format::Csv;
    bool ok = !csv || out.write(csvHeader()) >= 0;
    while (ok && !in.atEnd()) {
        const QByteArray line = in.readLine();
        if (line.trimmed().isEmpty()) {
            continue;
        }
        // readLine() keeps the line's end, so a copied line needs none added, while csvLine()
        // supplies its own.
        ok = out.write(csv ? csvLine(QJsonDocument::fromJson(line).object()) : line) >= 0;
    }
    // QFile holds written bytes back, so a full disk may show first at this flush and not in the
    // writes above.
    if (!ok || !out.flush()) {
        *error = QStringLiteral("write(%1) failed: %2").arg(path, out.errorString());
        return false;
    }
    return true;
}

} // namespace Ferry
