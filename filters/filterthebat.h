// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports the local mail folders of The Bat!: a directory per folder, each holding its
// messages in one container file, "messages.tbb". Every directory below the chosen one
// is a folder, recreated below "TheBat-Import"; each container is cut into messages.
// A container of another name in a folder becomes a subfolder named after it.
class FERRY_EXPORT FilterTheBat : public Filter
{
public:
    FilterTheBat();
    ~FilterTheBat() override;

    // Asks for the directory, starting in the home directory, and imports it; a
    // cancelled dialog ends the run without a word.
    void import() override;
    // Imports the folders below `maildir` (container files lying directly in it belong
    // to no folder and are not read). An empty `maildir` raises the "No directory
    // selected." alert.
    void importMails(const QString& maildir);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
