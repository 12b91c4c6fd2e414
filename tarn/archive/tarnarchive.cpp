// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// Parses untrusted input: archives come from the user's disk and may be truncated,
// corrupt or made to exhaust memory. libarchive does the parsing; this file only
// turns its stream of headers into a bounded tree.
#include "tarnarchive.h"

#include "tarnarchivelog_p.h"
#include "tarngzipcheck_p.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QDir>

#include <algorithm>
#include <limits>

#include <functional>

#include <archive.h>
#include <archive_entry.h>

Q_LOGGING_CATEGORY(TARN_ARCHIVE_LOG, "org.tarn.archive", QtWarningMsg)

namespace {

struct ArchiveReadFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<struct archive, ArchiveReadFree>;

constexpr qint64 ReadChunk = 64 * 1024;

QString errorText(struct archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown archive error");
}

QString entryPath(struct archive_entry* e)
{
    if (const char* utf8 = archive_entry_pathname_utf8(e)) {
        return QString::fromUtf8(utf8);
    }
    if (const char* local = archive_entry_pathname(e)) {
        return QString::fromLocal8Bit(local);
    }
    return QString();
}

// Splits an archive path into its components. Empty and "." components are dropped,
// so "./a//b/" is a/b. Returns false for a path that climbs with "..": such a name
// has no place in the tree.
bool splitPath(const QString& path, QStringList& parts)
{
    parts.clear();
    const QStringList raw = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : raw) {
        if (part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            return false;
        }
        parts << part;
    }
    return true;
}

} // namespace

// File contents read during open(), kept on disk so that a large archive does not
// have to fit in memory. Removed with the archive's tree.
class TarnArchiveSpool
{
public:
    bool create(QString& error)
    {
        m_file.setFileTemplate(QDir::tempPath() + QStringLiteral("/tarnarchive-XXXXXX"));
        if (!m_file.open()) {
            error = QStringLiteral("creating a spool file in %1 failed: %2").arg(QDir::tempPath(), m_file.errorString());
            return false;
        }
        return true;
    }
    bool isCreated() const { return m_file.isOpen(); }
    qint64 size() const { return m_size; }

    bool append(const char* data, qint64 length)
    {
        if (m_file.write(data, length) != length) {
            return false;
        }
        m_size += length;
        return true;
    }
    // Drops whatever was appended after `size`.
    void truncate(qint64 size)
    {
        if (!m_file.isOpen()) {
            return;
        }
        m_file.flush();
        m_file.resize(size);
        m_file.seek(size);
        m_size = size;
    }
    bool finish() { return !m_file.isOpen() || m_file.flush(); }

    // Streaming: no content is kept on disk. A file's `offset` is then the number of
    // its header in the archive, and read() reads it from the archive anew, at once
    // when the reads come in archive order (the reader only ever goes forward, and
    // starts over only for an entry behind it). Small entries kept by keep() are
    // served from memory.
    void setStreaming(std::function<ArchiveReader()> makeReader, const QString& fileName)
    {
        m_makeReader = std::move(makeReader);
        m_archiveName = fileName;
    }
    bool isStreaming() const { return bool(m_makeReader); }
    void keep(qint64 ordinal, const QByteArray& data) { m_kept.insert(ordinal, data); }
    // Opening went on past the entry `ordinal`, whose data could not be decoded, with a
    // fresh reader that skipped every entry up to it.
    void markRestart(qint64 ordinal) { m_restarts.push_back(ordinal); }
    // The entry's data was read through when the archive was opened (else skipped).
    void markRead(qint64 ordinal)
    {
        if (qint64(m_readThrough.size()) <= ordinal) {
            m_readThrough.resize(size_t(ordinal) + 1, false);
        }
        m_readThrough[size_t(ordinal)] = true;
    }

    QByteArray read(qint64 offset, qint64 length) const
    {
        QByteArray out;
        out.reserve(length);
        const bool whole = copy(offset, length, [&out](const char* data, qint64 n) {
            out.append(data, n);
            return true;
        });
        return whole ? out : QByteArray();
    }

