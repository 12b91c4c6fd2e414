// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

#include <QStringList>

namespace Ferry {

// Imports Outlook's personal folders files (.pst, and the offline copies of a server
// mailbox, .ost): the folder tree the user sees in Outlook below a folder "PST-" and
// the file's name, every e-mail item as a MIME message with its state. Items that are
// no e-mail (contacts, appointments, tasks, notes) are counted and named per folder,
// never imported. In a damaged file every item that can be read is imported and every
// other named and counted.
class FERRY_EXPORT FilterPst : public Filter
{
public:
    FilterPst();
    ~FilterPst() override;

    void import() override;
    // Imports the files `paths`, without asking.
    void importMails(const QStringList& paths);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
