// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "messagerecord.h"

namespace Ferry {

QByteArray MessagePlace::key() const
{
    QByteArray key = source.toUtf8();
    key += '\0';
    // Where it begins is enough: the source is the same file as before.
    if (offset >= 0) {
        key += QByteArray::number(offset);
    }
    key += '\0';
    key += entry.toUtf8();
    return key;
}

MessageRecordSink::MessageRecordSink() = default;
MessageRecordSink::~MessageRecordSink() = default;

void MessageRecordSink::sourceOpened(const QString&, const QFile&) { }

EarlierMessage MessageRecordSink::earlier(const MessagePlace&)
{
    return EarlierMessage();
}

void MessageRecordSink::storing(const MessageRecord&) { }

void MessageRecordSink::message(const MessageRecord&) { }

void MessageRecordSink::sourceFailed(const QString&, const QString&) { }

} // namespace Ferry
