// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "item.h"
#include "messageflags.h"
#include "tarnmimemessage.h"

#include <QTemporaryFile>
#include <QTest>

using TarnMime::Message;

namespace {

// Setting the content does not parse it, so both calls are needed, in this order, before headers
// or structure are asked for.
std::shared_ptr<Message> parsed(const QByteArray& bytes)
{
    auto m = std::make_shared<Message>();
    m->setContent(bytes);
    m->parse();
    return m;
}

QSet<QByteArray> contentFlags(const QByteArray& bytes)
{
    Cellar::Item item;
    // The item carries this flag before the call, and it is taken out of the result again, so the
    // comparison covers just what was derived from the message.
    item.setFlag("\\Seen");
    Cellar::MessageFlags::copyMessageFlags(*parsed(bytes), item);
    QSet<QByteArray> flags = item.flags();
    flags.remove("\\Seen");
    return flags;
}

} // namespace

class TestTarnMimeMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsExactBytes_data();
    void keepsExactBytes();
    void messageId_data();
    void messageId();
    void missingHeaderIsNotCreated();
    void keepOnlyHeaders();
    void headerTextForm();
    void fieldsAsWritten_data();
    void fieldsAsWritten();
    void structureFlags_data();
    void structureFlags();
    void headerBlockLength_data();
    void headerBlockLength();
    void headerBlockPastTheHead();
};

void TestTarnMimeMessage::keepsExactBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The separator line is no header field, yet it must come back with the rest of the bytes.
    QTest::newRow("mbox separator kept") << QByteArray("From a@b Mon Jan  1 00:00:00 2001\nSubject: x\n\nbody\n");
    QTest::newRow("crlf, no final newline") << QByteArray("Subject: x\r\nTo: y\r\n\r\nbody");
    // A line without a colon must neither be dropped nor end the message, and the quoted ">From"
    // in the body must not be unquoted.
    QTest::newRow("broken header line") << QByteArray("Subject: x\nnot a header\nTo: y\n\n>From the body\n");
    // The length of 17 covers the 16 bytes written here and the zero that ends the literal, so the
    // body has a zero byte at both ends. Without a length the array would stop at the first one.
    QTest::newRow("binary and nul") << QByteArray("Subject: \xff\xfe\n\n\0\x01\x02", 17);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no header block") << QByteArray("just text without any colon");
}

void TestTarnMimeMessage::keepsExactBytes()
{
    QFETCH(QByteArray, bytes);
    const auto m = parsed(bytes);
    QCOMPARE(m->encodedContent(), bytes);
    QVERIFY(m->isParsed());
}

void TestTarnMimeMessage::messageId_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("text");
    QTest::newRow("angle brackets") << QByteArray("Message-ID: <a.b@c.d>\n\n") << true << QStringLiteral("a.b@c.d");
    QTest::newRow("no brackets") << QByteArray("Message-ID: a.b@c.d\n\n") << true << QStringLiteral("a.b@c.d");
    // The value starts on the continuation line, so the line break and the blanks in front of it
    // must not end up in the text.
    QTest::newRow("folded") << QByteArray("Message-ID:\r\n  <a.b@c.d>\r\n\r\n") << true << QStringLiteral("a.b@c.d");
    QTest::newRow("lower case name") << QByteArray("message-id: <a.b@c.d>\n\n") << true << QStringLiteral("a.b@c.d");
    QTest::newRow("with comment") << QByteArray("Message-Id: <a.b@c.d> (added by relay)\n\n") << true
                                  << QStringLiteral("a.b@c.d");
    QTest::newRow("after mbox separator") << QByteArray("From a@b Sat Jan  3 01:05:34 1996\nMessage-ID: <s@t>\n\n")
                                          << true << QStringLiteral("s@t");
    // A field holding nothing but blanks is present with empty text, which is different from a
    // missing field. The next line is not indented and so does not continue it.
    QTest::newRow("empty") << QByteArray("Message-ID:   \nTo: x\n\n") << true << QString();
    // The text after the blank line is body, even where it looks like the wanted field.
    QTest::newRow("missing") << QByteArray("To: x\n\nMessage-ID: <in@body>\n") << false << QString();
}

void TestTarnMimeMessage::messageId()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, present);
    QFETCH(QString, text);
    const auto m = parsed(bytes);
    const auto id = m->messageID();
    QCOMPARE(id.has_value(), present);
    // The optional may be dereferenced only when it holds a header; in the "missing" row it does
    // not.
    if (present) {
        QCOMPARE(id->asUnicodeString(), text);
        QCOMPARE(id->isEmpty(), text.isEmpty());
    }
}

