#pragma once

#include "tarnmime_export.h"

#include <QByteArray>
#include <QString>

namespace TarnMime {

// One header field of a parsed message, as a small value: the field name as it was
// written and its raw value (everything after the colon, folding and line end included).
class TARNMIME_EXPORT Header
{
public:
    Header() = default;
    Header(const QByteArray& type, const QByteArray& rawValue);

    // The field name as written in the message ("Message-ID", "message-id", ...).
    QByteArray type() const { return mType; }
    // The value exactly as it stands in the message, after the colon.
    QByteArray rawValue() const { return mRawValue; }

    // The text form: unfolded, RFC 2047 encoded words decoded, surrounding white space
    // removed. For identifier fields (Message-ID, Content-ID) it is the bare identifier
    // without angle brackets, so "<a@b>", "a@b" and a folded "<a@b>" give the same text.
    QString asUnicodeString() const;
    // True when the text form is empty (a field that is present but blank).
    bool isEmpty() const;

private:
    QByteArray mType;
    QByteArray mRawValue;
};

} // namespace TarnMime
