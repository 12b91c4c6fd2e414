// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// Read-only access to zip and tar archives as a tree of named entries.
//
//   TarnTar tar(path, QString());          // plain, gzip, bzip2 or xz tar, told by content
//   if (tar.open(QIODevice::ReadOnly)) {
//       const TarnArchiveDirectory* root = tar.directory();
//       for (const QString& name : root->entries()) { ... root->entry(name) ... }
//   }
//
// open() reads the whole archive once: it builds the entry tree and keeps every file
// entry's content in a private spool file, so that data() later costs one read and
// the archive is never decompressed twice; or, streaming, it keeps no content and
// data() reads the entry from the archive again (see setStreaming()). The archive
// object owns the tree; every entry stays valid until close() or destruction.
//
// Entry names come from the archive and are only names here: this layer never creates,
// opens or writes a file by an entry's name.
#pragma once

#include "tarnarchive_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TarnArchive;
class TarnArchiveDirectory;
class TarnArchiveSpool;
class TarnArchiveTreeBuilder;

// One named node of an archive's tree: a file or a directory.
class TARNARCHIVE_EXPORT TarnArchiveEntry
{
public:
    virtual ~TarnArchiveEntry();
    TarnArchiveEntry(const TarnArchiveEntry&) = delete;
    TarnArchiveEntry& operator=(const TarnArchiveEntry&) = delete;

    // The entry's own name: one path component, never containing '/'.
    QString name() const;
    // A file entry is a TarnArchiveFile, a directory entry a TarnArchiveDirectory.
    virtual bool isFile() const;
    virtual bool isDirectory() const;

protected:
    explicit TarnArchiveEntry(const QString& name);

private:
    QString m_name;
};

// A regular file of the archive.
class TARNARCHIVE_EXPORT TarnArchiveFile : public TarnArchiveEntry
{
public:
    ~TarnArchiveFile() override;

    bool isFile() const override;
    // Size of the uncompressed content in bytes.
    qint64 size() const;
    // The whole uncompressed content. Empty when the entry is empty or damaged, or the
    // spool cannot be read back (a warning is logged then).
    QByteArray data() const;
    // Writes the whole uncompressed content to `out` a block at a time, so that an
    // entry of any size costs the memory of one block. False, with the reason in
    // `*error`, when the entry is damaged (error()), its content cannot be read back
    // or `out` takes less than it is given; what was written by then stays in `out`.
    bool copyTo(QIODevice* out, QString* error = nullptr) const;
    // The entry's modification time as the archive records it (in UTC); invalid when
    // it records none.
    QDateTime date() const;
    // Why the content is not to be had: the entry's bytes fail a check of the archive
    // (a zip entry's CRC, data or a compression method that cannot be decoded, or the
    // gzip member of a tar that holds them fails its CRC or length or breaks off
    // undecodable, in which case the wrong bytes may lie in any entry of that member).
    // Empty for a sound entry.
    QString error() const;

private:
    friend class TarnArchiveTreeBuilder;
    TarnArchiveFile(const QString& name, const TarnArchiveSpool* spool);

    const TarnArchiveSpool* m_spool;
    qint64 m_offset = 0;
    qint64 m_size = 0;
    qint64 m_mtime = -1; // seconds since 1970; -1 for none
    QString m_error;
};

// A directory of the archive, explicit in the archive or implied by the paths below it.
class TARNARCHIVE_EXPORT TarnArchiveDirectory : public TarnArchiveEntry
{
public:
    ~TarnArchiveDirectory() override;

    bool isDirectory() const override;
    // Names of the direct entries, in the order they first appear in the archive.
    QStringList entries() const;
    // The direct entry called `name` (one component, no '/'), or null.
    const TarnArchiveEntry* entry(const QString& name) const;

private:
    friend class TarnArchiveTreeBuilder;
    explicit TarnArchiveDirectory(const QString& name);

    QStringList m_names;
    std::vector<std::unique_ptr<TarnArchiveEntry>> m_entries; // parallel to m_names
    QHash<QString, int> m_index;                              // name -> position
};

// An entry of an archive that was left out of its tree, and why; or, when `stopped`,
// the place where reading the archive had to end (`path` then names the entry being
// read, empty when none was); or, not stopped with an empty `path`, damage to the
// archive as a whole that may have cost entries no one can name.
struct TarnArchiveProblem {
    QString path;   // as the archive names it
    QString reason; // a short text for the user ("it leaves the archive's root")
    bool stopped = false;
};

