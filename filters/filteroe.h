// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

#include <QString>

namespace Ferry {

// Imports the local mail store of Outlook Express 4, 5 and 6 from one directory:
// Outlook Express 4 ".mbx" mailbox files and Outlook Express 5/6 ".dbx" mail files,
// with the folder tree of "Folders.dbx" recreated below "OE-Import".
//
// Damaged files are read as far as they are sound; what had to be left out is named
// in the error log, and the rest of the directory is imported.
class FERRY_EXPORT FilterOE : public Filter
{
public:
    FilterOE();
    ~FilterOE() override;

    // Asks for the directory, then does what importMails does.
    void import() override;
    // Imports every ".dbx" and ".mbx" file of `maildir` (not of its subdirectories),
    // without asking. An empty `maildir` raises the "No directory selected." alert.
    void importMails(const QString& maildir);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
