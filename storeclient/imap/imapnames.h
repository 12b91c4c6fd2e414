// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include <QByteArray>
#include <QString>

#include <optional>

// How the folder names of the mail store are spelt on an IMAP server.
//
// A server names a mailbox by its full path, the levels joined by the server's own
// hierarchy separator ("/" or "." mostly), in modified UTF-7: plain ASCII stands as it
// is, "&" is "&-", and any run of other characters is "&" + base64 of their UTF-16 + "-".
// The conversion itself is the C library's (iconv's "UTF-7-IMAP").
namespace Cellar::ImapNames {

// `name` in modified UTF-7; nothing when the converter refuses it.
STORECLIENT_EXPORT std::optional<QByteArray> encode(const QString& name);
// The text a modified UTF-7 name spells; nothing when it is not valid modified UTF-7
// (a server may hold such names: they are then shown as the server sent them).
STORECLIENT_EXPORT std::optional<QString> decode(const QByteArray& encoded);

// One level of a folder name as it can stand on a server whose separator is
// `separator` (0 for a server without hierarchy). A source may name a folder in any
// way it likes; on the server a level must stay one level and one name:
//   - the separator inside a name would make it two levels: it becomes "_";
//   - control characters cannot be sent in a name: each becomes "_";
//   - a name of nothing but spaces, or none at all, becomes "_";
//   - "." and ".." become "_" and "__" (servers that keep folders as directories
//     refuse them).
// Every other name, non-ASCII and "%" and "*" included, stands as it is.
STORECLIENT_EXPORT QString levelName(const QString& name, char separator);

// The full server name of the child `level` (a name as levelName() gives it) of the
// mailbox `parent` (encoded; empty for the top of the account).
STORECLIENT_EXPORT std::optional<QByteArray> childName(const QByteArray& parent, const QString& level, char separator);

// The last level of a full server name, decoded where it is valid modified UTF-7 and
// as sent otherwise.
STORECLIENT_EXPORT QString lastLevel(const QByteArray& fullName, char separator);

} // namespace Cellar::ImapNames
