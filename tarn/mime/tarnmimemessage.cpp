// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tarnmimemessage.h"

#include "gmimesupport_p.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace TarnMime {

namespace detail {

void ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

} // namespace detail

using namespace detail;

namespace {

// Nesting deeper than this is not followed when looking at the structure; no real
// message comes near it, and a hostile one must not exhaust the stack or the time.
constexpr int MaxStructureDepth = 64;
constexpr int MaxStructureParts = 10000;

bool contentTypeIs(GMimeObject* object, const char* type, const char* subtype)
{
    GMimeContentType* ct = g_mime_object_get_content_type(object);
    return ct && g_mime_content_type_is_type(ct, type, subtype);
}

// The control parts of signed and encrypted multiparts carry a disposition or a
// name now and then, but they are no attachment the user put there.
bool isCryptoControlPart(GMimeObject* part)
{
    return contentTypeIs(part, "application", "pgp-signature") || contentTypeIs(part, "application", "pkcs7-signature")
        || contentTypeIs(part, "application", "x-pkcs7-signature") || contentTypeIs(part, "application", "pgp-encrypted");
}

void examineLeaf(GMimeObject* object, bool isRoot, Message::Structure& s)
{
    if (contentTypeIs(object, "text", "calendar")) {
        s.hasInvitation = true;
    }
    if (contentTypeIs(object, "application", "pkcs7-mime") || contentTypeIs(object, "application", "x-pkcs7-mime")) {
        const char* smimeType = g_mime_object_get_content_type_parameter(object, "smime-type");
        if (smimeType && g_ascii_strcasecmp(smimeType, "signed-data") == 0) {
            s.isSigned = true;
        } else if (!smimeType || g_ascii_strcasecmp(smimeType, "certs-only") != 0) {
            s.isEncrypted = true;
        }
        return;
    }
    if (isCryptoControlPart(object)) {
        return;
    }
    const char* disposition = g_mime_object_get_disposition(object);
    if (disposition && g_ascii_strcasecmp(disposition, "attachment") == 0) {
        s.hasAttachment = true;
        return;
    }
    if (isRoot || (disposition && g_ascii_strcasecmp(disposition, "inline") == 0)) {
        return;
    }
    if (GMIME_IS_PART(object) && g_mime_part_get_filename(GMIME_PART(object))) {
        s.hasAttachment = true;
    }
}

Message::Structure examineStructure(GMimeObject* root)
{
    Message::Structure s;
    struct Pending {
        GMimeObject* object;
        int depth;
    };
    std::vector<Pending> stack{{root, 0}};
    int visited = 0;
    while (!stack.empty() && visited++ < MaxStructureParts) {
        const Pending p = stack.back();
        stack.pop_back();
        if (!p.object) {
            continue;
        }
        if (GMIME_IS_MULTIPART_SIGNED(p.object)) {
            s.isSigned = true;
        } else if (GMIME_IS_MULTIPART_ENCRYPTED(p.object)) {
            s.isEncrypted = true;
            continue; // the rest is ciphertext
        }
        if (GMIME_IS_MULTIPART(p.object)) {
            if (p.depth >= MaxStructureDepth) {
                continue;
            }
            GMimeMultipart* multipart = GMIME_MULTIPART(p.object);
            for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i) {
                stack.push_back({g_mime_multipart_get_part(multipart, i), p.depth + 1});
            }
        } else if (GMIME_IS_MESSAGE_PART(p.object)) {
            // A forwarded message is an attachment of its own; what it contains is not
            // the structure of this message.
            s.hasAttachment = s.hasAttachment || p.depth > 0;
        } else {
            examineLeaf(p.object, p.depth == 0, s);
        }
    }
    return s;
}

// The stream copies the bytes for GMime's use only; our content stays as it is.
// Parsed as a MIME entity rather than as a message: the fields come out the same,
// without the address and date parsing of a message object that nothing here uses.
// One parser per thread, set to each new stream in turn: making a parser costs about
// as much as parsing a short header block.
GObjectPtr<GMimeObject> parseEntity(const char* data, qsizetype size)
{
    thread_local const GObjectPtr<GMimeParser> parser(g_mime_parser_new());
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(data, size_t(size)));
    g_mime_parser_init_with_stream(parser.get(), stream.get());
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return GObjectPtr<GMimeObject>(g_mime_parser_construct_part(parser.get(), nullptr));
}

// The same over a range of a file. One of usual size is read in one go and parsed in
// memory; a larger one through a stream over the descriptor (which stays the
// caller's), whose parser keeps the parts' contents as ranges of the file rather than
// copies of them, so that it costs the memory of its structure.
constexpr qint64 ReadWhole = 4 * 1024 * 1024;

