// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: the Outlook Express 5/6 mail-file reader over arbitrary bytes.
#include "oefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return OeFuzz::run(data, size, OeFuzz::Mode::DbxMail);
}
