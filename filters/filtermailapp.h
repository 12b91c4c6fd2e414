// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports the mailboxes of the Mail program of Mac OS X: every file named exactly
// "mbox" below the chosen directory is an mbox file, imported into a folder named after
// the directory that holds it. The "From " separator lines belong to no message.
class FERRY_EXPORT FilterMailApp : public Filter
{
public:
    FilterMailApp();
    ~FilterMailApp() override;

    void import() override;
    // Imports every "mbox" file below `maildir`, without asking.
    void importMails(const QString& maildir);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
