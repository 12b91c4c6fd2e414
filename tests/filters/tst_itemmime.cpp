// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The MIME builder of Outlook items, over items made in memory; the compressed RTF of
// the corpus's item file; the tables of states and kinds.
#include "compressedrtf_p.h"
#include "msgreader_p.h"
#include "itemmime_p.h"

#include <tarnmimemessage.h>

#include <QHash>
#include <QTest>
#include <QtEndian>

using namespace Ferry;
using namespace Ferry::Outlook;

namespace {

// Property values by number and type, as an Outlook file keeps them.
struct Store {
    // The key packs the property number into the high 16 bits and the type into the low 16, so one
    // number may hold a value per type. An absent entry gives nullopt, which stays distinct from
    // an entry that is present but empty.
    std::optional<QByteArray> lookup(quint16 id, quint16 type) const
    {
        const auto it = values.constFind(quint32(id) << 16 | type);
        return it == values.cend() ? std::nullopt : std::optional<QByteArray>(it.value());
    }
    // Replaces a value already stored under the same number and type, which lets a test take the
    // item from sentItem() and overwrite its subject or class.
    void put(quint16 id, quint16 type, const QByteArray& bytes) { values.insert(quint32(id) << 16 | type, bytes); }
    void putText(quint16 id, const QString& s)
    {
        // Copies the UTF-16 code units in the host's byte order, two bytes each and without a
        // terminating zero: "Bob" is stored as 6 bytes.
        put(id, TypeUnicode, QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2));
    }
    void putInt(quint16 id, qint32 v)
    {
        // The number fills the first four of eight bytes, low byte first, and the other four stay
        // zero.
        QByteArray b(8, '\0');
        qToLittleEndian(v, b.data());
        put(id, TypeInt32, b);
    }
    // Open to the tests, because put() can replace a value but not take one away; bodies() removes
    // the plain body here.
    QHash<quint32, QByteArray> values;
};

class Props : public PropertySet, public Store
{
public:
    std::optional<QByteArray> value(quint16 id, quint16 type) const override { return lookup(id, type); }
};

// An attachment with two independent sources: `bytes` for a file, `embedded` for an item inside
// the item. A test sets the one it needs and leaves the other unset.
class FakeAttachment : public Attachment, public Store
{
public:
    std::optional<QByteArray> value(quint16 id, quint16 type) const override { return lookup(id, type); }
    std::optional<QByteArray> data() const override { return bytes; }
    std::unique_ptr<Item> embeddedItem() const override;
    // Unset means the contents cannot be read; an empty array is a file of no bytes. attachments()
    // relies on the difference.
    std::optional<QByteArray> bytes;
    // Makes a new item at each call, since the caller takes ownership of the one it gets and the
    // same attachment may be built more than once.
    std::function<std::unique_ptr<Item>()> embedded;
};

// An item kept wholly in memory. Recipients and attachments are handed out as copies that the
// caller owns, so nothing done to them reaches the item, and building it twice starts from the
// same state.
class FakeItem : public Item, public Store
{
public:
    std::optional<QByteArray> value(quint16 id, quint16 type) const override { return lookup(id, type); }
    int recipientCount() const override { return int(recipients.size()); }
    std::unique_ptr<PropertySet> recipient(int i) const override { return std::make_unique<Props>(recipients.at(i)); }
    int attachmentCount() const override { return int(attachments.size()); }
    std::unique_ptr<Attachment> attachment(int i) const override
    {
        // A null entry still counts in attachmentCount(), so the caller meets an attachment that
        // is announced but cannot be opened.
        if (!attachments.at(i)) {
            return nullptr;
        }
        return std::make_unique<FakeAttachment>(*attachments.at(i));
    }
    std::optional<QByteArray> rtfBody() const override { return rtf; }

    QList<Props> recipients;
    QList<std::shared_ptr<FakeAttachment>> attachments;
    std::optional<QByteArray> rtf;
};

std::unique_ptr<Item> FakeAttachment::embeddedItem() const
{
    // Calling an empty std::function throws, so an attachment without an inner item must answer
    // null here.
    return embedded ? embedded() : nullptr;
}

