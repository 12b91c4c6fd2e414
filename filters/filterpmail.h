// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports the mail directory of Pegasus Mail, in three phases: new-mail files
// (".cnm", one message each), Pegasus mail folders (".pmm") and "UNIX" mail folders
// (".mbx" mbox text, each named by a ".pmg" companion). The folder tree comes from
// "hierarch.pm" when it can be read; otherwise each folder is named by its own name.
// Everything lands below "PegasusMail-Import".
class FERRY_EXPORT FilterPMail : public Filter
{
public:
    FilterPMail();
    ~FilterPMail() override;

    // Asks for the directory, starting in the home directory, and imports it.
    void import() override;
    // Imports the mail files of `maildir` (not of its subdirectories). An empty
    // `maildir` raises the "No directory selected." alert.
    void importMails(const QString& maildir);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
