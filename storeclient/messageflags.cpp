// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "messageflags.h"

#include "item.h"
#include "tarnmimemessage.h"

namespace Cellar::MessageFlags {

// Turns what the parsed structure of a message shows into content flags on an item. It only sets
// flags and never clears one, so a flag from an earlier message would remain.
void copyMessageFlags(const TarnMime::Message& message, Item& item)
{
    const TarnMime::Message::Structure s = message.structure();
    if (s.hasAttachment) {
        item.setFlag(HasAttachment);
    }
    if (s.isSigned) {
        item.setFlag(Signed);
    }
    if (s.isEncrypted) {
        item.setFlag(Encrypted);
    }
    if (s.hasInvitation) {
        item.setFlag(HasInvitation);
    }
}

} // namespace Cellar::MessageFlags
