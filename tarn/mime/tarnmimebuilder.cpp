// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tarnmimebuilder.h"

#include "gmimesupport_p.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstring>

namespace TarnMime {

using namespace detail;

namespace {

// Deeper than any message a mail program writes; a hostile source stops here.
constexpr int MaxEntityDepth = 32;

// Adds the angle brackets a message identifier needs on the wire. HeaderFields holds its
// identifiers bare, so "a@b" becomes "<a@b>".
QByteArray quoted(const QByteArray& id)
{
    return '<' + id + '>';
}

// Appends `boxes` to one address field of `message`. The list belongs to the message, so adding to
// it changes the field directly and it must not be released here.
void addMailboxes(GMimeMessage* message, GMimeAddressType type, const QList<Mailbox>& boxes)
{
    InternetAddressList* list = g_mime_message_get_addresses(message, type);
    for (const Mailbox& box : boxes) {
        // A box with neither a name nor an address is skipped. One that has just a name is still
        // added, with an empty address.
        if (box.name.isEmpty() && box.address.isEmpty()) {
            continue;
        }
        const QByteArray name = box.name.toUtf8();
        const QByteArray address = box.address.toUtf8();
        GObjectPtr<InternetAddress> mailbox(internet_address_mailbox_new(name.isEmpty() ? nullptr : name.constData(),
                                                                         address.constData()));
        // The list takes a reference of its own, so the one held by `mailbox` can go at the end of
        // each round.
        internet_address_list_add(list, mailbox.get());
    }
}

struct Boundaries;
GObjectPtr<GMimeObject> makeObject(const Entity& entity, int depth, Boundaries& boundaries);

// True for a leaf written in base64: its lines can never hold a boundary (base64 has
// no "_"), whatever its content.
bool isAttached(const Entity& entity)
{
    // A text leaf counts as a plain body text when it has neither a file name nor a disposition,
    // so even a text marked "inline" goes out as base64. The other kinds give false, which makes
    // addToDigest read their bytes.
    return entity.kind == Entity::Kind::Leaf
        && (!entity.fileName.isEmpty() || !entity.disposition.isEmpty() || entity.type != "text");
}

// Feeds one entity and then its parts, in order, into the hash that names the boundaries. Content
// that is written as it stands goes in byte by byte. An attached leaf gives its type, name and
// size, so two bodies that differ just in the bytes of an attachment of equal size get the same
// boundaries.
void addToDigest(QCryptographicHash& hash, const Entity& entity, int depth)
{
    hash.addData(entity.type + '/' + entity.subtype + '\0' + entity.fileName.toUtf8() + '\0');
    hash.addData(QByteArray::number(entity.content.size()) + '\0');
    if (!isAttached(entity)) {
        hash.addData(entity.content);
    }
    for (const Entity& part : entity.parts) {
        // The same limit as in makeObject, so the digest covers the same levels as the message
        // that is written.
        if (depth < MaxEntityDepth) {
            addToDigest(hash, part, depth + 1);
        }
    }
}

// The boundaries of a message are made from what it holds rather than at random, so
// that the same item always gives the same message: a digest of the whole body, and
// the place of each multipart in it. No text written as it is (a body, an attached
// message) can hold a digest of itself; attached files are written in base64.
struct Boundaries {
    explicit Boundaries(const Entity& body)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        addToDigest(hash, body, 0);
        // The 64 hex digits of the SHA-256 are cut to 32, so the first boundary is "=_", 32 digits
        // and ".0", 36 characters in all and well below the 70 that MIME allows. Quoted-printable
        // never yields "=_", since an "=" there is followed by hex digits or a line end.
        prefix = "=_" + hash.result().toHex().left(32) + '.';
    }
    // The counter makes each multipart's boundary differ from the others. Numbers follow the order
    // of the calls, so one Boundaries object must serve the whole message.
    QByteArray next() { return prefix + QByteArray::number(count++); }