    // Hands the content to `sink` a block at a time; false when it cannot be read
    // back in full or `sink` refuses a block.
    bool copy(qint64 offset, qint64 length, const std::function<bool(const char*, qint64)>& sink) const
    {
        if (isStreaming()) {
            return fetch(offset, length, sink);
        }
        if (!m_file.seek(offset)) {
            qCWarning(TARN_ARCHIVE_LOG) << "seeking in" << m_file.fileName() << "failed:" << m_file.errorString();
            return false;
        }
        QByteArray buffer(qMin(length, ReadChunk), Qt::Uninitialized);
        for (qint64 left = length; left > 0;) {
            const qint64 n = m_file.read(buffer.data(), qMin(left, qint64(buffer.size())));
            if (n <= 0) {
                qCWarning(TARN_ARCHIVE_LOG) << "reading" << length << "bytes of" << m_file.fileName()
                                            << "failed:" << m_file.errorString();
                return false;
            }
            if (!sink(buffer.constData(), n)) {
                return false;
            }
            left -= n;
        }
        return true;
    }

private:
    bool fetch(qint64 ordinal, qint64 length, const std::function<bool(const char*, qint64)>& sink) const
    {
        const auto kept = m_kept.constFind(ordinal);
        if (kept != m_kept.constEnd()) {
            return kept->isEmpty() || sink(kept->constData(), kept->size());
        }
        // Entries after a place where opening started over are found as it found them:
        // by a fresh reader that skips everything up to that place.
        qint64 restart = -1;
        for (const qint64 r : m_restarts) {
            if (r < ordinal) {
                restart = r;
            }
        }
        if (!m_stream || m_next > ordinal || m_next <= restart) {
            m_stream = m_makeReader();
            m_next = 0;
            if (!m_stream || archive_read_open_filename(m_stream.get(), QFile::encodeName(m_archiveName).constData(),
                                                        size_t(ReadChunk)) != ARCHIVE_OK) {
                qCWarning(TARN_ARCHIVE_LOG) << "reopening" << m_archiveName << "failed";
                m_stream.reset();
                return false;
            }
            for (; m_next <= restart; ++m_next) {
                struct archive_entry* e = nullptr;
                const int rc = archive_read_next_header(m_stream.get(), &e);
                if ((rc != ARCHIVE_OK && rc != ARCHIVE_WARN) || archive_read_data_skip(m_stream.get()) != ARCHIVE_OK) {
                    qCWarning(TARN_ARCHIVE_LOG) << "skipping to entry" << ordinal << "of" << m_archiveName << "failed";
                    m_stream.reset();
                    return false;
                }
            }
        }
        for (;;) {
            struct archive_entry* e = nullptr;
            const int rc = archive_read_next_header(m_stream.get(), &e);
            if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
                qCWarning(TARN_ARCHIVE_LOG) << "reading entry" << ordinal << "of" << m_archiveName
                                            << "failed:" << errorText(m_stream.get());
                m_stream.reset();
                return false;
            }
            const qint64 at = m_next++;
            if (at != ordinal) {
                // Passed over exactly as opening passed over it (read through, or
                // skipped): in a damaged archive the two may find different ends.
                if (at < qint64(m_readThrough.size()) && m_readThrough[size_t(at)]) {
                    QByteArray drain(ReadChunk, Qt::Uninitialized);
                    while (archive_read_data(m_stream.get(), drain.data(), size_t(drain.size())) > 0) {
                    }
                }
                continue;
            }
            QByteArray buffer(qMin(qMax(length, qint64(1)), ReadChunk), Qt::Uninitialized);
            qint64 got = 0;
            while (got < length) {
                const la_ssize_t n =
                    archive_read_data(m_stream.get(), buffer.data(), size_t(qMin(length - got, qint64(buffer.size()))));
                if (n <= 0) {
                    break;
                }
                if (!sink(buffer.constData(), n)) {
                    m_stream.reset();
                    return false;
                }
                got += n;
            }
            if (got != length) {
                qCWarning(TARN_ARCHIVE_LOG) << "entry" << ordinal << "of" << m_archiveName << "changed since it was opened";
                m_stream.reset();
                return false;
            }
            return true;
        }
    }

    mutable QTemporaryFile m_file;
    qint64 m_size = 0;
    std::function<ArchiveReader()> m_makeReader;
    QString m_archiveName;
    QHash<qint64, QByteArray> m_kept;
    std::vector<bool> m_readThrough;
    std::vector<qint64> m_restarts;
    mutable ArchiveReader m_stream;
    mutable qint64 m_next = 0; // number of the header the stream reads next
};

