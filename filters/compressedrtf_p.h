// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Parses untrusted input: the compressed RTF of an Outlook item.

#include <QByteArray>

#include <optional>

namespace Ferry::CompressedRtf {

// The RTF text of `data`, an item's compressed RTF property: a 16-byte head (sizes,
// the kind of compression, a checksum), then either the text as it is or the text
// compressed by references into a 4096-byte window that starts out holding a fixed
// text of common RTF words. None when the head is not one of these; a text cut short
// by damage gives what could be read.
std::optional<QByteArray> decompress(const QByteArray& data);

} // namespace Ferry::CompressedRtf