    QByteArray prefix;
    int count = 0;
};

GObjectPtr<GMimeObject> makeLeaf(const Entity& entity)
{
    GMimePart* part = g_mime_part_new_with_type(entity.type.constData(), entity.subtype.constData());
    // `object` holds the one reference to the new part; `part` is the same pointer under its own
    // type and must not be released separately.
    GObjectPtr<GMimeObject> object(GMIME_OBJECT(part));
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(entity.content.constData(),
                                                                      size_t(entity.content.size())));
    // The default encoding tells GMime that these bytes are not encoded yet. The transfer encoding
    // chosen at the end of this method is then applied when the part is written.
    GObjectPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(),
                                                                              GMIME_CONTENT_ENCODING_DEFAULT));
    // Must come before the encoding is chosen, because g_mime_part_get_best_content_encoding scans
    // the content the part holds at that moment.
    g_mime_part_set_content(part, wrapper.get());
    if (!entity.charset.isEmpty()) {
        g_mime_object_set_content_type_parameter(object.get(), "charset", entity.charset.constData());
    }
    if (!entity.disposition.isEmpty()) {
        g_mime_object_set_disposition(object.get(), entity.disposition.constData());
    }
    if (!entity.fileName.isEmpty()) {
        g_mime_part_set_filename(part, entity.fileName.toUtf8().constData());
    }
    if (!entity.contentId.isEmpty()) {
        g_mime_part_set_content_id(part, entity.contentId.constData());
    }
    // A body text stays readable where it can. An attached file keeps its every byte
    // in base64, line ends included, whatever the line ends of the message become.
    g_mime_part_set_content_encoding(part, isAttached(entity) ? GMIME_CONTENT_ENCODING_BASE64
                                                    : g_mime_part_get_best_content_encoding(
                                                          part, GMIME_ENCODING_CONSTRAINT_7BIT));
    return object;
}

// Parses the attached message and wraps it as message/rfc822 instead of copying its bytes, so its
// line ends follow those of the outer message when written() runs.
GObjectPtr<GMimeObject> makeMessagePart(const Entity& entity)
{
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(entity.content.constData(),
                                                                      size_t(entity.content.size())));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeMessage> inner(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!inner) {
        // Not a message after all: kept as its bytes, so nothing is lost.
        Entity leaf = entity;
        leaf.kind = Entity::Kind::Leaf;
        // With this type isAttached is true, so makeLeaf writes the bytes in base64 and they come
        // back unchanged. The file name and disposition stay with the copy.
        leaf.type = "application";
        leaf.subtype = "octet-stream";
        return makeLeaf(leaf);
    }
    GMimeMessagePart* part = g_mime_message_part_new_with_message("rfc822", inner.get());
    GObjectPtr<GMimeObject> object(GMIME_OBJECT(part));
    if (!entity.disposition.isEmpty()) {
        g_mime_object_set_disposition(object.get(), entity.disposition.constData());
    }
    if (!entity.fileName.isEmpty()) {
        // A message part is not a GMimePart, so g_mime_part_set_filename cannot be used on it and
        // the name is set on the disposition itself.
        g_mime_object_set_content_disposition_parameter(object.get(), "filename", entity.fileName.toUtf8().constData());
    }
    return object;
}

// Turns bytes that carry their own header fields into a part. When they parse, the entity's other
// members, such as `disposition` and `fileName`, play no role, because the parsed fields already
// describe the part. They count again in the fallback leaf below.
GObjectPtr<GMimeObject> makeParsedEntity(const Entity& entity)
{
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(entity.content.constData(),
                                                                      size_t(entity.content.size())));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GObjectPtr<GMimeObject> object(g_mime_parser_construct_part(parser.get(), nullptr));
    if (object) {
        return object;
    }
    // Not an entity after all: kept as its bytes, so nothing is lost.
    Entity leaf = entity;
    leaf.kind = Entity::Kind::Leaf;
    leaf.type = "application";
    leaf.subtype = "octet-stream";
    return makeLeaf(leaf);
}

