// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports the local mail store of Evolution 1.x: every folder is a directory holding
// its messages in one mbox file "mbox" and its subfolders, folders of the same shape,
// in a directory "subfolders". The tree is recreated below "Evolution-Import"; the
// "From " separator lines belong to no message.
class FERRY_EXPORT FilterEvolution : public Filter
{
public:
    FilterEvolution();
    ~FilterEvolution() override;

    // Asks for the base directory, starting in defaultSettingsPath().
    void import() override;
    // Imports the folder directories below `maildir` without asking.
    void importMails(const QString& maildir);

    // The home directory followed by "/evolution/local".
    static QString defaultSettingsPath();
    // The translated program name when defaultSettingsPath() exists; otherwise empty.
    static QString isMailerFound();

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
