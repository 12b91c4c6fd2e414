// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Ferry {

// What a file of a source is, by its first bytes: text (a mail message, as far as
// they tell) or one of the binary kinds that people keep beside their saved mail
// and that are no message, whatever the file is called.
namespace FileKind {

enum class Kind {
    Text,
    // A compound file of Microsoft's (D0 CF 11 E0) named .msg: a mail item Outlook
    // saved in its own format.
    OutlookItem,
    // Any other compound file: an Office document.
    CompoundDocument,
    Zip,
    Pdf,
    Image,
    Gzip,
};

// The kind that `head`, a file's first bytes (eight are enough), shows; `fileName`
// tells an Outlook item from another compound file.
Kind ofHead(QByteArrayView head, QByteArrayView fileName);
// The kind of the file at `nativePath`, by its first bytes. Text when they cannot be
// read: handing the file over then reports why.
Kind ofFile(const QByteArray& nativePath);

// The error line that names `shownPath`, a file of `kind` that is no text message;
// empty for Text.
QString notMailLine(Kind kind, const QString& shownPath);

} // namespace FileKind
} // namespace Ferry
