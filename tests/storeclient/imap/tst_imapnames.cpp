// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// How folder names are spelt for an IMAP server: modified UTF-7 both ways, one level
// of a name made fit for the server's separator, and full names put together.

#include "imapnames.h"

#include <QTest>

namespace Names = Cellar::ImapNames;

class TestImapNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void modifiedUtf7_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("ascii") << QStringLiteral("INBOX") << QByteArray("INBOX");
        QTest::newRow("ampersand") << QStringLiteral("Tom & Jerry") << QByteArray("Tom &- Jerry");
        QTest::newRow("latin") << QStringLiteral("Entwürfe") << QByteArray("Entw&APw-rfe");
        QTest::newRow("cjk run") << QStringLiteral("日本語") << QByteArray("&ZeVnLIqe-");
        QTest::newRow("rfc 3501 example") << QStringLiteral("~peter/mail/台北/日本語")
                                          << QByteArray("~peter/mail/&U,BTFw-/&ZeVnLIqe-");
        QTest::newRow("beyond the bmp") << QStringLiteral("📧 x") << QByteArray("&2D3c5w- x");
        QTest::newRow("mixed runs") << QStringLiteral("Café & Bar") << QByteArray("Caf&AOk- &- Bar");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void modifiedUtf7()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, encoded);
        QCOMPARE(Names::encode(text).value_or("(none)"), encoded);
        QCOMPARE(Names::decode(encoded).value_or(QStringLiteral("(none)")), text);
    }

    void invalidModifiedUtf7_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("shift never ended") << QByteArray("a&");
        QTest::newRow("bad base64") << QByteArray("&Jjo!");
        QTest::newRow("eight-bit byte") << QByteArray("Caf\xc3\xa9");
    }
    void invalidModifiedUtf7()
    {
        QFETCH(QByteArray, encoded);
        QVERIFY(!Names::decode(encoded).has_value());
        // Shown as the server sent it, never dropped.
        QCOMPARE(Names::lastLevel("top/" + encoded, '/'), QString::fromLatin1(encoded));
    }

    void levelName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<char>("separator");
        QTest::addColumn<QString>("level");
        QTest::newRow("plain") << QStringLiteral("Inbox") << '/' << QStringLiteral("Inbox");
        QTest::newRow("separator slash") << QStringLiteral("2019/2020") << '/' << QStringLiteral("2019_2020");
        QTest::newRow("separator dot") << QStringLiteral("archive.2019") << '.' << QStringLiteral("archive_2019");
        QTest::newRow("dot on a slash server") << QStringLiteral("archive.2019") << '/'
                                               << QStringLiteral("archive.2019");
        QTest::newRow("flat server") << QStringLiteral("a/b.c") << char(0) << QStringLiteral("a/b.c");
        QTest::newRow("dot") << QStringLiteral(".") << '/' << QStringLiteral("_");
        QTest::newRow("dot dot") << QStringLiteral("..") << '/' << QStringLiteral("__");
        QTest::newRow("dots as separator") << QStringLiteral("..") << '.' << QStringLiteral("__");
        QTest::newRow("leading dot") << QStringLiteral(".Drafts") << '/' << QStringLiteral(".Drafts");
        QTest::newRow("control characters") << QStringLiteral("a\tb\nc\r\x7f") << '/' << QStringLiteral("a_b_c__");
        QTest::newRow("nul") << QString::fromUtf16(u"a\0b", 3) << '/' << QStringLiteral("a_b");
        QTest::newRow("spaces only") << QStringLiteral("   ") << '/' << QStringLiteral("_");
        QTest::newRow("empty") << QString() << '/' << QStringLiteral("_");
        QTest::newRow("wildcards stay") << QStringLiteral("50% * off") << '/' << QStringLiteral("50% * off");
        QTest::newRow("quotes and backslash") << QStringLiteral("say \"hi\" \\o/") << '.'
                                              << QStringLiteral("say \"hi\" \\o/");
        QTest::newRow("non-ascii") << QStringLiteral("Gesendete Objekte – 日本") << '/'
                                   << QStringLiteral("Gesendete Objekte – 日本");
    }
    void levelName()
    {
        QFETCH(QString, name);
        QFETCH(char, separator);
        QFETCH(QString, level);
        QCOMPARE(Names::levelName(name, separator), level);
        // Whatever the source called it, the level is one level on the server.
        const std::optional<QByteArray> full = Names::childName("Top", level, separator ? separator : '/');
        QVERIFY(full.has_value());
        if (separator) {
            QCOMPARE(full->count(separator), 1);
            QCOMPARE(Names::lastLevel(*full, separator), level);
        }
    }

    void childName_data()
    {
        QTest::addColumn<QByteArray>("parent");
        QTest::addColumn<QString>("level");
        QTest::addColumn<char>("separator");
        QTest::addColumn<QByteArray>("full");
        QTest::newRow("top of the account") << QByteArray() << QStringLiteral("Café") << '/' << QByteArray("Caf&AOk-");
        QTest::newRow("below inbox") << QByteArray("INBOX") << QStringLiteral("Sent") << '.'
                                     << QByteArray("INBOX.Sent");
        QTest::newRow("deeper") << QByteArray("A/&ZeVnLIqe-") << QStringLiteral("Entwürfe") << '/'
                                << QByteArray("A/&ZeVnLIqe-/Entw&APw-rfe");
        QTest::newRow("flat server") << QByteArray("A") << QStringLiteral("B") << char(0) << QByteArray("(none)");
    }
    void childName()
    {
        QFETCH(QByteArray, parent);
        QFETCH(QString, level);
        QFETCH(char, separator);
        QFETCH(QByteArray, full);
        QCOMPARE(Names::childName(parent, level, separator).value_or("(none)"), full);
    }
};

QTEST_GUILESS_MAIN(TestImapNames)
#include "tst_imapnames.moc"
