// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: the archive layer over arbitrary bytes, read as a zip or a tar (plain
// or compressed), and the archive filter's walk over the entries it yields. Checks
// what the layer promises whatever the input: open() ends, every entry name is one
// path component, no file entry is larger than the limit or reads back other than its
// size (from the spool or, streaming, from the archive again, whole or a block at a
// time), and the filter hands over no more messages than the archive has files.
#include "fuzzinput.h"

#include <Ferry/Core/filterimporterbase.h>
#include <Ferry/Core/filterinfo.h>
#include <Ferry/Core/messagestatus.h>
#include <Ferry/Filters/filterarchive.h>

#include <tarnarchive.h>

#include <QBuffer>
#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace {

// Small enough that a compression bomb costs little time per input.
constexpr qint64 Budget = 64 << 20;

int walk(const TarnArchiveDirectory* dir, int depth)
{
    if (depth > TarnArchive::MaximumDepth + 1) {
        std::abort();
    }
    int files = 0;
    for (const QString& name : dir->entries()) {
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")) {
            std::abort();
        }
        const TarnArchiveEntry* entry = dir->entry(name);
        if (!entry) {
            std::abort();
        }
        if (entry->isFile()) {
            // A damaged entry gives none of its bytes; a sound one all of them.
            const auto* file = static_cast<const TarnArchiveFile*>(entry);
            const qint64 expected = file->error().isEmpty() ? file->size() : 0;
            const QByteArray bytes = file->data();
            if (file->size() > TarnArchive::MaximumEntrySize || bytes.size() != expected) {
                std::abort();
            }
            // Copied out a block at a time, the same bytes; a damaged entry not at all.
            QBuffer copy;
            copy.open(QIODevice::WriteOnly);
            if (file->copyTo(&copy) != file->error().isEmpty() || copy.data() != bytes) {
                std::abort();
            }
            ++files;
        } else if (entry->isDirectory()) {
            files += walk(static_cast<const TarnArchiveDirectory*>(entry), depth + 1);
        } else {
            std::abort();
        }
    }
    return files;
}

// Takes every entry, reads it, keeps nothing.
class Importer : public Ferry::FilterImporterBase
{
public:
    using FilterImporterBase::FilterImporterBase;
    bool importMessage(const TarnArchiveFile* file, const QString&, const Ferry::MessageStatus&, int&,
                       int& imported) override
    {
        // The filter never hands over an entry whose bytes failed a check.
        if (!file->error().isEmpty() || file->data().size() != file->size()) {
            std::abort();
        }
        ++imported;
        ++taken;
        return true;
    }
    int taken = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool zip = size >= 2 && data[0] == 'P' && data[1] == 'K';
    const QString path = writeFuzzInput("archive", zip ? ".zip" : ".tar", data, size);
    if (path.isEmpty()) {
        return 0;
    }
    int files = -1;
    for (const bool salvage : {false, true}) {
        std::unique_ptr<TarnArchive> archive = zip ? std::unique_ptr<TarnArchive>(new TarnZip(path))
                                                   : std::unique_ptr<TarnArchive>(new TarnTar(path));
        archive->setSalvaging(salvage);
        archive->setStreaming(salvage); // the filter's way: salvaging and streaming
        archive->setExpansionBudget(Budget);
        if (archive->open(QIODevice::ReadOnly)) {
            files = walk(archive->directory(), 0);
        } else if (archive->isOpen() || archive->directory() || archive->errorString().isEmpty()) {
            std::abort();
        }
    }
    // The filter reads the archive again with its own budget: only inputs that stay
    // small are handed to it.
    if (files >= 0 && files < 10000 && size < (1 << 20)) {
        Ferry::FilterInfo info;
        Importer importer(&info);
        Ferry::FilterSkiffArchive filter;
        filter.setFilterImporter(&importer);
        filter.setFilterInfo(&info);
        filter.importMails(path);
        if (importer.taken > files) {
            std::abort();
        }
    }
    QFile::remove(path);
    return 0;
}