// The common starting point of the tests: a note with a sender, three recipients, a plain body and
// no transport headers. Tests change the returned item, so an altered default here shifts the
// expectations of several of them.
std::unique_ptr<FakeItem> sentItem()
{
    auto item = std::make_unique<FakeItem>();
    item->putText(MessageClass, QStringLiteral("IPM.Note"));
    item->putText(Subject, QStringLiteral("Grüße"));
    item->putText(SentRepresentingName, QStringLiteral("Ann Example"));
    item->putText(SentRepresentingSmtpAddress, QStringLiteral("ann@example.com"));
    item->putText(InternetMessageId, QStringLiteral("<id-1@example.com>"));
    // Written with CRLF on purpose: headersMadeFromProperties() expects the same text with bare
    // line feeds.
    item->putText(Body, QStringLiteral("Hello\r\nthere\r\n"));
    // 2024-01-02 03:04:05 UTC
    QByteArray time(8, '\0');
    // Milliseconds since 1970 times 10000 give units of 100 nanoseconds, and the constant moves
    // the count to the earlier epoch of the time property. Here 1704164645000 ms becomes
    // 17041646450000000, and with the constant 133486382450000000.
    qToLittleEndian<quint64>(quint64(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC).toMSecsSinceEpoch()) * 10000
                                 + 116444736000000000ULL,
                             time.data());
    item->put(ClientSubmitTime, TypeTime, time);
    item->put(DeliveryTime, TypeTime, time);
    // Type 1 is expected in To and type 2 in Cc. The third recipient has an Exchange directory
    // path where the others have a mail address.
    for (const auto& [type, name, address] : {std::tuple{1, "Bob", "bob@example.com"},
                                              std::tuple{2, "Carol", "carol@example.com"},
                                              std::tuple{2, "Exchange", "/o=org/cn=recipients/cn=dave"}}) {
        Props r;
        r.putInt(RecipientType, type);
        r.putText(DisplayName, QString::fromLatin1(name));
        r.putText(EmailAddress, QString::fromLatin1(address));
        item->recipients << r;
    }
    return item;
}

// An attachment whose contents can be read, with method 1 and no MIME type. The pointer is shared,
// so a test can still add a type to it or take its bytes away.
std::shared_ptr<FakeAttachment> file(const QString& name, const QByteArray& bytes)
{
    auto a = std::make_shared<FakeAttachment>();
    a->putText(AttachLongFileName, name);
    a->putInt(AttachMethod, 1);
    a->bytes = bytes;
    return a;
}

std::unique_ptr<TarnMime::Message> parsed(const QByteArray& bytes)
{
    auto m = std::make_unique<TarnMime::Message>();
    m->setContent(bytes);
    m->parse();
    return m;
}

// Gives the decoded text of a header, or a null string if the message lacks it. QCOMPARE takes
// null and empty strings as equal, so a missing header would match an expected empty one.
QString field(const TarnMime::Message& m, const char* name)
{
    const std::optional<TarnMime::Header> h = m.headerByType(name);
    return h ? h->asUnicodeString() : QString();
}

} // namespace

