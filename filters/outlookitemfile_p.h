// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "messagedelivery.h"

#include <QByteArray>
#include <QString>

namespace Ferry {

class FilterInfo;

namespace Outlook {
class Item;
}

// Delivers the e-mail item `item` to `folderPath` as a MIME message with its state,
// labelled `label`; the parts of it that cannot be read are named in an error line,
// the rest imported.
MessageDelivery::Outcome deliverOutlookItem(MessageDelivery& delivery, FilterInfo* info, const Outlook::Item& item,
                                            const QString& folderPath, const QString& label);

// Delivers the Outlook item in the .msg file `nativePath` to `folderPath` as a MIME
// message with its state, wherever such a file is found. A file that is no item
// file is a failed source, named with the reason; an item that is no e-mail is named
// in an info line and not imported (Empty then); parts of the item that cannot be
// read are named in an error line, the rest imported.
MessageDelivery::Outcome deliverOutlookItemFile(MessageDelivery& delivery, FilterInfo* info,
                                                const QByteArray& nativePath, const QString& shownPath,
                                                const QString& folderPath);

} // namespace Ferry