void TestTarnMimeMessage::missingHeaderIsNotCreated()
{
    const QByteArray bytes("Subject: x\n\nbody\n");
    const auto m = parsed(bytes);
    QVERIFY(!m->headerByType("X-Status"));
    QVERIFY(!m->messageID());
    QVERIFY(!m->headerByType("X-Status")); // asking twice does not make it appear
    // Looking up absent fields must leave the message as it was: still one header, and the same
    // bytes below.
    QCOMPARE(m->headers().size(), size_t(1));
    QCOMPARE(m->encodedContent(), bytes);
}

void TestTarnMimeMessage::keepOnlyHeaders()
{
    const auto m = parsed("Received: by x\nMessage-ID:\n <k@x>\nSubject: s\nContent-Type: text/calendar\n\nbody\n");
    m->keepOnlyHeaders({QByteArrayLiteral("Message-ID"), QByteArrayLiteral("X-Missing")});
    // The kept field retains its folded form, and the blank line that ends the header block stays
    // although the body is gone. The missing name adds nothing.
    QCOMPARE(m->encodedContent(), QByteArray("Message-ID:\n <k@x>\n\n"));
    QCOMPARE(m->messageID()->asUnicodeString(), QStringLiteral("k@x"));
    QVERIFY(!m->headerByType("Subject"));
    // Content-Type was removed above, so this answer has to come from what was learned before the
    // fields were dropped.
    QVERIFY(m->structure().hasInvitation);

    // The parts of a multipart are looked at before the body goes; a header block read
    // alone keeps what its fields tell.
    const auto mixed = parsed("Message-ID: <m@x>\nContent-Type: multipart/mixed; boundary=q\n\n--q\n"
                              "Content-Disposition: attachment; filename=a\n\nx\n--q--\n");
    mixed->keepOnlyHeaders({QByteArrayLiteral("Message-ID")});
    QVERIFY(mixed->structure().hasAttachment);
    const auto signedHeaders = parsed("Content-Type: multipart/signed; boundary=s; protocol=\"application/pgp-signature\"\n\n");
    signedHeaders->keepOnlyHeaders({QByteArrayLiteral("Message-ID")});
    QVERIFY(signedHeaders->structure().isSigned);
}

void TestTarnMimeMessage::headerTextForm()
{
    const auto m = parsed("Subject: =?utf-8?q?caf=C3=A9?=\n au lait\nX-Status:  RA \nSubject: second\n\n");
    // The name is matched without regard to case, and the first of two Subject fields wins. The
    // bytes C3 A9 decode to one accented letter, and unfolding drops the line break but keeps the
    // blank before "au".
    QCOMPARE(m->headerByType("subject")->asUnicodeString(), QStringLiteral("caf\u00e9 au lait"));
    QCOMPARE(m->headerByType("X-Status")->asUnicodeString(), QStringLiteral("RA"));
    // The raw value is all that follows the colon, with both leading blanks, the trailing one and
    // the line end; the text form above is trimmed.
    QCOMPARE(m->headerByType("X-Status")->rawValue(), QByteArray("  RA \n"));
}

// Every field with its raw value exactly as written, whether the header block has the
// plain form or one that only the parser makes sense of.
void TestTarnMimeMessage::fieldsAsWritten_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("fields");
    QTest::newRow("crlf") << QByteArray("Subject: a\r\nTo: b\r\n\r\nbody")
                          << QList<QByteArray>{"Subject: a\r\n", "To: b\r\n"};
    QTest::newRow("folded, tab, empty value") << QByteArray("Subject: f\n\tsecond\n  third\nX:\nY:x\n\nb\n")
                                              << QList<QByteArray>{"Subject: f\n\tsecond\n  third\n", "X:\n", "Y:x\n"};
    // A line holding one blank continues the field. Only the truly empty line after it ends the
    // header block.
    QTest::newRow("blank folded line") << QByteArray("Subject: x\n \n\nbody\n") << QList<QByteArray>{"Subject: x\n \n"};
    // The blank before the colon is not part of the name, so the field is still found as
    // Content-Type; the raw value is unchanged.
    QTest::newRow("blank before the colon") << QByteArray("Content-Type : text/plain\nTo: y\n\nx\n")
                                            << QList<QByteArray>{"Content-Type: text/plain\n", "To: y\n"};
    QTest::newRow("multipart") << QByteArray("To: y\nContent-Type: multipart/mixed; boundary=q\n\n--q\n\nx\n--q--\n")
                               << QList<QByteArray>{"To: y\n", "Content-Type: multipart/mixed; boundary=q\n"};
}

