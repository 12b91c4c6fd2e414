// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports the mail store of Apple Mail (version 2 and later): below its mail folder
// (~/Library/Mail) each version's folder V2 ... V10 holds a folder per account, each
// account its mailboxes as folders named NAME.mbox (a mailbox's children inside it),
// and every message is an .emlx file in a Messages folder somewhere in its mailbox.
// The newest version's folder is imported, below a folder AppleMail-Import, with each
// message's state and date; the attachments Apple Mail keeps beside a message it
// holds in part (.partial.emlx) are put back into it.
class FERRY_EXPORT FilterAppleMail : public Filter
{
public:
    FilterAppleMail();
    ~FilterAppleMail() override;

    void import() override;
    // Imports the Apple Mail store found at or below `dir` (a home directory, the mail
    // folder, a version's or an account's folder, or one mailbox), without asking.
    void importMails(const QString& dir);

    // "Apple Mail" when the mail folder holds a version's folder, else "".
    static QString isMailerFound();
    // ~/Library/Mail/
    static QString defaultSettingsPath();

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