GObjectPtr<GMimeObject> makeObject(const Entity& entity, int depth, Boundaries& boundaries)
{
    // The other kinds return from here and Multipart goes on below. There is no default, so a new
    // Kind without a case would be built as a multipart.
    switch (entity.kind) {
    case Entity::Kind::Leaf:
        return makeLeaf(entity);
    case Entity::Kind::Message:
        return makeMessagePart(entity);
    case Entity::Kind::Entity:
        return makeParsedEntity(entity);
    case Entity::Kind::Multipart:
        break;
    }
    GObjectPtr<GMimeObject> object(GMIME_OBJECT(g_mime_multipart_new_with_subtype(entity.subtype.constData())));
    // Set before the children are built, so an outer multipart has a lower number than those
    // inside it: the outermost gets 0 and the first one nested in it 1. It also keeps GMime from
    // making a random boundary of its own.
    g_mime_multipart_set_boundary(GMIME_MULTIPART(object.get()), boundaries.next().constData());
    for (const Entity& child : entity.parts) {
        // The body itself is at depth 0. A multipart at depth 32 is still written, but without its
        // parts.
        if (depth >= MaxEntityDepth) {
            break;
        }
        GObjectPtr<GMimeObject> part = makeObject(child, depth + 1, boundaries);
        if (part) {
            // The multipart takes its own reference, so `part` may release the local one.
            g_mime_multipart_add(GMIME_MULTIPART(object.get()), part.get());
        }
    }
    return object;
}

// `object` as bytes with `crlf` or LF line ends; GMime writes the content of every
// part with the same line ends.
QByteArray written(GMimeObject* object, bool crlf)
{
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, crlf ? GMIME_NEWLINE_FORMAT_DOS : GMIME_NEWLINE_FORMAT_UNIX);
    GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
    // The options must live until the write is over, which is why they are freed after this call.
    g_mime_object_write_to_stream(object, options, out.get());
    g_mime_format_options_free(options);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    // The array belongs to `out`, which is released on return, so the bytes are copied here.
    return QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
}

bool describesBody(const char* name)
{
    // Compares ASCII letters without regard to case. Whatever begins with "Content-" matches, so
    // "content-language" is left out along with "Content-Type".
    return g_ascii_strncasecmp(name, "Content-", 8) == 0 || g_ascii_strcasecmp(name, "MIME-Version") == 0;
}

// The fields of `block` that do not describe a body, each as its bytes stand there.
// GMime finds where each field begins; a field runs to where the next begins.
QByteArray keptFields(const QByteArray& block)
{
    QByteArray source = block;
    // The parser needs a blank line to see the end of the header block. "A: 1" and "A: 1\n" both
    // become "A: 1\n\n"; a block that already has its blank line just gains one more line end
    // after it.
    if (!source.endsWith('\n')) {
        source += '\n';
    }
    source += '\n';
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(source.constData(), size_t(source.size())));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GObjectPtr<GMimeObject> entity(g_mime_parser_construct_part(parser.get(), nullptr));
    GMimeHeaderList* list = entity ? g_mime_object_get_header_list(entity.get()) : nullptr;
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    // The header block ends at the first blank line.
    qsizetype end = source.indexOf("\n\n");
    const qsizetype crlfEnd = source.indexOf("\n\r\n");
    // Whichever form of blank line comes first ends the block, so mixed line ends are handled too.
    if (crlfEnd >= 0 && (end < 0 || crlfEnd < end)) {
        end = crlfEnd;
    }
    // The end takes in the last field's line end but nothing that was added above. For "A: 1\nB:
    // 2\n" the blank line is found at 9 and the end is 10; without the final line end it is 9, the
    // size of the block.
    end = end < 0 ? block.size() : qMin(end + 1, block.size());
    QByteArray kept;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        const qsizetype at = qsizetype(g_mime_header_get_offset(h));
        qsizetype next = end;
        if (i + 1 < count) {
            // Running to the next field's offset takes folded lines along. In "Subject:
            // a\nMIME-Version: 1.0\nTo: b\n" the fields begin at 0, 11 and 29, so bytes 0 to 10
            // and 29 to 34 are kept.
            next = qsizetype(g_mime_header_get_offset(g_mime_header_list_get_header_at(list, i + 1)));
        }
        // A field whose offsets do not rise, or that reaches past the header block, is left out
        // rather than cut at a wrong place.
        if (at < 0 || at >= next || next > end) {
            continue;
        }
        const char* name = g_mime_header_get_name(h);
        if (name && !describesBody(name)) {
            kept += source.mid(at, next - at);
        }
    }
    return kept;
}

} // namespace

