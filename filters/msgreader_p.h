// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Parses untrusted input: an Outlook item saved as a compound file (.msg), read
// through libgsf.

#include "outlookitem_p.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace Ferry {

// One .msg file. The item it holds stays readable while this object lives.
class MsgFile
{
public:
    MsgFile();
    ~MsgFile();

    // False, with the reason, when the file is no compound file or holds no item.
    bool open(const QByteArray& nativePath, QString* error);
    // The same for bytes in memory, which must outlive this object.
    bool openBuffer(const QByteArray& bytes, QString* error);

    // Valid after a successful open().
    const Outlook::Item& item() const;

    // True when `head` (the first bytes of a file) begin as a compound file does.
    static bool isCompoundFile(const QByteArray& head);

private:
    MsgFile(const MsgFile&) = delete;
    MsgFile& operator=(const MsgFile&) = delete;
    bool openInput(void* input, QString* error);
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Ferry
