// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "cellarmessagestatus.h"

#include "messageflags.h"

namespace Cellar {

// Translates a message's state between three forms: mbox status letters, a set of flag names, and
// the bits kept in the object. Both setters replace the whole state, so nothing from before
// survives. Reading the flags back gives only those of the five known states.
void MessageStatus::setStatusFromStr(const QString& letters)
{
    // Cleared first because letters only ever set bits: "RA" gives 1 | 2 = 3, and "O" alone leaves
    // 0, the unknown status.
    mBits = 0;
    for (const QChar c : letters) {
        switch (c.unicode()) {
        case 'R':
            setRead();
            break;
        case 'A':
            setReplied();
            break;
        case 'P':
            setForwarded();
            break;
        case 'D':
            setDeleted();
            break;
        case 'F':
            setFlagged();
            break;
        default:
            break;
        }
    }
}

QSet<QByteArray> MessageStatus::statusFlags() const
{
    QSet<QByteArray> flags;
    if (isRead()) {
        flags.insert(MessageFlags::Seen);
    }
    if (isReplied()) {
        flags.insert(MessageFlags::Answered);
    }
    if (isForwarded()) {
        flags.insert(MessageFlags::Forwarded);
    }
    if (isDeleted()) {
        flags.insert(MessageFlags::Deleted);
    }
    if (isFlagged()) {
        flags.insert(MessageFlags::Flagged);
    }
    return flags;
}

void MessageStatus::setStatusFromFlags(const QSet<QByteArray>& flags)
{
    // Each setter also clears its bit when the flag is absent, so no reset is needed; an empty set
    // gives the unknown status.
    setRead(flags.contains(MessageFlags::Seen));
    setReplied(flags.contains(MessageFlags::Answered));
    setForwarded(flags.contains(MessageFlags::Forwarded));
    setDeleted(flags.contains(MessageFlags::Deleted));
    setFlagged(flags.contains(MessageFlags::Flagged));
}

} // namespace Cellar
