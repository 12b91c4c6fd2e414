// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports the local mail store of Evolution 2.x, which has the Mozilla layout: one
// mbox file per folder, the subfolders of folder X in a directory "X.sbd" beside the
// file X. The tree is recreated below "Evolution-Import"; Evolution's index, summary
// and metadata files (".db", ".cmeta", ".ev-summary", ".ibex.index",
// ".ibex.index.data") are never read.
class FERRY_EXPORT FilterEvolution_v2 : public Filter
{
public:
    FilterEvolution_v2();
    ~FilterEvolution_v2() override;

    // Asks for the base directory, starting in defaultSettingsPath().
    void import() override;
    // Imports the tree below `maildir` without asking.
    void importMails(const QString& maildir);

    // The home directory followed by "/.evolution/mail/local".
    static QString defaultSettingsPath();
    // The translated program name when defaultSettingsPath() exists; otherwise empty.
    static QString isMailerFound();

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
