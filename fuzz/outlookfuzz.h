// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// What both Outlook fuzz targets do with an item they could read: make the MIME
// message of it and its state, as the filters do. Every message made must parse.

#include "itemmime_p.h"

#include <tarnmimemessage.h>

#include <cstdlib>

inline void fuzzOutlookItem(const Ferry::Outlook::Item& item)
{
    (void)Ferry::ItemMime::kindOf(item.text(Ferry::Outlook::MessageClass, item.codepage()).value_or(QString()));
    (void)Ferry::ItemMime::status(item);
    (void)Ferry::ItemMime::receivedDate(item);
    const Ferry::ItemMime::Built built = Ferry::ItemMime::build(item);
    if (built.bytes.isEmpty()) {
        std::abort(); // there is always at least a header block and a body
    }
    TarnMime::Message message;
    message.setContent(built.bytes);
    message.parse();
    (void)message.structure();
}
