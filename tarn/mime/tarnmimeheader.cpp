#include "tarnmimeheader.h"

#include "gmimesupport_p.h"

namespace TarnMime {

using namespace detail;

Header::Header(const QByteArray& type, const QByteArray& rawValue)
    : mType(type)
    , mRawValue(rawValue)
{
}

static bool isIdentifierField(const QByteArray& type)
{
    return type.compare("Message-ID", Qt::CaseInsensitive) == 0 || type.compare("Content-ID", Qt::CaseInsensitive) == 0;
}

QString Header::asUnicodeString() const
{
    ensureInitialised();
    const QByteArray raw = mRawValue; // keeps the terminating NUL GMime needs
    GCharPtr unfolded(g_mime_utils_header_unfold(raw.constData()));
    if (!unfolded) {
        return QString();
    }
    if (isIdentifierField(mType)) {
        // A message id with a comment or junk around it still yields the id; a value
        // GMime cannot read as an id at all is kept as written.
        GCharPtr id(g_mime_utils_decode_message_id(unfolded.get()));
        if (id && *id.get()) {
            return QString::fromUtf8(id.get()).trimmed();
        }
        return QString::fromUtf8(unfolded.get()).trimmed();
    }
    GCharPtr decoded(g_mime_utils_header_decode_text(nullptr, unfolded.get()));
    return QString::fromUtf8(decoded ? decoded.get() : unfolded.get()).trimmed();
}

bool Header::isEmpty() const
{
    return asUnicodeString().isEmpty();
}

} // namespace TarnMime
