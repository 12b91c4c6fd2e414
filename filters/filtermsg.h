// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

#include <QStringList>

namespace Ferry {

// Imports Outlook items saved one to a file (.msg): each e-mail item as a MIME message
// with its state, into a folder named after the directory of the file, prefixed with
// MSG-. A file holding an item that is no e-mail (a contact, an appointment) is named
// and not imported.
class FERRY_EXPORT FilterMsg : public Filter
{
public:
    FilterMsg();
    ~FilterMsg() override;

    void import() override;
    // Imports the files `paths`, without asking.
    void importMails(const QStringList& paths);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
