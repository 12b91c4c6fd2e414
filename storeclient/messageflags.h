// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include <QByteArray>

namespace TarnMime {
class Message;
}

namespace Cellar {

class Item;

// The flag names the store knows. The first six are the message's state, the
// others describe its content and are derived from the message itself.
namespace MessageFlags {

inline const QByteArray Seen = QByteArrayLiteral("\\Seen");
inline const QByteArray Answered = QByteArrayLiteral("\\Answered");
inline const QByteArray Forwarded = QByteArrayLiteral("$Forwarded");
inline const QByteArray Deleted = QByteArrayLiteral("\\Deleted");
inline const QByteArray Flagged = QByteArrayLiteral("\\Flagged");
inline const QByteArray Draft = QByteArrayLiteral("\\Draft");

inline const QByteArray HasAttachment = QByteArrayLiteral("$HasAttachment");
inline const QByteArray Signed = QByteArrayLiteral("$Signed");
inline const QByteArray Encrypted = QByteArrayLiteral("$Encrypted");
inline const QByteArray HasInvitation = QByteArrayLiteral("$HasInvitation");

// Adds to `item` the content flags that `message` implies by its structure
// (HasAttachment, Signed, Encrypted, HasInvitation); the flags already set stay.
// `message` must have been parsed.
STORECLIENT_EXPORT void copyMessageFlags(const TarnMime::Message& message, Item& item);

} // namespace MessageFlags
} // namespace Cellar