// ---------------------------------------------------------------------------

TarnArchiveEntry::TarnArchiveEntry(const QString& name)
    : m_name(name)
{
}

TarnArchiveEntry::~TarnArchiveEntry() = default;

QString TarnArchiveEntry::name() const
{
    return m_name;
}

bool TarnArchiveEntry::isFile() const
{
    return false;
}

bool TarnArchiveEntry::isDirectory() const
{
    return false;
}

TarnArchiveFile::TarnArchiveFile(const QString& name, const TarnArchiveSpool* spool)
    : TarnArchiveEntry(name)
    , m_spool(spool)
{
}

TarnArchiveFile::~TarnArchiveFile() = default;

bool TarnArchiveFile::isFile() const
{
    return true;
}

qint64 TarnArchiveFile::size() const
{
    return m_size;
}

QDateTime TarnArchiveFile::date() const
{
    return m_mtime < 0 ? QDateTime() : QDateTime::fromSecsSinceEpoch(m_mtime, Qt::UTC);
}

QByteArray TarnArchiveFile::data() const
{
    if (m_size == 0 || !m_error.isEmpty()) {
        return QByteArray();
    }
    return m_spool->read(m_offset, m_size);
}

bool TarnArchiveFile::copyTo(QIODevice* out, QString* error) const
{
    if (!m_error.isEmpty()) {
        if (error) {
            *error = m_error;
        }
        return false;
    }
    if (m_size == 0) {
        return true;
    }
    bool written = true;
    const bool read = m_spool->copy(m_offset, m_size, [&](const char* data, qint64 n) {
        written = out->write(data, n) == n;
        return written;
    });
    if (!read && error) {
        *error = written ? QStringLiteral("the entry %1 could not be read back from the archive").arg(name())
                         : out->errorString();
    }
    return read;
}

QString TarnArchiveFile::error() const
{
    return m_error;
}

TarnArchiveDirectory::TarnArchiveDirectory(const QString& name)
    : TarnArchiveEntry(name)
{
}

TarnArchiveDirectory::~TarnArchiveDirectory() = default;

bool TarnArchiveDirectory::isDirectory() const
{
    return true;
}

QStringList TarnArchiveDirectory::entries() const
{
    return m_names;
}

const TarnArchiveEntry* TarnArchiveDirectory::entry(const QString& name) const
{
    const auto it = m_index.constFind(name);
    return it == m_index.constEnd() ? nullptr : m_entries[*it].get();
}

// ---------------------------------------------------------------------------

// Grows the tree from the archive's paths. A path names its directories implicitly;
// a later entry of the same path replaces an earlier file, as tar extraction would.
class TarnArchiveTreeBuilder
{
public:
    explicit TarnArchiveTreeBuilder(const TarnArchiveSpool* spool)
        : m_root(new TarnArchiveDirectory(QString()))
        , m_spool(spool)
    {
    }

    int count() const { return m_count; }
    std::unique_ptr<TarnArchiveDirectory> takeRoot() { return std::move(m_root); }

    // The directory named by the first `depth` parts, created as needed; null when a
    // file is in the way.
    TarnArchiveDirectory* directory(const QStringList& parts, int depth)
    {
        TarnArchiveDirectory* dir = m_root.get();
        for (int i = 0; i < depth; ++i) {
            TarnArchiveEntry* child = find(dir, parts.at(i));
            if (!child) {
                child = insert(dir, std::unique_ptr<TarnArchiveEntry>(new TarnArchiveDirectory(parts.at(i))));
            }
            if (!child->isDirectory()) {
                return nullptr;
            }
            dir = static_cast<TarnArchiveDirectory*>(child);
        }
        return dir;
    }