void TestTarnMimeMessage::fieldsAsWritten()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, fields);
    QList<QByteArray> got;
    for (const TarnMime::Header& h : parsed(bytes)->headers()) {
        // The raw value includes the blank after the colon and the line end, so name, colon and
        // value put together give back the line as written.
        got << h.type() + ':' + h.rawValue();
    }
    QCOMPARE(got, fields);
}

void TestTarnMimeMessage::structureFlags_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSet<QByteArray>>("flags");
    const QByteArray mixed = "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nhi\n"
                             "--b\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"a.pdf\"\n\n"
                             "JVBERi0=\n--b--\n";
    const QByteArray inlineOnly = "Content-Type: multipart/alternative; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n"
                                  "hi\n--b\nContent-Type: text/html\n\n<p>hi</p>\n--b--\n";
    // The signature part is marked as an attachment, but it belongs to the signing and must not
    // set the attachment flag.
    const QByteArray signedMsg = "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; "
                                 "micalg=pgp-sha256; boundary=\"s\"\n\n--s\nContent-Type: text/plain\n\nhi\n--s\n"
                                 "Content-Type: application/pgp-signature; name=\"signature.asc\"\n"
                                 "Content-Disposition: attachment; filename=\"signature.asc\"\n\nsig\n--s--\n";
    const QByteArray encrypted = "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\"; "
                                 "boundary=\"e\"\n\n--e\nContent-Type: application/pgp-encrypted\n\nVersion: 1\n--e\n"
                                 "Content-Type: application/octet-stream\n\n-----BEGIN PGP MESSAGE-----\n--e--\n";
    const QByteArray smime = "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m\n"
                             "Content-Transfer-Encoding: base64\n\nMIAGCSqGSIb3DQEHA6CAMIACAQA=\n";
    const QByteArray calendar = "Content-Type: multipart/alternative; boundary=\"c\"\n\n--c\nContent-Type: text/plain\n\n"
                                "invite\n--c\nContent-Type: text/calendar; method=REQUEST\n\nBEGIN:VCALENDAR\n--c--\n";
    // The attached message has no Content-Disposition; its type alone makes it count as an
    // attachment.
    const QByteArray forwarded = "Content-Type: multipart/mixed; boundary=\"f\"\n\n--f\nContent-Type: text/plain\n\nsee\n"
                                 "--f\nContent-Type: message/rfc822\n\nSubject: old\n\nold body\n--f--\n";
    QTest::newRow("plain text") << QByteArray("Subject: x\n\nbody\n") << QSet<QByteArray>{};
    QTest::newRow("mixed with attachment") << mixed << QSet<QByteArray>{Cellar::MessageFlags::HasAttachment};
    QTest::newRow("alternative, no attachment") << inlineOnly << QSet<QByteArray>{};
    QTest::newRow("signed, signature is no attachment") << signedMsg << QSet<QByteArray>{Cellar::MessageFlags::Signed};
    QTest::newRow("encrypted") << encrypted << QSet<QByteArray>{Cellar::MessageFlags::Encrypted};
    QTest::newRow("s/mime enveloped") << smime << QSet<QByteArray>{Cellar::MessageFlags::Encrypted};
    QTest::newRow("calendar") << calendar << QSet<QByteArray>{Cellar::MessageFlags::HasInvitation};
    QTest::newRow("attached message") << forwarded << QSet<QByteArray>{Cellar::MessageFlags::HasAttachment};
    // Only a multipart top part needs its body looked at; any other shows all in its header.
    QTest::newRow("attachment as the whole message")
        << QByteArray("Content-Type: application/pdf\nContent-Disposition: attachment; filename=a.pdf\n\nJVBERi0=\n")
        << QSet<QByteArray>{Cellar::MessageFlags::HasAttachment};
    // The top part is not a multipart, so the calendar lines in its body are plain text and set no
    // flag.
    QTest::newRow("body that looks like parts")
        << QByteArray("Subject: x\n\n--b\nContent-Type: text/calendar\n\nBEGIN:VCALENDAR\n--b--\n") << QSet<QByteArray>{};
    QTest::newRow("multipart after separator, crlf")
        << QByteArray("From a Mon\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                      "Content-Disposition: attachment; filename=x\r\n\r\nx\r\n--b--\r\n")
        << QSet<QByteArray>{Cellar::MessageFlags::HasAttachment};
    // All 200 levels use the same boundary and none is closed. Parsing has to come to an end on
    // such input and report no flags.
    QByteArray deep = "Content-Type: multipart/mixed; boundary=\"x\"\n\n";
    for (int i = 0; i < 200; ++i) {
        deep += "--x\nContent-Type: multipart/mixed; boundary=\"x\"\n\n";
    }
    QTest::newRow("nested beyond reason") << deep << QSet<QByteArray>{};
}

