// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "itemmime_p.h"

#include <tarni18n.h>
#include <tarnmimebuilder.h>

#include <QMimeDatabase>

#include <algorithm>

namespace Ferry {

using namespace Outlook;
using TarnMime::Entity;

namespace {

// An attached item attached to an attached item ... ends here.
constexpr int MaxEmbeddingDepth = 8;

// Message flags, last verbs and flag states as Outlook writes them.
constexpr qint32 FlagRead = 0x0001;
// The message flags are tested as single bits, so they combine: a value of 0x0009 means both read
// and unsent.
constexpr qint32 FlagUnsent = 0x0008;
// The verbs are compared as whole values. An item records just its last one, so status() cannot
// report an item as both replied and forwarded.
constexpr qint32 VerbReplyToSender = 102;
constexpr qint32 VerbReplyToAll = 103;
constexpr qint32 VerbForward = 104;
constexpr qint32 FlagStatusFlagged = 2;
// Also the method assumed for an attachment that does not state one. Apart from an embedded item,
// attachmentPart() handles a method it does not know the same way, by asking for the data.
constexpr qint32 AttachByValue = 1;
constexpr qint32 AttachEmbeddedItem = 5;

struct KindRow {
    const char* classPrefix;
    ItemMime::Kind kind;
};

// The first row whose class is the item's, or a parent class of it, decides.
const KindRow KindTable[] = {
    {"IPM.Note", ItemMime::Kind::Mail},
    {"IPM.Post", ItemMime::Kind::Mail},
    {"IPM.Schedule.Meeting", ItemMime::Kind::Mail},
    {"IPM.TaskRequest", ItemMime::Kind::Mail},
    {"IPM.Sharing", ItemMime::Kind::Mail},
    {"IPM.Outlook.Recall", ItemMime::Kind::Mail},
    {"IPM.Recall", ItemMime::Kind::Mail},
    {"REPORT", ItemMime::Kind::Mail},
    {"IPM.Contact", ItemMime::Kind::Contact},
    {"IPM.DistList", ItemMime::Kind::DistributionList},
    {"IPM.Appointment", ItemMime::Kind::Appointment},
    {"IPM.Task", ItemMime::Kind::Task},
    {"IPM.StickyNote", ItemMime::Kind::Note},
    {"IPM.Activity", ItemMime::Kind::Journal},
};

// True for the class itself and for classes derived from it, which continue after a dot. With the
// prefix "IPM.Task", "ipm.task.Custom" matches and "IPM.TaskRequest" does not, so a longer word
// that merely begins alike is kept apart.
bool isClassOrSubclass(const QString& messageClass, const char* prefix)
{
    const QLatin1String p(prefix);
    // The index is in range: the text starts with the prefix and has another length, so at least
    // one character follows.
    return messageClass.startsWith(p, Qt::CaseInsensitive)
        && (messageClass.size() == p.size() || messageClass.at(p.size()) == QLatin1Char('.'));
}

QString cleanSubject(QString subject)
{
    // Outlook may keep the length of a prefix ("RE: ") in two characters before it.
    if (subject.size() >= 2 && subject.at(0) == QChar(1)) {
        // The marker character and the length character go, and the prefix itself stays: U+0001, a
        // length, then "RE: Hi" becomes "RE: Hi".
        subject.remove(0, 2);
    }
    return subject;
}

// Takes the angle brackets off a Message-ID or Content-ID, so " <a@b> " gives "a@b". Both brackets
// must be there; with one missing, the text is kept as it is apart from the outer spaces.
QByteArray bareId(const QString& id)
{
    QString s = id.trimmed();
    if (s.startsWith(QLatin1Char('<')) && s.endsWith(QLatin1Char('>'))) {
        s = s.mid(1, s.size() - 2);
    }
    return s.toUtf8();
}

// Finds a usable mail address among three properties of one person, whose ids the caller passes so
// that sender, represented sender and recipients share the rule. The SMTP property wins when it is
// not empty. Otherwise the plain address counts if its type is not "EX" and it holds an "@"; a
// missing type is accepted. An empty result leaves the caller with a mailbox that has a name at
// most.
QString addressOf(const PropertySet& p, quint32 cp, quint16 smtp, quint16 type, quint16 email)
{
    if (const std::optional<QString> a = p.text(smtp, cp); a && !a->isEmpty()) {
        return *a;
    }
    // An Exchange address ("/o=.../cn=...") is no address a mail program can use.
    const QString address = p.text(email, cp).value_or(QString());
    const QString kind = p.text(type, cp).value_or(QString());
    if (kind.compare(QLatin1String("EX"), Qt::CaseInsensitive) != 0 && address.contains(QLatin1Char('@'))) {
        return address;
    }
    return QString();
}

// Builds the header fields for an item without transport headers. From is the person represented
// and Sender the one who really sent it, added when the two addresses differ in more than case. If
// the item names nobody as represented, the sender moves to From and no Sender is written.
TarnMime::HeaderFields headerFields(const Item& item)
{
    const quint32 cp = item.codepage();
    TarnMime::HeaderFields f;
    QString fromName = item.text(SentRepresentingName, cp).value_or(QString());
    QString fromAddress = addressOf(item, cp, SentRepresentingSmtpAddress, SentRepresentingAddressType,
                                    SentRepresentingEmail);
    const QString senderName = item.text(SenderName, cp).value_or(QString());
    const QString senderAddress = addressOf(item, cp, SenderSmtpAddress, SenderAddressType, SenderEmail);
    if (fromName.isEmpty() && fromAddress.isEmpty()) {
        fromName = senderName;
        fromAddress = senderAddress;
    } else if (!senderAddress.isEmpty() && senderAddress.compare(fromAddress, Qt::CaseInsensitive) != 0) {
        // Sent on behalf of someone else.
        f.sender << TarnMime::Mailbox{senderName, senderAddress};
    }
    if (!fromName.isEmpty() || !fromAddress.isEmpty()) {
        f.from << TarnMime::Mailbox{fromName, fromAddress};
    }
    // Recipients keep the item's order within To, Cc and Bcc. One that cannot be read is passed
    // over, and the rest are still listed.
    for (int i = 0; i < item.recipientCount(); ++i) {
        const std::unique_ptr<PropertySet> r = item.recipient(i);
        if (!r) {
            continue;
        }
        TarnMime::Mailbox box{r->text(DisplayName, cp).value_or(QString()),
                              addressOf(*r, cp, SmtpAddress, AddressType, EmailAddress)};
        // The kind of recipient is in the low four bits, and higher bits may carry other flags:
        // 0x10000002 masks to 2, a Cc. A recipient without the property counts as 1 and goes to
        // To, as does an unknown kind.
        switch (r->int32(RecipientType).value_or(1) & 0xF) {
        case 2:
            f.cc << box;
            break;
        case 3:
            f.bcc << box;
            break;
        default:
            f.to << box;
            break;
        }
    }
    f.subject = cleanSubject(item.text(Subject, cp).value_or(QString()));
    // The first time that is present becomes the date. An item that was never submitted or
    // delivered, such as a draft, thus falls back to its creation time; with none of the three,
    // the date stays unset.
    for (const quint16 id : {ClientSubmitTime, DeliveryTime, CreationTime}) {
        if (const std::optional<QDateTime> t = item.time(id)) {
            f.date = *t;
            break;
        }
    }
    f.messageId = bareId(item.text(InternetMessageId, cp).value_or(QString()));
    f.inReplyTo = bareId(item.text(InReplyTo, cp).value_or(QString()));
    // Unlike the two ids above, this field may list several ids, so the brackets that separate
    // them are kept.
    f.references = item.text(InternetReferences, cp).value_or(QString()).toUtf8();
    return f;
}

Entity leaf(const QByteArray& type, const QByteArray& subtype, const QByteArray& content,
            const QByteArray& charset = QByteArray())
{
    Entity e;
    e.type = type;
    e.subtype = subtype;
    e.content = content;
    e.charset = charset;
    return e;
}

// Wraps parts in a multipart entity, but gives a single part back unwrapped, so a mail with one
// text stays a simple message. `parts` must not be empty; build() sees to that by adding an empty
// text when it finds no body.
Entity multipart(const QByteArray& subtype, std::vector<Entity> parts)
{
    if (parts.size() == 1) {
        return std::move(parts.front());
    }
    Entity e;
    e.kind = Entity::Kind::Multipart;
    e.type = "multipart";
    e.subtype = subtype;
    e.parts = std::move(parts);
    return e;
}

// State of one conversion. `missing` is shared by the recursive build() calls, so an unreadable
// attachment inside an attached item is reported together with those of the outer item.
struct Builder {
    QStringList missing;