    // The file placed, or null when a directory is in the way. `mtime` in seconds since
    // 1970, -1 for none.
    TarnArchiveFile* addFile(const QStringList& parts, qint64 offset, qint64 size, qint64 mtime,
                             const QString& error = QString())
    {
        TarnArchiveDirectory* dir = directory(parts, parts.size() - 1);
        if (!dir) {
            return nullptr;
        }
        TarnArchiveEntry* existing = find(dir, parts.last());
        TarnArchiveFile* file;
        if (existing) {
            if (!existing->isFile()) {
                return nullptr;
            }
            file = static_cast<TarnArchiveFile*>(existing);
        } else {
            file = static_cast<TarnArchiveFile*>(
                insert(dir, std::unique_ptr<TarnArchiveEntry>(new TarnArchiveFile(parts.last(), m_spool))));
        }
        file->m_offset = offset;
        file->m_size = size;
        file->m_mtime = mtime;
        file->m_error = error;
        return file;
    }

    static void setError(TarnArchiveFile* file, const QString& error) { file->m_error = error; }

    const TarnArchiveFile* findFile(const QStringList& parts)
    {
        const TarnArchiveEntry* entry = m_root.get();
        for (const QString& part : parts) {
            if (!entry->isDirectory()) {
                return nullptr;
            }
            entry = static_cast<const TarnArchiveDirectory*>(entry)->entry(part);
            if (!entry) {
                return nullptr;
            }
        }
        return entry->isFile() ? static_cast<const TarnArchiveFile*>(entry) : nullptr;
    }

    static qint64 offsetOf(const TarnArchiveFile* file) { return file->m_offset; }
    static qint64 mtimeOf(const TarnArchiveFile* file) { return file->m_mtime; }

private:
    static TarnArchiveEntry* find(TarnArchiveDirectory* dir, const QString& name)
    {
        const auto it = dir->m_index.constFind(name);
        return it == dir->m_index.constEnd() ? nullptr : dir->m_entries[*it].get();
    }

    TarnArchiveEntry* insert(TarnArchiveDirectory* dir, std::unique_ptr<TarnArchiveEntry> entry)
    {
        ++m_count;
        TarnArchiveEntry* raw = entry.get();
        dir->m_index.insert(raw->name(), int(dir->m_entries.size()));
        dir->m_names << raw->name();
        dir->m_entries.push_back(std::move(entry));
        return raw;
    }

    std::unique_ptr<TarnArchiveDirectory> m_root;
    const TarnArchiveSpool* m_spool;
    int m_count = 0;
};

// ---------------------------------------------------------------------------

class TarnArchive::Private
{
public:
    Private(const QString& name, Kind k)
        : fileName(name)
        , kind(k)
    {
    }

    // Reads the archive; a zip by its central directory, or with `streamed` by its
    // local headers alone.
    bool read(bool streamed = false);
    // read(), and for a zip whose central directory does not lead to its entries, a
    // second reading by the local headers; the reading that finds more is kept.
    bool readBest();
    // Copies the current entry's content to the spool. Returns 1 when copied, 2 when
    // the entry's data fails its check (`damage` says why; nothing is kept), 3 when it
    // cannot be decoded and the reader can go no further (`damage` and `error` say why),
    // 0 when the entry is to be left out, -1 when the archive cannot be read on.
    // Streaming, the content is only counted, except for a small entry that `keep`
    // asks for, which is returned in `kept`.
    int copyData(struct archive* a, const QString& path, qint64& offset, qint64& size, QString& damage,
                 bool keep = false, QByteArray* kept = nullptr);
    ArchiveReader makeReader(bool streamed) const;

    // Notes an entry left out, for the caller and the log.
    void skip(const QString& path, const QString& reason)
    {
        qCWarning(TARN_ARCHIVE_LOG).noquote() << "skipping" << path << "in" << fileName << ":" << reason;
        problems.append(TarnArchiveProblem{path, reason});
    }
    // True when the archive has expanded past its budget.
    // Both the stream's position (a tar's skipped data included) and the content
    // read (a zip's inflated entries) count.
    bool overBudget(struct archive* a) const
    {
        return qMax(qint64(archive_filter_bytes(a, 0)), expanded) > expansionBudget;
    }