GObjectPtr<GMimeObject> parseEntityInFile(int fd, qint64 start, qint64 end)
{
    GObjectPtr<GMimeStream> stream;
    if (end - start <= ReadWhole) {
        GByteArray* bytes = g_byte_array_sized_new(guint(end - start));
        g_byte_array_set_size(bytes, guint(end - start));
        qint64 got = 0;
        while (got < end - start) {
            const ssize_t n = ::pread(fd, bytes->data + got, size_t(end - start - got), off_t(start + got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += n;
        }
        g_byte_array_set_size(bytes, guint(got));
        stream.reset(g_mime_stream_mem_new_with_byte_array(bytes)); // takes the array
    } else {
        GMimeStream* fs = g_mime_stream_fs_new_with_bounds(fd, start, end);
        g_mime_stream_fs_set_owner(GMIME_STREAM_FS(fs), FALSE);
        stream.reset(fs);
    }
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    return GObjectPtr<GMimeObject>(g_mime_parser_construct_part(parser.get(), nullptr));
}

} // namespace

Message::Message() = default;

Message::~Message()
{
    dropFile();
}

void Message::dropFile()
{
    if (mFd >= 0 && mOwnsFd) {
        ::close(mFd);
    }
    mFd = -1;
    mOwnsFd = false;
    mFileSize = 0;
}

QByteArray Message::encodedContent() const
{
    if (mFd < 0) {
        return mContent;
    }
    QByteArray all;
    all.resize(qsizetype(mFileSize));
    qsizetype got = 0;
    while (got < all.size()) {
        const ssize_t n = ::pread(mFd, all.data() + got, size_t(all.size() - got), off_t(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += n;
    }
    all.truncate(got);
    return all;
}

void Message::setContentFile(const QByteArray& head, int fd, qint64 size)
{
    setContent(head);
    mFd = fd >= 0 ? ::dup(fd) : -1;
    mOwnsFd = mFd >= 0;
    mFileSize = mFd >= 0 ? size : 0;
}

void Message::setContentFileBorrowed(const QByteArray& head, int fd, qint64 size)
{
    setContent(head);
    mFd = fd;
    mFileSize = mFd >= 0 ? size : 0;
}

void Message::setContent(const QByteArray& content)
{
    dropFile();
    mContent = content;
    mSpill.clear();
    mFields.clear();
    resetStructure();
    mParsed = false;
    mHeaderCut = false;
}

void Message::parse()
{
    ensureInitialised();
    mHeaderCut = false;
    mSpill.clear();
    mFields.clear();
    resetStructure();
    mParsed = true;
    if (mContent.size() > std::numeric_limits<int>::max()) {
        return; // beyond what the field offsets can hold; stored as it is, unparsed
    }

    // A message cut from an mbox file may still begin with its "From " separator line,
    // which is no header field; the entity starts after it.
    qsizetype start = 0;
    if (mContent.startsWith("From ")) {
        const qsizetype newline = mContent.indexOf('\n');
        start = newline < 0 ? mContent.size() : newline + 1;
    }
    // A message whose top part is not a multipart shows all its structure in its header
    // block, so only that block goes to the parser then; a multipart is parsed whole.
    const qsizetype headerLength = headerBlockLength(mContent.constData() + start, mContent.size() - start);
    // The fields always come from the header block; the parts of a multipart are
    // looked at only when its structure is asked for (a duplicate never needs them).
    GObjectPtr<GMimeObject> message;
    bool wholeParsed = false;
    if (headerLength >= 0) {
        message = parseEntity(mContent.constData() + start, headerLength);
    }
    if (!message && headerLength < 0 && mFd >= 0 && mContent.size() < mFileSize) {
        // The header block goes on past the head the file was given with (one of tens
        // of megabytes): its fields are read from the head alone. Parsing all of it
        // would cost many times its size in memory, for fields no one looks at.
        message = parseEntity(mContent.constData() + start, mContent.size() - start);
        mHeaderCut = true;
        wholeParsed = true;
    }
    if (!message) {
        message = mFd >= 0 ? parseEntityInFile(mFd, start, mFileSize)
                           : parseEntity(mContent.constData() + start, mContent.size() - start);
        wholeParsed = true;
    }
    if (!message) {
        return;
    }

    // Keep the fields as offsets into the content where the parser says each begins
    // and its raw text stands there verbatim (it always should); a fetched folder of
    // many messages then costs little more than their header bytes.
    GMimeHeaderList* list = g_mime_object_get_header_list(message.get());
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    mFields.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        const char* name = g_mime_header_get_name(h);
        const char* raw = g_mime_header_get_raw_value(h);
        if (!name) {
            continue;
        }
        if (!raw) {
            raw = "";
        }
        const qsizetype nameLength = qsizetype(std::strlen(name));
        const qsizetype rawLength = qsizetype(std::strlen(raw));
        // The parser counts from where it was given the entity.
        const qsizetype at = start + qsizetype(g_mime_header_get_offset(h));
        const qsizetype valueAt = at + nameLength + 1;
        Field f;
        if (at >= start && valueAt + rawLength <= mContent.size() && mContent.at(valueAt - 1) == ':'
            && std::memcmp(mContent.constData() + at, name, size_t(nameLength)) == 0
            && std::memcmp(mContent.constData() + valueAt, raw, size_t(rawLength)) == 0) {
            f.nameOffset = int(at);
            f.valueOffset = int(valueAt);
        } else {
            f.inContent = false;
            f.nameOffset = int(mSpill.size());
            mSpill.append(name, nameLength);
            f.valueOffset = int(mSpill.size());
            mSpill.append(raw, rawLength);
        }
        f.nameLength = int(nameLength);
        f.valueLength = int(rawLength);
        mFields.push_back(f);
    }

    if (!wholeParsed && GMIME_IS_MULTIPART(message.get()) && start + headerLength < contentSize()) {
        mEntityStart = start;
        mStructurePending = true;
    } else {
        mStructure = examineStructure(message.get());
    }
}

void Message::keepOnlyHeaders(const QList<QByteArray>& types)
{
    // The kept fields are written out as the parser gave them, so their places in the
    // new content are known without parsing it again.
    QByteArray kept;
    std::vector<Field> fields;
    for (const QByteArray& type : types) {
        if (const std::optional<Header> h = headerByType(type.constData())) {
            Field f;
            f.nameOffset = int(kept.size());
            f.nameLength = int(h->type().size());
            kept += h->type() + ':';
            f.valueOffset = int(kept.size());
            kept += h->rawValue();
            if (!kept.endsWith('\n')) {
                kept += '\n';
            }
            f.valueLength = int(kept.size()) - f.valueOffset;
            fields.push_back(f);
        }
    }
    kept += '\n';
    const Structure structure = this->structure(); // while the parts are still there
    setContent(kept);
    mFields = std::move(fields);
    mStructure = structure;
    mParsed = true;
}

void Message::resetStructure()
{
    mStructure = Structure();
    mStructurePending = false;
    mEntityStart = 0;
}

Message::Structure Message::structure() const
{
    if (mStructurePending) {
        mStructurePending = false;
        ensureInitialised();
        const GObjectPtr<GMimeObject> whole = mFd >= 0
            ? parseEntityInFile(mFd, mEntityStart, mFileSize)
            : parseEntity(mContent.constData() + mEntityStart, mContent.size() - mEntityStart);
        mStructure = whole ? examineStructure(whole.get()) : Structure();
    }
    return mStructure;
}

Header Message::headerAt(const Field& f) const
{
    const QByteArray& source = f.inContent ? mContent : mSpill;
    return Header(source.mid(f.nameOffset, f.nameLength), source.mid(f.valueOffset, f.valueLength));
}

std::optional<Header> Message::headerByType(const char* type) const
{
    const qsizetype typeLength = qsizetype(std::strlen(type));
    for (const Field& f : mFields) {
        if (f.nameLength != typeLength) {
            continue;
        }
        const QByteArray& source = f.inContent ? mContent : mSpill;
        if (qstrnicmp(source.constData() + f.nameOffset, type, size_t(typeLength)) == 0) {
            return headerAt(f);
        }
    }
    return std::nullopt;
}

void Message::firstHeadersByType(const char* const* types, int count, std::optional<Header>* found) const
{
    constexpr int MaxTypes = 16;
    qsizetype lengths[MaxTypes];
    count = std::min(count, MaxTypes);
    for (int i = 0; i < count; ++i) {
        lengths[i] = qsizetype(std::strlen(types[i]));
        found[i].reset();
    }
    int left = count;
    for (const Field& f : mFields) {
        const char* name = (f.inContent ? mContent : mSpill).constData() + f.nameOffset;
        for (int i = 0; i < count; ++i) {
            if (!found[i] && f.nameLength == lengths[i] && qstrnicmp(name, types[i], size_t(lengths[i])) == 0) {
                found[i] = headerAt(f);
                if (--left == 0) {
                    return;
                }
            }
        }
    }
}

std::vector<Header> Message::headersByType(const char* type) const
{
    std::vector<Header> result;
    const qsizetype typeLength = qsizetype(std::strlen(type));
    for (const Field& f : mFields) {
        const QByteArray& source = f.inContent ? mContent : mSpill;
        if (f.nameLength == typeLength && qstrnicmp(source.constData() + f.nameOffset, type, size_t(typeLength)) == 0) {
            result.push_back(headerAt(f));
        }
    }
    return result;
}

std::vector<Header> Message::headers() const
{
    std::vector<Header> result;
    result.reserve(mFields.size());
    for (const Field& f : mFields) {
        result.push_back(headerAt(f));
    }
    return result;
}

qsizetype headerBlockLength(const char* data, qsizetype size, qsizetype from)
{
    if (from <= 0) {
        // No header at all: the message starts with its blank line.
        if (size > 0 && data[0] == '\n') {
            return 1;
        }
        if (size > 1 && data[0] == '\r' && data[1] == '\n') {
            return 2;
        }
        from = 0;
    }
    for (qsizetype i = from; i + 1 < size; ++i) {
        const void* nl = std::memchr(data + i, '\n', size_t(size - i - 1));
        if (!nl) {
            return -1;
        }
        i = static_cast<const char*>(nl) - data;
        if (data[i + 1] == '\n') {
            return i + 2;
        }
        if (data[i + 1] == '\r' && i + 2 < size && data[i + 2] == '\n') {
            return i + 3;
        }
    }
    return -1;
}

} // namespace TarnMime