    QByteArray build(const Item& item, int depth);
    // The message of `item` with `body`, under its transport headers or fields made
    // from its properties.
    static QByteArray write(const Item& item, const Entity& body);
    // Empty when the attachment cannot be made into a part, which is then already named in
    // `missing`. The inline flag is written on the path for plain data alone, so the caller must
    // set it to false beforehand.
    std::optional<Entity> attachmentPart(const Attachment& a, int index, quint32 cp, int depth, bool* inline_);
};

// An embedded item becomes a nested message through build(), which calls back here for its own
// attachments; anything else becomes a leaf holding the attachment's data.
std::optional<Entity> Builder::attachmentPart(const Attachment& a, int index, quint32 cp, int depth, bool* isInline)
{
    QString name;
    for (const quint16 id : {AttachLongFileName, AttachFileName, DisplayName}) {
        name = a.text(id, cp).value_or(QString());
        if (!name.isEmpty()) {
            break;
        }
    }
    // The name for the `missing` list, counted from one: index 1 with the name "report.pdf" is
    // shown as "attachment 2, report.pdf".
    const QString shown = name.isEmpty() ? i18n("attachment %1", index + 1)
                                         : i18nc("an attachment by number and name", "attachment %1, %2",
                                                 index + 1, name);
    const qint32 method = a.int32(AttachMethod).value_or(AttachByValue);
    if (method == AttachEmbeddedItem) {
        // The outermost item has depth 0 and its attached items depth 1. Items down to depth 8 are
        // built; one attached to an item at depth 8 is listed as missing. The bound also ends the
        // recursion for a damaged file whose items contain one another.
        if (depth >= MaxEmbeddingDepth) {
            missing << shown;
            return std::nullopt;
        }
        const std::unique_ptr<Item> inner = a.embeddedItem();
        if (!inner) {
            missing << shown;
            return std::nullopt;
        }
        Entity e;
        e.kind = Entity::Kind::Message;
        e.type = "message";
        e.subtype = "rfc822";
        e.content = build(*inner, depth + 1);
        e.disposition = "attachment";
        e.fileName = name;
        return e;
    }
    // Data that is there but has no bytes is kept as an empty attachment; absent data alone counts
    // as missing.
    const std::optional<QByteArray> data = a.data();
    if (!data) {
        missing << shown;
        return std::nullopt;
    }
    QString mimeType = a.text(AttachMimeTag, cp).value_or(QString()).trimmed().toLower();
    // A tag without a slash cannot be split into type and subtype, so the type is then looked up
    // by the extension of the name. The content is not examined, and without a name the generic
    // binary type is used.
    if (!mimeType.contains(QLatin1Char('/'))) {
        static const QMimeDatabase db;
        mimeType = name.isEmpty() ? QStringLiteral("application/octet-stream")
                                  : db.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
        if (mimeType == QLatin1String("application/octet-stream") || !mimeType.contains(QLatin1Char('/'))) {
            mimeType = QStringLiteral("application/octet-stream");
        }
    }
    Entity e = leaf(mimeType.section(QLatin1Char('/'), 0, 0).toLatin1(),
                    mimeType.section(QLatin1Char('/'), 1).toLatin1(), *data);
    e.fileName = name;
    // An attachment is inline when it has a Content-ID, by which the HTML can refer to it, and is
    // marked hidden as well. A Content-ID alone is not enough, since the file might then be shown
    // nowhere.
    e.contentId = bareId(a.text(AttachContentId, cp).value_or(QString()));
    *isInline = !e.contentId.isEmpty() && a.boolean(AttachmentHidden).value_or(false);
    e.disposition = *isInline ? "inline" : "attachment";
    return e;
}

// The body of a signed or encrypted item as it was sent. Outlook keeps it whole as the
// item's one attachment: a clear-signed body (multipart/signed) as the MIME entity that
// was signed, an opaque one (application/pkcs7-mime) as its data.
std::optional<Entity> secureBody(const Item& item, quint32 cp)
{
    // An empty result here or below sends build() down its ordinary path, where the attachment is
    // treated like that of any other item. More than one attachment means the item does not have
    // the expected form.
    if (!isClassOrSubclass(item.text(MessageClass, cp).value_or(QString()), "IPM.Note.SMIME")
        || item.attachmentCount() != 1) {
        return std::nullopt;
    }
    const std::unique_ptr<Attachment> a = item.attachment(0);
    const std::optional<QByteArray> data = a ? a->data() : std::nullopt;
    if (!data || data->isEmpty()) {
        return std::nullopt;
    }
    const QString tag = a->text(AttachMimeTag, cp).value_or(QString()).trimmed().toLower();
    if (tag == QLatin1String("multipart/signed")) {
        Entity e;
        e.kind = Entity::Kind::Entity;
        // The bytes are passed on whole, since a signature covers their exact form and a change in
        // encoding or line layout would break it.
        e.content = *data;
        return e;
    }
    if (tag == QLatin1String("application/pkcs7-mime") || tag == QLatin1String("application/x-pkcs7-mime")) {
        // Both spellings of the type are written as the one without "x-".
        Entity e = leaf("application", "pkcs7-mime", *data);
        e.fileName = QStringLiteral("smime.p7m");
        e.disposition = "attachment";
        return e;
    }
    return std::nullopt;
}

// Nests the parts from the inside out: the texts as alternatives, around them the pictures the
// HTML uses, around those the attachments. An item with all three gives
// mixed(related(alternative(plain, html), picture), file); a layer with nothing to add is left
// out.
QByteArray Builder::build(const Item& item, int depth)
{
    const quint32 cp = item.codepage();
    if (std::optional<Entity> secure = secureBody(item, cp)) {
        return write(item, *secure);
    }
    // Plain text goes in before HTML because multipart/alternative lists its versions from the
    // simplest to the richest, and a reader picks the last one it can show.
    std::vector<Entity> texts;
    if (const std::optional<QString> plain = item.text(Body, cp); plain && !plain->isEmpty()) {
        texts.push_back(leaf("text", "plain", plain->toUtf8(), "utf-8"));
    }
    QByteArray html = item.binary(Html).value_or(QByteArray());
    // Applies to HTML stored as bytes, whose encoding is the item's internet codepage or, without
    // one, its general codepage. HTML found as text below is encoded here, so its charset is
    // replaced by UTF-8.
    QByteArray htmlCharset = charsetOfCodepage(item.int32(InternetCodepage).value_or(qint32(cp)));
    if (html.isEmpty()) {
        if (const std::optional<QString> s = item.text(Html, cp)) {
            html = s->toUtf8();
            htmlCharset = "utf-8";
        }
    }
    // Zero bytes that end the stored string are not part of the HTML.
    while (html.endsWith('\0')) {
        html.chop(1);
    }
    if (!html.isEmpty()) {
        texts.push_back(leaf("text", "html", html, htmlCharset));
    }
    if (texts.empty()) {
        if (const std::optional<QByteArray> rtf = item.rtfBody(); rtf && !rtf->isEmpty()) {
            texts.push_back(leaf("text", "rtf", *rtf));
        }
    }
    if (texts.empty()) {
        texts.push_back(leaf("text", "plain", QByteArray(), "utf-8"));
    }
    Entity body = multipart("alternative", std::move(texts));

    std::vector<Entity> related;
    std::vector<Entity> attached;
    const int count = item.attachmentCount();
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<Attachment> a = item.attachment(i);
        if (!a) {
            missing << i18n("attachment %1", i + 1);
            continue;
        }
        bool isInline = false;
        // Inline parts join the HTML they belong to. Without HTML nothing could refer to them, so
        // they are listed with the ordinary attachments.
        if (std::optional<Entity> part = attachmentPart(*a, i, cp, depth, &isInline)) {
            (isInline && !html.isEmpty() ? related : attached).push_back(std::move(*part));
        }
    }
    if (!related.empty()) {
        // The body must come first: a related multipart takes its first part as the root that the
        // others serve.
        related.insert(related.begin(), std::move(body));
        body = multipart("related", std::move(related));
    }
    if (!attached.empty()) {
        attached.insert(attached.begin(), std::move(body));
        body = multipart("mixed", std::move(attached));
    }

