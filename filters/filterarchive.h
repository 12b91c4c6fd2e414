// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports an archive file (zip, or tar plain or compressed with gzip, bzip2 or xz)
// holding a tree of maildir folders, as Skiff exports it, or a store written by this
// program packed with tar or zip. Messages are read straight out of the archive and
// handed to the importer's archive-entry variant, with the state their names carry.
//
// The archive is untrusted: entries that climb out of its root, absolute paths,
// links, devices, oversized entries and damage are each named in an error line and
// left out, and the sound entries are imported. Entry names only ever become folder
// names below the importer's root.
class FERRY_EXPORT FilterSkiffArchive : public Filter
{
public:
    FilterSkiffArchive();
    ~FilterSkiffArchive() override;

    // Asks for one archive file.
    void import() override;
    // Imports `archiveFile` without asking.
    void importMails(const QString& archiveFile);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