// The tests share no state: each makes its own items or opens the corpus file itself, so they can
// run alone or in any order.
class ItemMimeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headersMadeFromProperties()
    {
        const std::unique_ptr<FakeItem> item = sentItem();
        const ItemMime::Built built = ItemMime::build(*item);
        // `missing` names the parts that could not be read; an item without attachments has none.
        QVERIFY(built.missing.isEmpty());
        const std::unique_ptr<TarnMime::Message> parsedMessage = parsed(built.bytes);
        const TarnMime::Message& m = *parsedMessage;
        QCOMPARE(field(m, "Subject"), QStringLiteral("Grüße"));
        QCOMPARE(field(m, "From"), QStringLiteral("Ann Example <ann@example.com>"));
        QCOMPARE(field(m, "To"), QStringLiteral("Bob <bob@example.com>"));
        // An Exchange address is no address: the name alone stays.
        QVERIFY2(field(m, "Cc").startsWith(QLatin1String("Carol <carol@example.com>")), qPrintable(field(m, "Cc")));
        // Looks at the raw bytes, so the path would be found in whatever header it stood.
        QVERIFY(!built.bytes.contains("/o=org"));
        QCOMPARE(field(m, "Message-ID"), QStringLiteral("id-1@example.com"));
        QVERIFY2(built.bytes.contains("Date: Tue, 02 Jan 2024 03:04:05 +0000"), built.bytes.constData());
        // The first blank line ends the header block, so this also shows that the body follows it
        // directly, with its CRLFs turned into line feeds.
        QVERIFY(built.bytes.contains("\n\nHello\nthere\n"));
        QVERIFY(!built.bytes.contains('\r'));
        // The same item always gives the same bytes.
        QCOMPARE(ItemMime::build(*item).bytes, built.bytes);
        // Dated by its delivery; its flags are its own record of its state.
        const MessageMetadata metadata = ItemMime::metadata(*item);
        QCOMPARE(metadata.received, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
        QVERIFY(metadata.statusRecorded);
    }

    // With transport headers present, they become the header block byte for byte: folding, encoded
    // words and odd spacing stay. MIME-Version and Content-Type are the exception, because they
    // describe the old body and the body is made anew.
    void transportHeadersKeptAsTheyWere()
    {
        const std::unique_ptr<FakeItem> item = sentItem();
        // The Content-Type is folded over two lines, so dropping it must take its continuation
        // line along; otherwise the old boundary would hang on to the header before it.
        const QByteArray kept = "Received: from a\r\n by b; Mon, 1 Jan 2024 00:00:00 +0000\r\n"
                                "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed;\r\n boundary=\"old\"\r\nX-Odd:  two  spaces \r\n\r\n";
        item->putText(TransportHeaders, QString::fromLatin1(kept));
        // Together with the plain body from sentItem() this makes two alternatives, hence
        // multipart/alternative below.
        item->putText(Html, QStringLiteral("<p>Hello</p>"));
        const QByteArray bytes = ItemMime::build(*item).bytes;
        QVERIFY2(
            bytes.startsWith("Received: from a\r\n by b; Mon, 1 Jan 2024 00:00:00 +0000\r\n"
                             "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\nX-Odd:  two  spaces \r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/alternative"),
            bytes.constData());
        QCOMPARE(bytes.count("MIME-Version"), 1);
        QVERIFY(!bytes.contains("boundary=\"old\""));
        // The new parts end their lines with CRLF here, as the kept headers do, whereas an item
        // without transport headers is built with bare line feeds.
        QVERIFY(bytes.contains("Content-Type: text/plain; charset=utf-8\r\n"));
        QVERIFY(bytes.contains("Content-Type: text/html"));
        QVERIFY(!bytes.contains("From: Ann")); // the transport headers are the header block
    }

    void bodies_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::addColumn<bool>("html");
        QTest::addColumn<QByteArray>("types"); // the leaf types, in order
        QTest::newRow("plain") << true << false << QByteArray("text/plain");
        QTest::newRow("html") << false << true << QByteArray("text/html");
        QTest::newRow("both") << true << true << QByteArray("text/plain text/html");
        QTest::newRow("rtf only when nothing else") << false << false << QByteArray("text/rtf");
    }
    void bodies()
    {
        QFETCH(bool, plain);
        QFETCH(bool, html);
        QFETCH(QByteArray, types);
        const std::unique_ptr<FakeItem> item = sentItem();
        // sentItem() brings a plain body, which would otherwise turn up in the rows that want
        // none. The key is packed as in Store.
        item->values.remove(quint32(Body) << 16 | TypeUnicode);
        if (plain) {
            item->putText(Body, QStringLiteral("plain text"));
        }
        if (html) {
            // Stored as binary here and as text in transportHeadersKeptAsTheyWere(): the builder
            // has to find the HTML under either type.
            item->put(Html, TypeBinary, "<p>html</p>");
        }
        // Set in every row, so the rows with a plain or HTML body also show that the RTF is then
        // left out.
        item->rtf = QByteArray("{\\rtf1 rtf}");
        const QByteArray bytes = ItemMime::build(*item).bytes;
        QByteArray found;
        // The types found are joined in the order of this list, so a row has to name them in that
        // order too.
        for (const char* type : {"text/plain", "text/html", "text/rtf"}) {
            if (bytes.contains(QByteArray("Content-Type: ") + type)) {
                found += (found.isEmpty() ? "" : " ") + QByteArray(type);
            }
        }
        QCOMPARE(found, types);
        QCOMPARE(bytes.contains("multipart/alternative"), plain && html);
    }

    void attachments()
    {
        const std::unique_ptr<FakeItem> item = sentItem();
        const QByteArray binary = QByteArray("a\r\nb\n\0c", 7);
        // The length is given because the array holds a zero byte, at which a plain C string would
        // end.
        item->attachments << file(QStringLiteral("report.pdf"), binary);
        auto unreadable = file(QStringLiteral("lost.doc"), QByteArray());
        // Turns the empty file into one that cannot be read.
        unreadable->bytes.reset();
        item->attachments << unreadable << nullptr;
        auto forwarded = std::make_shared<FakeAttachment>();
        // Method 5 goes with an item inside the item: there are no bytes, and the contents come
        // from embeddedItem().
        forwarded->putInt(AttachMethod, 5);
        forwarded->putText(DisplayName, QStringLiteral("Inner"));
        forwarded->embedded = [] {
            std::unique_ptr<FakeItem> inner = sentItem();
            inner->putText(Subject, QStringLiteral("inner subject"));
            return std::unique_ptr<Item>(std::move(inner));
        };
        item->attachments << forwarded;
        const ItemMime::Built built = ItemMime::build(*item);
        // Attachments are counted from 1 in the item's own order, and the name is added where
        // there is one. The null entry has no properties to take a name from, so its number stands
        // alone.
        QCOMPARE(
            built.missing, (QStringList{QStringLiteral("attachment 2, lost.doc"), QStringLiteral("attachment 3")}));
        const QByteArray& bytes = built.bytes;
        QVERIFY(bytes.contains("Content-Type: multipart/mixed"));
        // No MIME type is set and the bytes are not those of a PDF, so the type comes from the
        // file name.
        QVERIFY(bytes.contains("Content-Type: application/pdf; name=report.pdf"));
        QVERIFY(bytes.contains("Content-Disposition: attachment; filename=report.pdf"));
        // Every byte of a file, line ends and zero bytes included.
        QVERIFY(bytes.contains("Content-Transfer-Encoding: base64\n\n" + binary.toBase64()));
        QVERIFY(bytes.contains("Content-Type: message/rfc822"));
        QVERIFY(bytes.contains("Subject: inner subject"));
        QVERIFY(parsed(bytes)->structure().hasAttachment);
    }

    // A signed or encrypted item keeps its body as it was sent: Outlook holds it as the
    // item's one attachment.
    void secureItems()
    {
        // A whole MIME entity with its own Content-Type header, not just the contents of a file.
        const QByteArray signedEntity = "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\";\r\n"
                                        " micalg=sha-256; boundary=\"sig\"\r\n\r\n"
                                        "--sig\r\nContent-Type: text/plain\r\n\r\nsigned text\r\n"
                                        "--sig\r\nContent-Type: application/pkcs7-signature; name=smime.p7s\r\n"
                                        "Content-Transfer-Encoding: base64\r\n\r\nMIAGCSqGSIb3DQEHAqCAMIACAQEx\r\n"
                                        "--sig--\r\n";
        std::unique_ptr<FakeItem> item = sentItem();
        item->putText(MessageClass, QStringLiteral("IPM.Note.SMIME.MultipartSigned"));
        auto a = file(QStringLiteral("smime.p7m"), signedEntity);
        a->putText(AttachMimeTag, QStringLiteral("multipart/signed"));
        item->attachments << a;
        QByteArray bytes = ItemMime::build(*item).bytes;
        // The entity's header fields join those of the message and its parts follow unchanged
        // except for the line ends, which become line feeds like the rest. The fold before micalg
        // stays.
        QVERIFY2(
            bytes.contains("Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\";\n"
                           " micalg=sha-256; boundary=\"sig\"\n\n--sig\nContent-Type: text/plain\n\nsigned text\n"),
            bytes.constData());
        QVERIFY(parsed(bytes)->structure().isSigned);
        QVERIFY(!bytes.contains("Hello")); // the signed body, not the plain copy beside it

        item = sentItem();
        item->putText(MessageClass, QStringLiteral("IPM.Note.SMIME"));
        // Here the attachment holds the bare encrypted data without MIME headers, so the builder
        // has to write the Content-Type itself, from the tag and the file name.
        auto opaque = file(QStringLiteral("smime.p7m"), QByteArray("\x30\x80\x06\x09", 4));
        opaque->putText(AttachMimeTag, QStringLiteral("application/pkcs7-mime"));
        item->attachments << opaque;
        bytes = ItemMime::build(*item).bytes;
        QVERIFY2(bytes.contains("Content-Type: application/pkcs7-mime; name=smime.p7m"), bytes.constData());
        QVERIFY(parsed(bytes)->structure().isEncrypted);
    }

    void states_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("verb");
        QTest::addColumn<int>("flagStatus");
        // The letters stand in the order in which states() collects them, so "RA" matches and "AR"
        // would not.
        QTest::addColumn<QByteArray>("state"); // R read, A replied, F forwarded, D draft, * flagged
        QTest::newRow("unread") << 0 << 0 << 0 << QByteArray("");
        QTest::newRow("read") << 0x1 << 0 << 0 << QByteArray("R");
        QTest::newRow("unsent") << 0x8 << 0 << 0 << QByteArray("D");
        QTest::newRow("replied to sender") << 0x1 << 102 << 0 << QByteArray("RA");
        QTest::newRow("replied to all") << 0x1 << 103 << 0 << QByteArray("RA");
        QTest::newRow("forwarded") << 0x1 << 104 << 0 << QByteArray("RF");
        QTest::newRow("flagged") << 0 << 0 << 2 << QByteArray("*");
        // Of the flag values tried here, 2 marks a message as flagged; a completed flag counts as
        // none.
        QTest::newRow("flag completed") << 0 << 0 << 1 << QByteArray("");
        QTest::newRow("other verb") << 0x1 << 0x10E << 0 << QByteArray("R");
    }
    void states()
    {
        QFETCH(int, flags);
        QFETCH(int, verb);
        QFETCH(int, flagStatus);
        QFETCH(QByteArray, state);
        // A bare item with nothing but these three properties: the state must not depend on any
        // other.
        FakeItem item;
        item.putInt(MessageFlags, flags);
        item.putInt(LastVerbExecuted, verb);
        item.putInt(FlagStatus, flagStatus);
        const MessageStatus s = ItemMime::status(item);
        QByteArray got;
        got += s.isRead() ? "R" : "";
        got += s.isReplied() ? "A" : "";
        got += s.isForwarded() ? "F" : "";
        got += s.keywords().contains("\\Draft") ? "D" : "";
        got += s.keywords().contains("\\Flagged") ? "*" : "";
        QCOMPARE(got, state);
        QVERIFY(!s.isDeleted());
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("messageClass");
        QTest::addColumn<int>("kind");
        // Uses the class itself as the row's name; the damaged classes below get a readable name
        // instead.
        const auto row
            = [](const char* c, ItemMime::Kind k) { QTest::newRow(c) << QString::fromLatin1(c) << int(k); };
        row("IPM.Note", ItemMime::Kind::Mail);
        // Case does not matter in a class, and further parts after a dot keep the kind.
        row("ipm.note.SMIME.MultipartSigned", ItemMime::Kind::Mail);
        row("IPM.Schedule.Meeting.Request", ItemMime::Kind::Mail);
        row("REPORT.IPM.Note.NDR", ItemMime::Kind::Mail);
        row("", ItemMime::Kind::Mail);
        // Damaged on disk: a character Outlook never writes in a class.
        QTest::newRow("damaged byte") << (QStringLiteral("I") + QChar(0xDB50) + QStringLiteral("M.Note")) << int(ItemMime::Kind::Mail);
        // One wrong character is enough to make the item mail, however much the rest looks like a
        // contact.
        QTest::newRow("damaged contact") << QStringLiteral("IPM.Cont\u00e1ct") << int(ItemMime::Kind::Mail);
        QTest::newRow("control") << QStringLiteral("IPM.Contact\x01") << int(ItemMime::Kind::Mail);
        row("IPM.Contact", ItemMime::Kind::Contact);
        row("IPM.DistList", ItemMime::Kind::DistributionList);
        row("IPM.Appointment", ItemMime::Kind::Appointment);
        row("IPM.Task", ItemMime::Kind::Task);
        // The start of a class counts only up to a dot: "IPM.TaskRequest" is no "IPM.Task", and
        // "IPM.Notebook" below is no "IPM.Note".
        row("IPM.TaskRequest.Accept", ItemMime::Kind::Mail);
        row("IPM.StickyNote", ItemMime::Kind::Note);
        row("IPM.Activity", ItemMime::Kind::Journal);
        row("IPM.Notebook", ItemMime::Kind::Other);
        row("IPM.Microsoft.ScheduleData.FreeBusy", ItemMime::Kind::Other);
    }
    void kinds()
    {
        QFETCH(QString, messageClass);
        QFETCH(int, kind);
        QCOMPARE(int(ItemMime::kindOf(messageClass)), kind);
    }

    void compressedRtf()
    {
        // The corpus's item file keeps its RTF compressed; msgconvert gives 2233 bytes.
        MsgFile msg;
        QString error;
        QVERIFY2(msg.open(QByteArrayLiteral(FERRY_CORPORA_DIR "/msg/unicode.msg"), &error), qPrintable(error));
        // rtfBody() gives the text already decompressed; the raw property is fetched further down
        // to be damaged.
        const std::optional<QByteArray> rtf = msg.item().rtfBody();
        QVERIFY(rtf);
        QCOMPARE(rtf->size(), 2233);
        QVERIFY(rtf->startsWith("{\\rtf1"));
        QVERIFY(rtf->trimmed().endsWith('}'));

        const QByteArray compressed = msg.item().binary(RtfCompressed).value();
        // Cut short, it gives what could be read; a head of neither kind gives none.
        const std::optional<QByteArray> cut = CompressedRtf::decompress(compressed.left(compressed.size() / 2));
        QVERIFY(cut && !cut->isEmpty() && rtf->startsWith(*cut));
        // Sixteen bytes are enough for a head, so this fails by its kind; the next input fails by
        // being shorter than a head.
        QVERIFY(!CompressedRtf::decompress(QByteArray(16, 'x')));
        QVERIFY(!CompressedRtf::decompress(QByteArray("short")));
        // A head of 16 bytes, numbers low byte first, before text stored uncompressed. The first
        // number, 0x11 or 17, counts what follows it: 12 more bytes of head and the 5 of "{rtf}".
        // The second, 5, is the length of the text.
        QByteArray plain = QByteArray::fromHex("11000000050000004d454c4100000000") + "{rtf}";
        QCOMPARE(CompressedRtf::decompress(plain).value(), QByteArray("{rtf}"));

        // Damage never gives more than the head says the text holds: two references of
        // 17 bytes of the preset window, the second cut off, for a text of 3 bytes; a
        // stored text whose compressed size leaves nothing after the head.
        const QByteArray overlong = QByteArray::fromHex("1000000003000000" "4c5a4675" "00000000" "03000f00");
        // The control byte 03 marks two references. Each is 00 0f: position 0 and length 15 + 2 =
        // 17. The first alone would give 17 bytes, but the head allows 3, so the first three of
        // the preset window remain.
        QCOMPARE(CompressedRtf::decompress(overlong).value(), QByteArray("{\\r"));
        const QByteArray storedEmpty = QByteArray::fromHex("00000000020000004d454c4100000000") + "abcdef";
        // The compressed size is 0 while six bytes follow the head. The result is an empty text,
        // not a failure: value() would throw on nullopt.
        QCOMPARE(CompressedRtf::decompress(storedEmpty).value(), QByteArray());
    }
};

// Runs the tests under QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(ItemMimeTest)
#include "tst_itemmime.moc"