void TestTarnMimeMessage::structureFlags()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSet<QByteArray>, flags);
    QCOMPARE(contentFlags(bytes), flags);
}

void TestTarnMimeMessage::headerBlockLength_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qsizetype>("length");
    // Four bytes of field, its line end and the empty line make 6. With CR LF both line ends take
    // two bytes, which makes 8 in the next row.
    QTest::newRow("lf") << QByteArray("A: b\n\nbody") << qsizetype(6);
    QTest::newRow("crlf") << QByteArray("A: b\r\n\r\nbody") << qsizetype(8);
    // An empty line right at the start ends a block without fields, so the length is that line
    // alone.
    QTest::newRow("blank first line") << QByteArray("\nbody") << qsizetype(1);
    // The last field is complete but no empty line has followed yet, so the end is still unknown
    // and the result is -1.
    QTest::newRow("incomplete") << QByteArray("A: b\nC: d\n") << qsizetype(-1);
    QTest::newRow("empty") << QByteArray() << qsizetype(-1);
}

void TestTarnMimeMessage::headerBlockLength()
{
    QFETCH(QByteArray, data);
    QFETCH(qsizetype, length);
    QCOMPARE(TarnMime::headerBlockLength(data.constData(), data.size()), length);
    // Continuing a search over data grown by a read finds the same end.
    for (qsizetype split = 1; split < data.size(); ++split) {
        const qsizetype first = TarnMime::headerBlockLength(data.constData(), split);
        // The search resumes two bytes early because the end may straddle the split. In "A:
        // b\\r\\n\\r\\nbody" cut after 7 bytes, it restarts at offset 5, the line feed of the
        // field, and finds the end at 8. A split of 1 passes -1, so a negative start has to be
        // accepted.
        const qsizetype result = first >= 0 ? first : TarnMime::headerBlockLength(data.constData(), data.size(), split - 2);
        QCOMPARE(result, length);
    }
}

// A message in a file whose header block goes on past the head it is given with: the
// fields are those of the head, the file is never read for more, and the content is
// still the whole file.
void TestTarnMimeMessage::headerBlockPastTheHead()
{
    QByteArray bytes = "Message-ID: <long@x>\nContent-Type: multipart/mixed; boundary=b\n";
    // Each filler line has at least 12 bytes, so the block grows beyond 24000 bytes and the
    // Subject lies far behind the 1000-byte head.
    for (int i = 0; i < 2000; ++i) {
        bytes += "X-Filler: " + QByteArray::number(i) + "\n";
    }
    bytes += "Subject: beyond the head\n\n--b\n\npart\n--b--\n";
    QTemporaryFile file;
    QVERIFY(file.open());
    QCOMPARE(file.write(bytes), bytes.size());
    // The message is given the bare descriptor, which knows nothing of the buffer in QFile.
    // Unflushed bytes would be missing from the file when it is read.
    QVERIFY(file.flush());

    const QByteArray head = bytes.left(1000);
    Message m;
    // The full size is passed along with the short head, which is how the message can tell that
    // there is more. The file is declared before the message and stays open while its content is
    // read below.
    m.setContentFile(head, int(file.handle()), bytes.size());
    m.parse();
    QVERIFY(m.isHeaderBlockCut());
    QCOMPARE(m.messageID()->asUnicodeString(), QStringLiteral("long@x"));
    QVERIFY(!m.headerByType("Subject"));
    QCOMPARE(m.structure().hasAttachment, false);
    QCOMPARE(m.encodedContent(), bytes);

    // The same head with the file it wholly is: nothing is cut.
    Message whole;
    // Head and size agree here, so the block is complete and the Subject that was out of reach
    // above is found.
    whole.setContentFile(bytes, int(file.handle()), bytes.size());
    whole.parse();
    QVERIFY(!whole.isHeaderBlockCut());
    QCOMPARE(whole.headerByType("Subject")->asUnicodeString(), QStringLiteral("beyond the head"));
}

QTEST_GUILESS_MAIN(TestTarnMimeMessage)
#include "tst_tarnmimemessage.moc"