    QString fileName;
    Kind kind;
    std::unique_ptr<TarnArchiveSpool> spool;
    std::unique_ptr<TarnArchiveDirectory> root;
    QString error;
    bool salvage = false;
    bool streaming = false;
    QStringList keptNames;
    qint64 keptBytes = 0;
    QList<TarnArchiveProblem> problems;
    qint64 expansionBudget = 0;
    qint64 fixedBudget = 0;
    qint64 expanded = 0;
};

ArchiveReader TarnArchive::Private::makeReader(bool streamed) const
{
    ArchiveReader reader(archive_read_new());
    if (!reader) {
        return reader;
    }
    if (kind == Kind::Zip && streamed) {
        archive_read_support_format_zip_streamable(reader.get());
    } else if (kind == Kind::Zip) {
        archive_read_support_format_zip(reader.get());
    } else {
        archive_read_support_format_tar(reader.get());
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_filter_bzip2(reader.get());
        archive_read_support_filter_xz(reader.get());
    }
    return reader;
}

int TarnArchive::Private::copyData(struct archive* a, const QString& path, qint64& offset, qint64& size,
                                   QString& damage, bool keep, QByteArray* kept)
{
    offset = spool->size();
    size = 0;
    bool tooLarge = false;
    QByteArray buffer(ReadChunk, Qt::Uninitialized);
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer.data(), size_t(buffer.size()));
        if (n == 0) {
            if (tooLarge) {
                skip(path, QStringLiteral("larger than %1 bytes").arg(MaximumEntrySize));
                return 0;
            }
            return 1;
        }
        if (n < 0) {
            spool->truncate(offset);
            if (n == ARCHIVE_FATAL) {
                // The data cannot be decoded, and the reader can go no further.
                error = errorText(a);
                damage = error;
                size = 0;
                return 3;
            }
            // A damaged or unsupported entry (bad checksum, unknown compression
            // method): a message that cannot be had, while the entries after it may
            // still be fine.
            qCWarning(TARN_ARCHIVE_LOG).noquote() << "reading" << path << "in" << fileName << "failed:" << errorText(a);
            damage = errorText(a);
            size = 0;
            return 2;
        }
        expanded += n;
        if (overBudget(a)) {
            spool->truncate(offset);
            error = QStringLiteral("it expands to more than %1 bytes (%2 times its size)")
                        .arg(expansionBudget)
                        .arg(MaximumExpansion);
            return -1;
        }
        // An entry over the limit is read to its end and dropped, not skipped by the
        // library: reading it here keeps its cost within the expansion budget.
        if (tooLarge || size + n > MaximumEntrySize) {
            if (!tooLarge) {
                spool->truncate(offset);
                tooLarge = true;
            }
            continue;
        }
        if (spool->isStreaming()) {
            size += n;
            if (keep && kept->size() + n <= MaximumKeptEntry) {
                kept->append(buffer.constData(), n);
            } else if (keep) {
                keep = false; // too large after all: read from the archive when asked
                kept->clear();
            }
            continue;
        }
        if (spool->size() + n > MaximumTotalSize) {
            error = QStringLiteral("more than %1 bytes of content").arg(MaximumTotalSize);
            return -1;
        }
        if (!spool->append(buffer.constData(), n)) {
            error = QStringLiteral("writing the spool file failed");
            return -1;
        }
        size += n;
    }
}

bool TarnArchive::Private::readBest()
{
    const bool ok = read();
    const bool whole = ok && !std::any_of(problems.cbegin(), problems.cend(),
                                          [](const TarnArchiveProblem& p) { return p.stopped; });
    if (kind != Kind::Zip || !salvage || whole) {
        return ok;
    }
    auto countFiles = [](const TarnArchiveDirectory* dir, auto& self) -> int {
        int n = 0;
        for (const QString& name : dir->entries()) {
            const TarnArchiveEntry* e = dir->entry(name);
            n += e->isFile() ? 1 : self(static_cast<const TarnArchiveDirectory*>(e), self);
        }
        return n;
    };
    const int found = ok ? countFiles(root.get(), countFiles) : 0;
    std::unique_ptr<TarnArchiveSpool> firstSpool = std::move(spool);
    std::unique_ptr<TarnArchiveDirectory> firstRoot = std::move(root);
    const QList<TarnArchiveProblem> firstProblems = problems;
    const QString firstError = error;
    error.clear();
    if (read(true) && countFiles(root.get(), countFiles) > found) {
        qCWarning(TARN_ARCHIVE_LOG).noquote() << fileName << "read by its local headers: its central directory is damaged";
        // Reading by the local headers passes over one that is damaged without a word,
        // and which entries the central directory names is not known past the damage.
        problems.append(TarnArchiveProblem{QString(),
                                           QStringLiteral("its central directory is damaged, so its entries were "
                                                          "read by their local headers, which pass over a damaged "
                                                          "one")});
        return true;
    }
    spool = std::move(firstSpool);
    root = std::move(firstRoot);
    problems = firstProblems;
    error = firstError;
    return ok;
}

