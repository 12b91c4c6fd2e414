// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports Structured Text exports of the Lotus Notes mail client: messages follow each
// other as plain text, separated by form feeds. Line ends become LF: the carriage
// return of a CR LF pair is left out, a carriage return on its own becomes a line feed.
// Nothing else is changed. The messages of a file go to "LNotes-Import/<base name>".
class FERRY_EXPORT FilterLNotes : public Filter
{
public:
    FilterLNotes();
    ~FilterLNotes() override;

    // Asks for the files and imports each of them.
    void import() override;

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