QByteArray MessageWriter::writeWithHeaders(const QByteArray& keptHeaders, const Entity& body)
{
    ensureInitialised();
    // A single CRLF in the kept headers is enough to give the added lines and the whole body CRLF
    // line ends.
    const bool crlf = keptHeaders.contains("\r\n");
    QByteArray message = keptFields(keptHeaders);
    // Without this, MIME-Version would be glued to a last field that has no line end.
    if (!message.isEmpty() && !message.endsWith('\n')) {
        message += crlf ? "\r\n" : "\n";
    }
    // The body is written as a bare part rather than as a GMimeMessage, so this field has to be
    // added by hand. keptFields has removed one that was there before, so it does not appear
    // twice.
    message += crlf ? "MIME-Version: 1.0\r\n" : "MIME-Version: 1.0\n";
    Boundaries boundaries(body);
    GObjectPtr<GMimeObject> object = makeObject(body, 0, boundaries);
    // The part's own Content fields continue the header block, and GMime writes the blank line
    // after them. Adding one before this point would turn those fields into body text.
    message += written(object.get(), crlf);
    return message;
}

QByteArray MessageWriter::write(const HeaderFields& fields, const Entity& body)
{
    ensureInitialised();
    GObjectPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    addMailboxes(message.get(), GMIME_ADDRESS_TYPE_FROM, fields.from);
    addMailboxes(message.get(), GMIME_ADDRESS_TYPE_SENDER, fields.sender);
    addMailboxes(message.get(), GMIME_ADDRESS_TYPE_REPLY_TO, fields.replyTo);
    addMailboxes(message.get(), GMIME_ADDRESS_TYPE_TO, fields.to);
    addMailboxes(message.get(), GMIME_ADDRESS_TYPE_CC, fields.cc);
    addMailboxes(message.get(), GMIME_ADDRESS_TYPE_BCC, fields.bcc);
    if (!fields.subject.isEmpty()) {
        g_mime_message_set_subject(message.get(), fields.subject.toUtf8().constData(), "utf-8");
    }
    if (fields.date.isValid()) {
        // Just the moment is kept, not the zone: 14:00 at +02:00 is written as 12:00 +0000. The
        // result is null when GLib cannot represent the time, and the message then gets no date
        // from here.
        GDateTime* date = g_date_time_new_from_unix_utc(fields.date.toSecsSinceEpoch());
        if (date) {
            g_mime_message_set_date(message.get(), date);
            g_date_time_unref(date);
        }
    }
    if (!fields.messageId.isEmpty()) {
        // GMime adds the angle brackets to this identifier itself, whereas In-Reply-To is set as
        // raw header text and goes through quoted().
        g_mime_message_set_message_id(message.get(), fields.messageId.constData());
    }
    GMimeObject* top = GMIME_OBJECT(message.get());
    if (!fields.inReplyTo.isEmpty()) {
        g_mime_object_set_header(top, "In-Reply-To", quoted(fields.inReplyTo).constData(), nullptr);
    }
    if (!fields.references.isEmpty()) {
        g_mime_object_set_header(top, "References", fields.references.constData(), nullptr);
    }
    Boundaries boundaries(body);
    GObjectPtr<GMimeObject> object = makeObject(body, 0, boundaries);
    g_mime_message_set_mime_part(message.get(), object.get());
    return written(top, false);
}

QString decodeText(const QByteArray& bytes, const QByteArray& charset)
{
    const QByteArray name = charset.isEmpty() ? QByteArrayLiteral("windows-1252") : charset;
    // Qt decodes UTF-8 directly and puts replacement characters for malformed bytes, so iconv is
    // not needed for it.
    if (g_ascii_strcasecmp(name.constData(), "utf-8") == 0) {
        return QString::fromUtf8(bytes);
    }
    GIConv cd = g_iconv_open("UTF-8", name.constData());
    // A failed open is reported as -1 cast to the handle type, not as null.
    if (cd == reinterpret_cast<GIConv>(-1)) {
        cd = g_iconv_open("UTF-8", "WINDOWS-1252");
        if (cd == reinterpret_cast<GIConv>(-1)) {
            // Latin-1 gives every byte a character, so this last resort cannot fail.
            return QString::fromLatin1(bytes);
        }
    }
    QByteArray out;
    char buffer[4096];
    gchar* in = const_cast<gchar*>(bytes.constData());
    gsize inLeft = gsize(bytes.size());
    while (inLeft > 0) {
        // The output window starts afresh each round. A text that needs more than 4096 bytes stops
        // with E2BIG, and the next round goes on where `in` was left.
        gchar* to = buffer;
        gsize toLeft = sizeof buffer;
        const gsize done = g_iconv(cd, &in, &inLeft, &to, &toLeft);
        // Done even when the call failed, because iconv may have converted valid text before it
        // stopped.
        out.append(buffer, qsizetype(sizeof buffer - toLeft));
        if (done == gsize(-1) && errno != E2BIG) {
            // A byte the charset does not know (or one cut off at the end).
            out += "\xEF\xBF\xBD";
            // Stepping over one byte lets the loop go on and end. In a charset without 0x81, the
            // bytes 41 81 42 give "A", U+FFFD and "B".
            ++in;
            --inLeft;
        }
    }
    g_iconv_close(cd);
    return QString::fromUtf8(out);
}