    return write(item, body);
}

// Transport headers that are blank count as absent, as the message would otherwise have no sender,
// date or subject.
QByteArray Builder::write(const Item& item, const Entity& body)
{
    const std::optional<QString> transport = item.text(TransportHeaders, item.codepage());
    if (transport && !transport->trimmed().isEmpty()) {
        return TarnMime::MessageWriter::writeWithHeaders(transport->toUtf8(), body);
    }
    return TarnMime::MessageWriter::write(headerFields(item), body);
}

} // namespace

ItemMime::Kind ItemMime::kindOf(const QString& messageClass)
{
    // An item without a class is taken for what most items are. So is one whose class
    // is damaged: Outlook's classes are words of printable ASCII joined by dots, and a
    // class with any other character is no kind that could be left out on purpose.
    const bool damaged = std::any_of(messageClass.cbegin(), messageClass.cend(),
                                     [](QChar c) { return c.unicode() < 0x20 || c.unicode() > 0x7E; });
    // The empty class needs its own test because any_of finds nothing damaged in it. The bare root
    // class "IPM" says nothing about the kind and has no row in the table.
    if (messageClass.isEmpty() || damaged || messageClass.compare(QLatin1String("IPM"), Qt::CaseInsensitive) == 0) {
        return Kind::Mail;
    }
    for (const KindRow& row : KindTable) {
        if (isClassOrSubclass(messageClass, row.classPrefix)) {
            return row.kind;
        }
    }
    return Kind::Other;
}

