// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterimporterbase.h"

#include "messagefile.h"
#include "messagestatus.h"

#include <QDir>

namespace Ferry {

// Supplies the defaults that let an importer override only what it supports: messages are refused,
// nothing is counted and no details are kept. The newer calls, importMessageFile() and
// importArchiveEntry(), are built on the older importMessage() variants and work out their result
// from the counters those leave behind. Dispatch is virtual, so overriding one old variant is
// enough to make the matching newer call work.
FilterImporterBase::FilterImporterBase(FilterInfo* info)
    : mInfo(info)
{
}

FilterImporterBase::~FilterImporterBase() = default;

bool FilterImporterBase::importMessage(const QString&, const QString&, bool, const MessageStatus&)
{
    return false;
}

bool FilterImporterBase::importMessage(const TarnArchiveFile*, const QString&, int&, int&)
{
    return false;
}

bool FilterImporterBase::importMessage(const TarnArchiveFile* file, const QString& folderPath, const MessageStatus&,
                                       int& total, int& imported)
{
    return importMessage(file, folderPath, total, imported);
}

void FilterImporterBase::clear() { }

QString FilterImporterBase::storeFault()
{
    return QString();
}

void FilterImporterBase::clearCountDuplicate() { }

int FilterImporterBase::countDuplicates() const
{
    return -1;
}

QString FilterImporterBase::topLevelFolder() const
{
    return QString();
}

std::unique_ptr<MessageFile> FilterImporterBase::createMessageFile(QString* error)
{
    return MessageFile::create(QDir::tempPath(), error);
}

ImportResult FilterImporterBase::importMessageFile(const QString& folderPath, MessageFile& file, bool duplicateCheck,
                                                   const MessageMetadata& metadata)
{
    // Read before the call, because a refused message is told from a duplicate only by the count
    // going up: 3 before and 4 after is a duplicate. An importer that does not count gives -1 both
    // times, so its refusals are all failures.
    const int duplicatesBefore = countDuplicates();
    if (importMessage(folderPath, file.path(), duplicateCheck, metadata.status)) {
        return ImportResult::Imported;
    }
    return countDuplicates() > duplicatesBefore ? ImportResult::Duplicate : ImportResult::Failed;
}

ImportResult FilterImporterBase::importArchiveEntry(const TarnArchiveFile* file, MessageFile&,
                                                    const QString& folderPath, const MessageMetadata& metadata)
{
    // Starts as one entry, none stored. A skipped duplicate brings `total` to 0 and leaves
    // `imported` at 0; a stored message makes `imported` 1.
    int total = 1;
    int imported = 0;
    if (!importMessage(file, folderPath, metadata.status, total, imported)) {
        return ImportResult::Failed;
    }
    // Taken, and not counted as a duplicate: the store has it.
    return imported == 0 && total < 1 ? ImportResult::Duplicate : ImportResult::Imported;
}

ImportDetails* FilterImporterBase::messageDetails()
{
    return nullptr;
}

bool FilterImporterBase::wantsDigests() const
{
    return false;
}

} // namespace Ferry
