// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// Writes zip and tar fixtures with libarchive, for tests that link it.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

// Turns a list of in-memory members into an archive on disk. The writer gets its format, then its
// filter, then its output file, and after that the members go out in list order, each as a header
// followed by the bytes of a non-empty File. The first step that fails returns false, and a partly
// written file is not removed.
struct ArchiveMember {
    enum Type { File, Directory, Symlink, Hardlink, Device };
    QByteArray path;
    QByteArray data;
    Type type = File;
    QByteArray target; // for links
};

// `format` is a libarchive format name ("zip", "pax", "ustar"), `filter` a filter name
// ("gzip", "bzip2", "xz") or empty. False when libarchive refuses.
inline bool writeArchive(const QString& fileName, const char* format, const char* filter,
                         const QList<ArchiveMember>& members)
{
    // The deleter releases the writer on every early return below.
    std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_write_new(), archive_write_free);
    if (archive_write_set_format_by_name(a.get(), format) != ARCHIVE_OK) {
        return false;
    }
    // A null or empty filter adds none, so the output stays uncompressed.
    if (filter && *filter && archive_write_add_filter_by_name(a.get(), filter) != ARCHIVE_OK) {
        return false;
    }
    if (archive_write_open_filename(a.get(), QFile::encodeName(fileName).constData()) != ARCHIVE_OK) {
        return false;
    }
    for (const ArchiveMember& m : members) {
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> e(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(e.get(), m.path.constData());
        switch (m.type) {
        case ArchiveMember::File:
            archive_entry_set_filetype(e.get(), AE_IFREG);
            // The size goes into the header, so it must be set before the header is written.
            archive_entry_set_size(e.get(), m.data.size());
            break;
        case ArchiveMember::Directory:
            archive_entry_set_filetype(e.get(), AE_IFDIR);
            break;
        case ArchiveMember::Symlink:
            archive_entry_set_filetype(e.get(), AE_IFLNK);
            archive_entry_set_symlink(e.get(), m.target.constData());
            break;
        case ArchiveMember::Hardlink:
            archive_entry_set_filetype(e.get(), AE_IFREG);
            archive_entry_set_hardlink(e.get(), m.target.constData());
            // A hard link only names its target; any data in the member is ignored.
            archive_entry_set_size(e.get(), 0);
            break;
        case ArchiveMember::Device:
            archive_entry_set_filetype(e.get(), AE_IFCHR);
            archive_entry_set_rdev(e.get(), 0x0103);
            break;
        }
        archive_entry_set_perm(e.get(), m.type == ArchiveMember::Directory ? 0755 : 0644);
        // Even ARCHIVE_WARN counts as failure here, so a fixture is never silently altered.
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) {
            return false;
        }
        // The call returns the bytes taken: 4 for a 10-byte body differs from 10 and fails, as
        // does a negative error code.
        if (m.type == ArchiveMember::File && !m.data.isEmpty()
            && archive_write_data(a.get(), m.data.constData(), size_t(m.data.size())) != m.data.size()) {
            return false;
        }
    }
    // Closed explicitly because finishing the archive can still fail, and the deleter would
    // discard that result.
    return archive_write_close(a.get()) == ARCHIVE_OK;
}
