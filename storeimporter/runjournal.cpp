// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "runjournal_p.h"

#include "importreport.h"

#include <sha256_p.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ferry {

namespace {

// How much of each end of a source the identity digests: enough to tell a file that
// was written to, cheap for a file of any size.
constexpr qint64 IdentityBlock = 64 * 1024;
// Stands under "journal" in the head line. A file without that key reads as 0 there, so find()
// passes over it as it does over another version.
constexpr int JournalVersion = 1;
// Records of messages that were not stored (duplicates, failures) are kept no longer
// than this before they are written on their own.
constexpr qsizetype PendingLimit = 64 * 1024;

// A line that does not parse gives an empty object. Callers look for keys in it, so such a line
// matches nothing and needs no error path.
QJsonObject parseLine(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

// Reads both record lines and "storing" lines. A number that is null or absent comes back as -1,
// which is what numberOrNull() writes as null.
MessagePlace placeOf(const QJsonObject& o)
{
    MessagePlace place;
    place.source = o.value(QStringLiteral("source")).toString();
    place.offset = o.value(QStringLiteral("offset")).toInteger(-1);
    place.length = o.value(QStringLiteral("length")).toInteger(-1);
    place.entry = o.value(QStringLiteral("entry")).toString();
    return place;
}

// Reads back what create() wrote. The order of the sources is kept, and Key's comparison depends
// on it.
RunJournal::Key keyFrom(const QJsonObject& head)
{
    RunJournal::Key key;
    key.filter = head.value(QStringLiteral("filter")).toString();
    for (const QJsonValue& source : head.value(QStringLiteral("sources")).toArray()) {
        key.sources << source.toString();
    }
    key.into = head.value(QStringLiteral("into")).toString();
    key.duplicates = head.value(QStringLiteral("duplicates")).toString();
    return key;
}

// Words the first difference found, from the plainest to the least. When size and time agree, what
// is left to differ is a digest of the file's head or tail.
QString describeChange(const QJsonObject& was, const QJsonObject& now)
{
    if (now.isEmpty()) {
        return QStringLiteral("it cannot be read any more");
    }
    if (was.value(QStringLiteral("size")) != now.value(QStringLiteral("size"))) {
        return QStringLiteral("its size was %1 bytes and is %2")
            .arg(was.value(QStringLiteral("size")).toInteger())
            .arg(now.value(QStringLiteral("size")).toInteger());
    }
    if (was.value(QStringLiteral("mtime")) != now.value(QStringLiteral("mtime"))) {
        return QStringLiteral("it was modified since");
    }
    return QStringLiteral("its content is not the same");
}

} // namespace

RunJournal::RunJournal() = default;
RunJournal::~RunJournal() = default;

// The digest stands in for the place in mDone, so earlier() checks a hit against the place in the
// record itself.
DigestTable::Key RunJournal::keyOf(const MessagePlace& place)
{
    return DigestTable::keyOf(place.key());
}

// The result is compared as a whole object in resume(), so a key added or written differently here
// makes older journals look changed. Works on an open descriptor, which stays the caller's; a
// negative one gives an empty object.
QJsonObject RunJournal::identityOf(int fd, const QString& path)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return QJsonObject();
    }
    // A pipe or device has no fixed content to digest. It is marked as a stream, and resume()
    // refuses it.
    if (!S_ISREG(st.st_mode)) {
        return QJsonObject{{QStringLiteral("source"), path}, {QStringLiteral("stream"), true}};
    }
    int err = 0;
    const qint64 size = st.st_size;
    const QByteArray head = Platform::Sha256::hashFile(fd, 0, std::min(size, IdentityBlock), &err);
    // The two blocks overlap in a file shorter than 128 KiB: with 100000 bytes the head covers 0
    // to 65535 and the tail starts at 34464. Up to 64 KiB both cover the whole file.
    const qint64 tailAt = std::max<qint64>(0, size - IdentityBlock);
    const QByteArray tail = Platform::Sha256::hashFile(fd, tailAt, size - tailAt, &err);
    if (head.isEmpty() || tail.isEmpty()) {
        return QJsonObject();
    }
    // Nanoseconds since 1970 exceed 2^53, beyond which a double no longer holds each integer, so
    // the time is kept as text.
    const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return QJsonObject{{QStringLiteral("source"), path},
                       {QStringLiteral("size"), size},
                       {QStringLiteral("mtime"), QString::number(mtime)},
                       {QStringLiteral("head"), QString::fromLatin1(head.toHex())},
                       {QStringLiteral("tail"), QString::fromLatin1(tail.toHex())}};
}