QString ItemMime::kindCount(Kind kind, int count)
{
    switch (kind) {
    case Kind::Mail:
        return i18np("1 message", "%1 messages", count);
    case Kind::Contact:
        return i18np("1 contact", "%1 contacts", count);
    case Kind::DistributionList:
        return i18np("1 distribution list", "%1 distribution lists", count);
    case Kind::Appointment:
        return i18np("1 appointment", "%1 appointments", count);
    case Kind::Task:
        return i18np("1 task", "%1 tasks", count);
    case Kind::Note:
        return i18np("1 note", "%1 notes", count);
    case Kind::Journal:
        return i18np("1 journal entry", "%1 journal entries", count);
    case Kind::Other:
        break;
    }
    return i18np("1 other item", "%1 other items", count);
}

// A new builder for each call keeps the missing parts of one item out of the next one's list.
ItemMime::Built ItemMime::build(const Item& item)
{
    Builder b;
    Built built;
    built.bytes = b.build(item, 0);
    built.missing = b.missing;
    return built;
}

MessageStatus ItemMime::status(const Item& item)
{
    MessageStatus status;
    const qint32 flags = item.int32(MessageFlags).value_or(0);
    status.setRead(flags & FlagRead);
    const qint32 verb = item.int32(LastVerbExecuted).value_or(0);
    status.setReplied(verb == VerbReplyToSender || verb == VerbReplyToAll);
    status.setForwarded(verb == VerbForward);
    QSet<QByteArray> keywords;
    if (flags & FlagUnsent) {
        keywords << QByteArrayLiteral("\\Draft");
    }
    if (item.int32(FlagStatus).value_or(0) == FlagStatusFlagged) {
        keywords << QByteArrayLiteral("\\Flagged");
    }
    status.setKeywords(keywords);
    return status;
}

// The submit and creation times do not stand in here as they do for the Date field, because they
// do not say when the item arrived.
QDateTime ItemMime::receivedDate(const Item& item)
{
    return item.time(DeliveryTime).value_or(QDateTime());
}

MessageMetadata ItemMime::metadata(const Item& item)
{
    MessageMetadata m;
    m.status = status(item);
    m.statusRecorded = true;
    m.received = receivedDate(item);
    return m;
}

} // namespace Ferry