bool TarnArchive::Private::read(bool streamed)
{
    problems.clear();
    root.reset();
    ArchiveReader reader = makeReader(streamed);
    if (!reader) {
        error = QStringLiteral("out of memory");
        return false;
    }
    struct archive* a = reader.get();
    const QByteArray localName = QFile::encodeName(fileName);
    if (archive_read_open_filename(a, localName.constData(), size_t(ReadChunk)) != ARCHIVE_OK) {
        error = errorText(a);
        return false;
    }
    expansionBudget = fixedBudget > 0 ? fixedBudget
                                      : qMax(MinimumExpansionBudget, QFileInfo(fileName).size() * MaximumExpansion);
    expanded = 0;

    // libarchive does not check the trailers of a gzip-compressed tar; zlib does, in a
    // pass of its own. A member that fails, or whose data cannot be decoded somewhere
    // (which zlib notices only some way after the damage), holds wrong bytes that
    // cannot be placed, so every entry with bytes in it is damaged.
    QList<TarnGzipFailedMember> failedMembers;
    if (kind == Kind::Tar) {
        failedMembers = tarnFailedGzipMembers(fileName);
        for (const TarnGzipFailedMember& m : std::as_const(failedMembers)) {
            qCWarning(TARN_ARCHIVE_LOG).noquote() << "the gzip data of" << fileName << "fails its check:" << m.why;
        }
        if (!failedMembers.isEmpty() && !salvage) {
            error = QStringLiteral("the compressed data fails its check (%1)").arg(failedMembers.first().why);
            return false;
        }
    }
    TarnArchiveFile* lastFile = nullptr; // the last entry with data, until its end is known
    qint64 lastStart = 0;
    auto settle = [&](qint64 end) {
        for (const TarnGzipFailedMember& m : std::as_const(failedMembers)) {
            if (lastFile && lastStart < m.end && end > m.start) {
                TarnArchiveTreeBuilder::setError(lastFile, QStringLiteral("the compressed data of the archive fails "
                                                                          "its check (%1), and the wrong bytes may "
                                                                          "lie in this entry")
                                                               .arg(m.why));
            }
        }
        lastFile = nullptr;
    };

    spool.reset(new TarnArchiveSpool);
    if (streaming) {
        spool->setStreaming([this, streamed] { return makeReader(streamed); }, fileName);
    }
    keptBytes = 0;
    qint64 ordinal = -1; // of the header in hand
    TarnArchiveTreeBuilder builder(spool.get());
    int entriesSeen = 0;
    QString current; // the entry being read
    // Reading cannot go on (`error` says why): with salvaging, what was read before
    // stays and the trouble becomes a problem of the archive.
    auto salvaged = [&]() {
        if (!salvage || entriesSeen == 0) {
            return false;
        }
        qCWarning(TARN_ARCHIVE_LOG).noquote() << "reading" << fileName << "stopped:" << error;
        problems.append(TarnArchiveProblem{current, error, true});
        error.clear();
        return true;
    };
    QStringList parts;
    for (;;) {
        struct archive_entry* e = nullptr;
        current.clear();
        const int rc = archive_read_next_header(a, &e);
        if (rc != ARCHIVE_EOF && rc != ARCHIVE_OK && rc != ARCHIVE_WARN && lastFile && archive_filter_count(a) > 1) {
            // Compressed data found damaged at a header is damaged some way before it:
            // the entry read last may hold the start.
            TarnArchiveTreeBuilder::setError(lastFile, QStringLiteral("the archive breaks off after this entry (%1), "
                                                                      "and its end may be damaged")
                                                           .arg(errorText(a)));
        }
        // Where the entry before this one ended, in the uncompressed archive.
        settle(rc == ARCHIVE_EOF || rc == ARCHIVE_OK || rc == ARCHIVE_WARN ? archive_read_header_position(a)
                                                                           : std::numeric_limits<qint64>::max());
        if (rc == ARCHIVE_EOF) {
            break;
        }
        if (rc == ARCHIVE_WARN) {
            qCDebug(TARN_ARCHIVE_LOG) << fileName << ":" << errorText(a);
        } else if (rc != ARCHIVE_OK) {
            error = errorText(a);
            if (salvaged()) {
                break;
            }
            return false;
        }
        ++entriesSeen;
        ++ordinal;
        current.clear();
        if (overBudget(a)) {
            error = QStringLiteral("it expands to more than %1 bytes (%2 times its size)")
                        .arg(expansionBudget)
                        .arg(MaximumExpansion);
            if (salvaged()) {
                break;
            }
            return false;
        }

        const QString path = entryPath(e);
        current = path;
        if (!splitPath(path, parts)) {
            skip(path, QStringLiteral("it leaves the archive's root"));
            continue;
        }
        if (salvage && path.startsWith(QLatin1Char('/'))) {
            skip(path, QStringLiteral("an absolute path"));
            continue;
        }
        if (parts.isEmpty()) {
            continue;
        }
        if (parts.size() > MaximumDepth) {
            skip(path.left(200), QStringLiteral("more than %1 levels deep").arg(MaximumDepth));
            continue;
        }

        bool placed = true;
        const auto type = archive_entry_filetype(e);
        const char* link = archive_entry_hardlink(e);
        if (type == AE_IFDIR) {
            // A folder holds no data of its own: one that does is a file whose type
            // was damaged, and its content is not to be passed over without a word.
            if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0) {
                skip(path, QStringLiteral("a folder that holds %1 bytes, perhaps a damaged file")
                               .arg(archive_entry_size(e)));
            }
            placed = builder.directory(parts, parts.size()) != nullptr;
        } else if (link && archive_entry_size(e) == 0) {
            // A tar hard link names an earlier member and carries no data itself.
            QStringList target;
            const TarnArchiveFile* original = splitPath(QString::fromUtf8(link), target) ? builder.findFile(target) : nullptr;
            if (!original) {
                skip(path, QStringLiteral("a link to a missing file"));
                continue;
            }
            placed = nullptr != builder.addFile(parts, TarnArchiveTreeBuilder::offsetOf(original), original->size(),
                                                archive_entry_mtime_is_set(e) ? qint64(archive_entry_mtime(e))
                                                                              : TarnArchiveTreeBuilder::mtimeOf(original),
                                                original->error());
        } else if (type == AE_IFREG || link) {
            if (archive_entry_is_data_encrypted(e)) {
                skip(path, QStringLiteral("encrypted"));
                continue;
            }
            if (!streaming && !spool->isCreated() && !spool->create(error)) {
                return false;
            }
            qint64 offset = 0;
            qint64 size = 0;
            // Streaming keeps the small hidden files (a folder's own bookkeeping) in
            // memory, since they are read out of archive order.
            const bool keep = streaming && (parts.last().startsWith(QLatin1Char('.')) || keptNames.contains(parts.last()))
                && archive_entry_size(e) <= MaximumKeptEntry && keptBytes < MaximumKeptTotal;
            QByteArray kept;
            QString damage;
            const qint64 start = archive_read_header_position(a);
            int copied = copyData(a, path, offset, size, damage, keep, &kept);
            if (streaming && copied != 3) {
                spool->markRead(ordinal);
            }
            // A zip's entries are compressed each on its own: past one that cannot be
            // decoded the others are read from a fresh reader, which skips to them.
            if (copied == 3 && kind == Kind::Zip && !streamed) {
                reader = makeReader(streamed);
                a = reader.get();
                bool reopened = a && archive_read_open_filename(a, localName.constData(), size_t(ReadChunk)) == ARCHIVE_OK;
                for (qint64 i = 0; reopened && i <= ordinal; ++i) {
                    struct archive_entry* skipped = nullptr;
                    const int r = archive_read_next_header(a, &skipped);
                    reopened = (r == ARCHIVE_OK || r == ARCHIVE_WARN) && archive_read_data_skip(a) == ARCHIVE_OK;
                }
                if (reopened) {
                    error.clear();
                    copied = 2;
                    spool->markRestart(ordinal);
                }
            }
            if (copied < 0 || copied == 3) {
                if (salvaged()) {
                    break;
                }
                return false;
            }
            if (copied == 0) {
                continue;
            }
            if (streaming) {
                offset = ordinal;
                if (keep && kept.size() == size && copied == 1) {
                    spool->keep(ordinal, kept);
                    keptBytes += size;
                }
            }
            TarnArchiveFile* placedFile = builder.addFile(
                parts, offset, size, archive_entry_mtime_is_set(e) ? qint64(archive_entry_mtime(e)) : -1, damage);
            placed = placedFile != nullptr;
            if (!placed && !streaming) {
                spool->truncate(offset);
            }
            if (placedFile && copied == 1) {
                lastFile = placedFile;
                lastStart = start;
            }
        } else {
            // Symbolic links, devices and FIFOs are no content of a mail archive.
            skip(path, type == AE_IFLNK ? QStringLiteral("a symbolic link")
                                        : QStringLiteral("not a file or a directory"));
            continue;
        }
        if (!placed) {
            skip(path, QStringLiteral("a file and a directory of the same name"));
        }
        if (builder.count() > MaximumEntryCount) {
            error = QStringLiteral("more than %1 entries").arg(MaximumEntryCount);
            if (salvaged()) {
                break;
            }
            return false;
        }
    }
    settle(std::numeric_limits<qint64>::max());
    if (!spool->finish()) {
        error = QStringLiteral("writing the spool file failed");
        return false;
    }
    root = builder.takeRoot();
    return true;
}

