// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filekind.h"

#include "sourcetree.h"

#include <tarni18n.h>

#include <fcntl.h>
#include <unistd.h>

namespace Ferry::FileKind {

namespace {

struct Magic {
    // Given with an explicit length because the TIFF signatures contain a zero byte, where a plain
    // C string would end.
    QByteArrayView bytes;
    Kind kind;
};

// The first bytes of the kinds of file that are no message.
constexpr Magic Magics[] = {
    {QByteArrayView("\xD0\xCF\x11\xE0", 4), Kind::CompoundDocument},
    {QByteArrayView("PK\x03\x04", 4), Kind::Zip},
    {QByteArrayView("PK\x05\x06", 4), Kind::Zip}, // an empty archive
    {QByteArrayView("PK\x07\x08", 4), Kind::Zip}, // a spanned one
    {QByteArrayView("%PDF-", 5), Kind::Pdf},
    {QByteArrayView("\x89PNG\r\n\x1A\n", 8), Kind::Image},
    {QByteArrayView("\xFF\xD8\xFF", 3), Kind::Image}, // JPEG
    {QByteArrayView("GIF87a", 6), Kind::Image},
    {QByteArrayView("GIF89a", 6), Kind::Image},
    {QByteArrayView("II*\0", 4), Kind::Image}, // TIFF
    {QByteArrayView("MM\0*", 4), Kind::Image},
    {QByteArrayView("\x1F\x8B", 2), Kind::Gzip},
};

// The longest signature above, PNG's, has 8 bytes. A longer one needs a larger value here, or
// ofFile() could never match it.
constexpr qsizetype HeadSize = 8;

} // namespace

Kind ofHead(QByteArrayView head, QByteArrayView fileName)
{
    for (const Magic& magic : Magics) {
        if (head.startsWith(magic.bytes)) {
            // Compound files share one signature, so only the name tells them apart: "note.MSG"
            // gives OutlookItem, "note.doc" stays CompoundDocument. The size check comes first
            // because last(4) requires at least four bytes.
            if (magic.kind == Kind::CompoundDocument && fileName.size() >= 4
                && fileName.last(4).compare(".msg", Qt::CaseInsensitive) == 0) {
                return Kind::OutlookItem;
            }
            return magic.kind;
        }
    }
    return Kind::Text;
}

Kind ofFile(const QByteArray& nativePath)
{
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once instead of hanging.
    const int fd = SourceTree::openPath(nativePath, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return Kind::Text;
    }
    char head[HeadSize];
    // A file shorter than 8 bytes gives a short count, and only those n bytes are compared.
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    // Without a slash this is -1, so slicing from slash + 1 = 0 keeps the whole path as the name.
    const qsizetype slash = nativePath.lastIndexOf('/');
    // Empty and unreadable files count as Text, as do files that cannot be opened, so Text does
    // not prove that the content was seen.
    return n > 0 ? ofHead(QByteArrayView(head, n), QByteArrayView(nativePath).sliced(slash + 1)) : Kind::Text;
}

QString notMailLine(Kind kind, const QString& shownPath)
{
    switch (kind) {
    case Kind::Text:
        break;
    case Kind::OutlookItem:
        return i18n("%1 is an Outlook item file, not a text message", shownPath);
    case Kind::CompoundDocument:
        return i18n("%1 is an Office compound file, not a text message", shownPath);
    case Kind::Zip:
        return i18n("%1 is a zip archive, not a text message", shownPath);
    case Kind::Pdf:
        return i18n("%1 is a PDF document, not a text message", shownPath);
    case Kind::Image:
        return i18n("%1 is an image, not a text message", shownPath);
    case Kind::Gzip:
        return i18n("%1 is a gzip-compressed file, not a text message", shownPath);
    }
    // Reached for Text only, so a null string means there is nothing to report.
    return QString();
}

} // namespace Ferry::FileKind
