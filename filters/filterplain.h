// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports a directory of single-message files: every file whose name ends in ".eml",
// ".txt" or ".msg" (any letter case) is one message, handed over as it lies. All go
// to the folder "PLAIN-<directory name>".
class FERRY_EXPORT FilterPlain : public Filter
{
public:
    FilterPlain();
    ~FilterPlain() override;

    void import() override;
    // Imports the message files of `maildir` without asking.
    void importMails(const QString& maildir);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
