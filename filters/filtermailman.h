// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

#include <QStringList>

namespace Ferry {

// Imports the archives of a mailing-list manager: gzip-compressed mbox files
// ("*.txt.gz"), read as a stream and never decompressed to disk. Each archive becomes
// one folder "MAILMAN-<base name>" (lists.txt.gz goes to "MAILMAN-lists.txt").
// Messages are cut as in an mbox file, without their "From " lines; the archives
// write addresses as "user at host", which on a message's first line is turned back
// into "user@host".
class FERRY_EXPORT FilterMailmanGzip : public Filter
{
public:
    FilterMailmanGzip();
    ~FilterMailmanGzip() override;

    void import() override;
    // Imports `fileNames` in list order, without asking. A file that cannot be opened,
    // is not gzip-compressed or is damaged part way is named in an error line; the
    // messages before the damage are imported.
    void importMails(const QStringList& fileNames);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