// Files that cannot be opened or whose head does not fit are skipped without an error. The list is
// in order of file name, which starts with the creation time in UTC.
QList<RunJournal::Found> RunJournal::find(const QString& stateDirectory)
{
    QList<Found> found;
    if (stateDirectory.isEmpty()) {
        return found;
    }
    const QFileInfoList files =
        QDir(stateDirectory).entryInfoList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QJsonObject head = parseLine(file.readLine());
        if (head.value(QStringLiteral("journal")).toInt() != JournalVersion) {
            continue;
        }
        Found f;
        f.path = info.filePath();
        f.key = keyFrom(head);
        f.started = QDateTime::fromString(head.value(QStringLiteral("started")).toString(), Qt::ISODate);
        // The key stands anywhere in the line; inside a text value its quotes would
        // be escaped.
        while (!file.atEnd()) {
            if (file.readLine().contains("\"record\":\"message\"")) {
                ++f.messages;
            }
        }
        found.append(f);
    }
    return found;
}

// The head goes to the file at once, so a directory that cannot be written to shows here, before
// any message is handled.
bool RunJournal::create(const QString& stateDirectory, const Key& key, QString* error)
{
    const QString name = QStringLiteral("run-%1-%2.journal")
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz")))
                             .arg(QCoreApplication::applicationPid());
    mFile.setFileName(QDir(stateDirectory).filePath(name));
    // NewOnly makes an existing file an error instead of overwriting another run's journal.
    // Unbuffered, because mLines writes through the descriptor, past QFile.
    if (!mFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("open(%1) failed: %2").arg(mFile.fileName(), mFile.errorString());
        return false;
    }
    mLines.attach(mFile.handle(), 0);
    write(QJsonObject{{QStringLiteral("journal"), JournalVersion},
                      {QStringLiteral("filter"), key.filter},
                      {QStringLiteral("sources"), QJsonArray::fromStringList(key.sources)},
                      {QStringLiteral("into"), key.into},
                      {QStringLiteral("duplicates"), key.duplicates},
                      {QStringLiteral("started"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
    flush();
    if (!mError.isEmpty()) {
        *error = mError;
        return false;
    }
    return true;
}

// Works in two passes: first it reads all lines into mInFlight, mDone and the identities, then it
// checks each source against its identity. The file is cut and made ready for writing only after
// all checks have passed, so a refused resume leaves it as it was.
bool RunJournal::resume(const QString& path, bool readOnly, QString* error)
{
    mReadOnly = readOnly;
    mFile.setFileName(path);
    if (!mFile.open(readOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        *error = QStringLiteral("open(%1) failed: %2").arg(path, mFile.errorString());
        return false;
    }
    QHash<QString, QJsonObject> identities;
    QStringList sourceOrder;
    qint64 at = 0;
    qint64 whole = 0; // where the last whole line ends
    while (!mFile.atEnd()) {
        const QByteArray line = mFile.readLine();
        const qint64 lineAt = at;
        at += line.size();
        // A line without its LF is not used, and `whole` stays at the end of the line before it.
        if (!line.endsWith('\n')) {
            break; // torn by the end of the run that wrote it
        }
        whole = at;
        const QJsonObject o = parseLine(line);
        if (o.contains(QStringLiteral("storing"))) {
            // Counts as in flight until a record for the same place follows. What is left in the
            // set at the end are messages whose outcome was not written.
            mInFlight.insert(placeOf(o).key());
        } else if (o.value(QStringLiteral("record")).toString() == QLatin1String("message")) {
            const MessagePlace place = placeOf(o);
            mInFlight.remove(place.key());
            if (lineAt < qint64(0xffffffffu)) {
                // The table keeps only where the line starts; earlier() reads the record from the
                // file again when asked.
                mDone.assign(keyOf(place), std::uint32_t(lineAt));
            }
        } else if (o.contains(QStringLiteral("source")) && !o.contains(QStringLiteral("record"))) {
            const QString source = o.value(QStringLiteral("source")).toString();
            // Each source is listed once, in order of first appearance, while the insert below
            // lets its latest identity count.
            if (!identities.contains(source)) {
                sourceOrder << source;
            }
            identities.insert(source, o);
        }
    }
    for (const QString& source : std::as_const(sourceOrder)) {
        const QJsonObject was = identities.value(source);
        if (was.value(QStringLiteral("stream")).toBool()) {
            *error = QStringLiteral("%1 was read as a stream, which cannot be read again from where the "
                                    "interrupted import stopped")
                         .arg(source);
            return false;
        }
        // O_NONBLOCK keeps the open from hanging if the path has become a FIFO with no writer.
        const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QJsonObject now = identityOf(fd, source);
        if (fd >= 0) {
            ::close(fd);
        }
        // A failed open gives an empty object, which differs from any recorded identity and is
        // worded as unreadable.
        if (now != was) {
            *error = QStringLiteral("%1 changed since the interrupted import (%2): it cannot be resumed exactly")
                         .arg(source, describeChange(was, now));
            return false;
        }
        // Keeps sourceOpened() from writing this identity a second time.
        mIdentified.insert(source);
    }
    // If the last whole line ends at 900 and the file at 950, the torn 50 bytes are cut. Otherwise
    // a shorter line written at 900 would leave some of them behind it.
    if (!readOnly && whole < at && !mFile.resize(whole)) {
        *error = QStringLiteral("truncate(%1) failed: %2").arg(path, mFile.errorString());
        return false;
    }
    // In a read-only resume mLines stays unattached, which turns write(), storing() and message()
    // into no-ops.
    if (!readOnly) {
        mLines.attach(mFile.handle(), whole);
    }
    return true;
}

// Answers only from what resume() read; records written since are not looked up. A finished record
// is preferred, then the in-flight set, and otherwise the default answer stands.
EarlierMessage RunJournal::earlier(const MessagePlace& place) const
{
    EarlierMessage earlier;
    if (!mFile.isOpen()) {
        return earlier;
    }
    if (const std::optional<std::uint32_t> at = mDone.find(keyOf(place))) {
        const int fd = mFile.handle();
        QByteArray line(64 * 1024, Qt::Uninitialized);
        QByteArray whole;
        // Reads in blocks up to the LF, as a record can be longer than one block. pread() leaves
        // the file position alone.
        for (qint64 offset = *at;; offset += line.size()) {
            const ssize_t n = ::pread(fd, line.data(), size_t(line.size()), off_t(offset));
            if (n <= 0) {
                break;
            }
            const qsizetype end = QByteArray::fromRawData(line.constData(), n).indexOf('\n');
            whole.append(line.constData(), end < 0 ? n : end);
            if (end >= 0) {
                break;
            }
        }
        const std::optional<MessageRecord> record = ImportReport::fromJson(parseLine(whole));
        // Guards against two places with the same digest. The place is compared by offset when it
        // has one, else by entry.
        const bool same = record && record->place.source == place.source
            && (place.offset >= 0 ? record->place.offset == place.offset : record->place.entry == place.entry);
        if (same) {
            // Other outcomes, such as a failure, fall through, so that the message is delivered
            // again.
            if (record->outcome == MessageRecord::Outcome::Imported
                || record->outcome == MessageRecord::Outcome::Duplicate) {
                earlier.state = EarlierMessage::State::Done;
                earlier.record = *record;
                return earlier;
            }
        }
    }
    if (mInFlight.contains(place.key())) {
        earlier.state = EarlierMessage::State::InFlight;
    }
    return earlier;
}

// Compact JSON contains no line break, so one object stays one line. Nothing reaches the file
// until a flush(), here or in a later call.
void RunJournal::write(const QJsonObject& object)
{
    if (!mLines.isAttached()) {
        return;
    }
    mLines.pending() += QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Returns nothing to its caller: the first error is kept in mError, later ones do not replace it,
// and create() and finish() report it.
void RunJournal::flush()
{
    int err = 0;
    if (!mLines.flush(&err) && mError.isEmpty()) {
        mError = QStringLiteral("write(%1) failed: %2").arg(mFile.fileName(), qt_error_string(err));
    }
}

// Writes a source's identity at most once per journal. It needs no flush of its own: the "storing"
// line of the first message takes it to the file.
void RunJournal::sourceOpened(const QString& path, const QFile& file)
{
    if (mIdentified.contains(path)) {
        return;
    }
    mIdentified.insert(path);
    const QJsonObject identity = identityOf(file.handle(), path);
    if (!identity.isEmpty()) {
        write(identity);
    }
}

// Must be called before the message is handed to the store, and message() after the outcome is
// known. The other way round, resume() would take a settled message for one in flight.
void RunJournal::storing(const MessageRecord& record)
{
    if (!mLines.isAttached()) {
        return;
    }
    RecordText::appendStoringLine(mLines.pending(), record);
    // On file before the store is asked: a message the store may hold is named.
    flush();
}

void RunJournal::message(const MessageRecord& record)
{
    message(record, RecordText(record));
}

void RunJournal::message(const MessageRecord& record, const RecordText& text)
{
    if (!mLines.isAttached()) {
        return;
    }
    text.appendLine(mLines.pending(), record.folder);
    // Bounds the memory used when long stretches of messages are not stored and so no storing()
    // call flushes.
    if (mLines.pending().size() >= PendingLimit) {
        flush();
    }
}

// Does nothing when no journal was opened. The order matters: flush() may still set mError, and it
// needs the descriptor that close() takes away.
bool RunJournal::finish(bool remove, QString* error)
{
    if (!mFile.isOpen()) {
        return true;
    }
    flush();
    mLines.detach();
    const bool ok = mError.isEmpty();
    mFile.close();
    // A journal with a failed write goes even without `remove`, because lines may be missing from
    // it. One opened read-only stays in any case.
    if ((remove || !ok) && !mReadOnly) {
        QFile::remove(mFile.fileName());
        // The directory goes with the last journal: a store of finished runs keeps none.
        QDir().rmdir(QFileInfo(mFile.fileName()).absolutePath());
    }
    if (!ok) {
        *error = mError;
    }
    return ok;
}

} // namespace Ferry