TarnArchive::TarnArchive(const QString& fileName, Kind kind)
    : d(new Private(fileName, kind))
{
}

TarnArchive::~TarnArchive() = default;

QString TarnArchive::fileName() const
{
    return d->fileName;
}

bool TarnArchive::open(QIODevice::OpenMode mode)
{
    if (d->root) {
        d->error = QStringLiteral("already open");
        return false;
    }
    if ((mode & QIODevice::ReadWrite) != QIODevice::ReadOnly) {
        d->error = QStringLiteral("only reading is supported");
        return false;
    }
    d->error.clear();
    if (!d->readBest()) {
        qCWarning(TARN_ARCHIVE_LOG).nospace() << "reading " << d->fileName << " failed: " << d->error;
        d->root.reset();
        d->spool.reset();
        return false;
    }
    return true;
}

void TarnArchive::setSalvaging(bool salvage)
{
    d->salvage = salvage;
}

void TarnArchive::setKeptNames(const QStringList& names)
{
    d->keptNames = names;
}

void TarnArchive::setStreaming(bool streaming)
{
    d->streaming = streaming;
}

void TarnArchive::setExpansionBudget(qint64 bytes)
{
    d->fixedBudget = bytes;
}

QList<TarnArchiveProblem> TarnArchive::problems() const
{
    return d->problems;
}

void TarnArchive::close()
{
    d->root.reset();
    d->spool.reset();
}

bool TarnArchive::isOpen() const
{
    return d->root != nullptr;
}

const TarnArchiveDirectory* TarnArchive::directory() const
{
    return d->root.get();
}

QString TarnArchive::errorString() const
{
    return d->error;
}

TarnZip::TarnZip(const QString& fileName)
    : TarnArchive(fileName, Kind::Zip)
{
}

TarnZip::~TarnZip() = default;

TarnTar::TarnTar(const QString& fileName, const QString& mimeType)
    : TarnArchive(fileName, Kind::Tar)
{
    Q_UNUSED(mimeType)
}

TarnTar::~TarnTar() = default;