namespace {

using ContentOf
    = std::function<std::optional<QByteArray>(const QByteArray&, const QList<QPair<QByteArray, QByteArray>>&)>;

// Walks the parsed message and replaces leaf contents in place. `number` is the part number of
// `object`, empty for a multipart at the top, which has no number of its own.
void fillParts(GMimeObject* object, const QByteArray& number, const ContentOf& contentOf, int depth)
{
    // Covers an attached message without a body as well, since the recursion below may pass null.
    if (!object || depth > MaxEntityDepth) {
        return;
    }
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            // Parts count from 1: at the top they are "1" and "2", and the first part inside a
            // multipart numbered "2" is "2.1".
            const QByteArray child
                = number.isEmpty() ? QByteArray::number(i + 1) : number + '.' + QByteArray::number(i + 1);
            fillParts(g_mime_multipart_get_part(multipart, i), child, contentOf, depth + 1);
        }
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        GMimeObject* body = inner ? g_mime_message_get_mime_part(inner) : nullptr;
        // The parts of an attached message count below its own number.
        if (body && GMIME_IS_MULTIPART(body)) {
            // For an attached message numbered "2", the parts of its multipart body become "2.1",
            // "2.2" and so on, with no number for the multipart. A body that is a single part
            // becomes "2.1" in the other branch.
            fillParts(body, number, contentOf, depth + 1);
        } else {
            fillParts(body, number + ".1", contentOf, depth + 1);
        }
        return;
    }
    if (!GMIME_IS_PART(object)) {
        return;
    }
    QList<QPair<QByteArray, QByteArray>> fields;
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        const char* value = g_mime_header_get_value(h);
        fields.append({QByteArray(g_mime_header_get_name(h)), QByteArray(value ? value : "")});
    }
    const std::optional<QByteArray> content = contentOf(number.isEmpty() ? QByteArrayLiteral("1") : number, fields);
    // No content means the part is left alone, its encoding included. An empty but present value
    // does replace the content with nothing.
    if (!content) {
        return;
    }
    GMimePart* part = GMIME_PART(object);
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(content->constData(), size_t(content->size())));
    GObjectPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(),
                                                                              GMIME_CONTENT_ENCODING_DEFAULT));
    // `wrapper` holds decoded bytes, so the part's declared encoding is read here and set again
    // after the content, for GMime to encode the new bytes with it.
    const GMimeContentEncoding encoding = g_mime_part_get_content_encoding(part);
    g_mime_part_set_content(part, wrapper.get());
    // A part that declares no encoding gets base64, which can carry arbitrary bytes.
    g_mime_part_set_content_encoding(part, encoding == GMIME_CONTENT_ENCODING_DEFAULT
                                               ? GMIME_CONTENT_ENCODING_BASE64
                                               : encoding);
}

} // namespace

std::optional<QByteArray> withPartContents(const QByteArray& message, const ContentOf& contentOf)
{
    ensureInitialised();
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.constData(), size_t(message.size())));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!parsed) {
        return std::nullopt;
    }
    GMimeObject* body = g_mime_message_get_mime_part(parsed.get());
    // A multipart body starts without a number so that its parts are "1", "2" and so on; a single
    // body is itself part "1". The body still belongs to `parsed`, so the changes show up when
    // that is written.
    fillParts(body, body && GMIME_IS_MULTIPART(body) ? QByteArray() : QByteArrayLiteral("1"), contentOf, 0);
    // The whole message is written anew by GMime, with CRLF throughout if the input has one
    // anywhere and LF otherwise.
    return written(GMIME_OBJECT(parsed.get()), message.contains("\r\n"));
}

} // namespace TarnMime