// Common base of TarnZip and TarnTar.
class TARNARCHIVE_EXPORT TarnArchive
{
public:
    // Limits against hostile or broken archives. An entry larger than
    // MaximumEntrySize, or whose path has more than MaximumDepth components, is left
    // out of the tree (with a warning). An archive with more than MaximumEntryCount
    // entries, or more than MaximumTotalSize bytes of content, does not open.
    static constexpr qint64 MaximumEntrySize = qint64(1) << 30;
    static constexpr qint64 MaximumTotalSize = qint64(64) << 30;
    static constexpr int MaximumEntryCount = 2000000;
    static constexpr int MaximumDepth = 128;
    // An archive that expands to more than this many times its own size (and more
    // than MinimumExpansionBudget bytes), skipped entries counted, is read no further:
    // a compression bomb costs bounded time and disk, however it is built.
    static constexpr qint64 MaximumExpansion = 200;
    static constexpr qint64 MinimumExpansionBudget = qint64(1) << 30;

    virtual ~TarnArchive();
    TarnArchive(const TarnArchive&) = delete;
    TarnArchive& operator=(const TarnArchive&) = delete;

    QString fileName() const;

    // Reads the archive and builds its tree. Only QIODevice::ReadOnly is supported.
    // Returns false, with an empty tree and errorString() set, when the file is
    // missing, not of this archive's kind, truncated or corrupt (a gzip member of a
    // tar whose CRC or length fails included), or over the limits. An entry whose own
    // bytes fail their check is in the tree, with its error() set. Opening an open
    // archive returns false.
    bool open(QIODevice::OpenMode mode);
    // With salvaging on (before open()), an archive that is damaged, truncated or over
    // the limits after its first entry still opens, with the entries read before the
    // trouble, and problems() tells where it broke; entries with absolute paths are
    // left out rather than read below the root. A tar whose gzip member fails its CRC
    // or length opens with every entry of that member damaged (see error()). Off by
    // default.
    void setSalvaging(bool salvage);
    // With streaming on (before open()), open() reads the archive once to build the
    // tree and keeps no content: a file's data() reads it from the archive again, so
    // no temporary file is written. Reads in archive order cost one more pass over the
    // archive in all; a read of an entry behind the last one read starts the archive
    // over. Small hidden files are kept in memory, and so are small files of the
    // names given to setKeptNames(). Off by default.
    void setStreaming(bool streaming);
    // Names (the last path component) of files that streaming keeps in memory besides
    // the hidden ones, within the same limits: the bookkeeping files of a mail folder
    // that are read before its messages. Before open().
    void setKeptNames(const QStringList& names);
    // Streaming keeps hidden files of at most this size, up to the total.
    static constexpr qint64 MaximumKeptEntry = 1 << 20;
    static constexpr qint64 MaximumKeptTotal = qint64(64) << 20;

    // Replaces the expansion budget that open() works out from the archive's size
    // (see MaximumExpansion) by `bytes`; 0 goes back to the worked-out one.
    void setExpansionBudget(qint64 bytes);
    // The entries the last open() left out of the tree, in archive order, and the part
    // of the archive that could not be read, if any.
    QList<TarnArchiveProblem> problems() const;

    // Drops the tree and the spool; every entry pointer becomes invalid.
    void close();
    bool isOpen() const;

    // The root directory while open, else null. Owned by the archive.
    const TarnArchiveDirectory* directory() const;

    // Why the last open() failed; empty after a successful one.
    QString errorString() const;

protected:
    enum class Kind { Zip, Tar };
    TarnArchive(const QString& fileName, Kind kind);

private:
    class TARNARCHIVE_NO_EXPORT Private;
    std::unique_ptr<Private> d;
};

// A zip archive.
class TARNARCHIVE_EXPORT TarnZip : public TarnArchive
{
public:
    explicit TarnZip(const QString& fileName);
    ~TarnZip() override;
};

// A tar archive, uncompressed or compressed with gzip, bzip2 or xz. The format and the
// compression are recognised from the content, whatever the file name says;
// `mimeType` is accepted for callers that know it and may be empty.
class TARNARCHIVE_EXPORT TarnTar : public TarnArchive
{
public:
    TarnTar(const QString& fileName, const QString& mimeType = QString());
    ~TarnTar() override;
};
