// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports a tree of maildir folders as Skiff keeps them, and a mail store written by
// this program, below the top-level folder "Skiff-Import": a folder X is a maildir
// directory X, its subfolders live in ".X.directory" beside it. Message files are
// handed over as they lie, with the state their names carry (":2,<letters>"). In a
// tree written by this program's own store, folder names are read as the store spells
// them and the flags of its ".ferry-flags" files are kept, so that such a tree comes
// back as it was written.
class FERRY_EXPORT FilterSkiff_maildir : public Filter
{
public:
    FilterSkiff_maildir();
    ~FilterSkiff_maildir() override;

    // Asks for a directory, starting in the home directory.
    void import() override;
    // Imports the tree below `maildir` without asking.
    void importMails(const QString& maildir);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
