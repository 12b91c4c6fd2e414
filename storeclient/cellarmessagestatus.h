// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/StoreClient/storeclient_export.h>

#include <QByteArray>
#include <QSet>
#include <QString>

namespace Cellar {

// The state of a stored message: read, replied, forwarded, deleted, flagged. With none
// of them set the status is "unknown", and the store infers nothing from it.
class STORECLIENT_EXPORT MessageStatus
{
public:
    MessageStatus() = default;

    bool isOfUnknownStatus() const { return mBits == 0; }

    bool isRead() const { return mBits & Read; }
    bool isReplied() const { return mBits & Replied; }
    bool isForwarded() const { return mBits & ForwardedBit; }
    bool isDeleted() const { return mBits & DeletedBit; }
    bool isFlagged() const { return mBits & FlaggedBit; }
    void setRead(bool on = true) { set(Read, on); }
    void setReplied(bool on = true) { set(Replied, on); }
    void setForwarded(bool on = true) { set(ForwardedBit, on); }
    void setDeleted(bool on = true) { set(DeletedBit, on); }
    void setFlagged(bool on = true) { set(FlaggedBit, on); }

    // Replaces the status with what the letters of an mbox "Status" or "X-Status"
    // header say. Letters, case-sensitive, in any order:
    //   R read, A replied (answered), P forwarded (passed on), D deleted, F flagged.
    // Others ("O" old, "N" new, "U" unread, "T" draft, white space) set nothing.
    void setStatusFromStr(const QString& letters);

    // The flag names of the states set (see messageflags.h).
    QSet<QByteArray> statusFlags() const;
    // Sets each state by whether its flag is in `flags`; other flags are ignored.
    void setStatusFromFlags(const QSet<QByteArray>& flags);

private:
    enum Bit : unsigned char { Read = 1, Replied = 2, ForwardedBit = 4, DeletedBit = 8, FlaggedBit = 16 };
    void set(Bit bit, bool on) { mBits = on ? (mBits | bit) : (mBits & ~bit); }
    unsigned mBits = 0;
};

} // namespace Cellar
