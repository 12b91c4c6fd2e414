// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The address of an IMAP store, the password file, and what is shown of them.

#include "imapsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Cellar::ImapSettings;

class TestImapSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("folder");
        QTest::newRow("starttls default port") << "imap://me@mail.example.org" << "me" << "mail.example.org" << 143
                                               << false << "";
        QTest::newRow("implicit tls default port") << "imaps://me@mail.example.org/" << "me" << "mail.example.org"
                                                   << 993 << true << "";
        QTest::newRow("port and folder") << "imaps://me@127.0.0.1:10993/Archive/2020/" << "me" << "127.0.0.1"
                                         << 10993 << true << "Archive/2020";
        QTest::newRow("user with an at sign") << "imap://me%40example.org@mail.example.org" << "me@example.org"
                                              << "mail.example.org" << 143 << false << "";
        QTest::newRow("scheme in capitals") << "IMAPS://Me@Host" << "Me" << "host" << 993 << true << "";
        QTest::newRow("folder with spaces and non-ascii") << "imap://me@h/Alte%20Post/Entw%C3%BCrfe" << "me" << "h"
                                                          << 143 << false << "Alte Post/Entwürfe";
        QTest::newRow("ipv6") << "imap://me@[::1]:1143" << "me" << "::1" << 1143 << false << "";
    }
    void addresses()
    {
        QFETCH(QString, address);
        QString error;
        const std::optional<ImapSettings> s = ImapSettings::fromAddress(address, &error);
        QVERIFY2(s.has_value(), qPrintable(error));
        QTEST(s->user, "user");
        QTEST(s->host, "host");
        QTEST(int(s->port), "port");
        QTEST(s->implicitTls, "tls");
        QTEST(s->folder, "folder");
        QVERIFY(ImapSettings::isImapAddress(address));
        // What is shown reads back as the same place.
        const std::optional<ImapSettings> again = ImapSettings::fromAddress(s->display(), &error);
        QVERIFY2(again.has_value(), qPrintable(s->display()));
        QCOMPARE(again->user, s->user);
        QCOMPARE(again->folder, s->folder);
        QCOMPARE(again->port, s->port);
    }

    void badAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no user") << "imap://mail.example.org" << "names the user";
        QTest::newRow("a password") << "imap://me:Secret-42@mail.example.org" << "must not hold a password";
        QTest::newRow("an empty password") << "imap://me:@mail.example.org" << "must not hold a password";
        QTest::newRow("not imap") << "https://me@mail.example.org" << "not an IMAP address";
        QTest::newRow("bad port") << "imap://me@mail.example.org:99999" << "not an IMAP address";
        QTest::newRow("a query") << "imap://me@mail.example.org/INBOX?x=1" << "no query";
        QTest::newRow("no host") << "imap://me@/INBOX" << "";
    }
    void badAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        QString error;
        QVERIFY(!ImapSettings::fromAddress(address, &error).has_value());
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(!error.contains(QLatin1String("Secret-42")));
    }

    void displayHoldsNoSecret()
    {
        ImapSettings s = *ImapSettings::fromAddress(QStringLiteral("imaps://me@h:993/A"), nullptr);
        s.password = "Secret-42";
        QCOMPARE(s.display(), QStringLiteral("imaps://me@h:993/A"));
    }

    void passwordFile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("line") << QByteArray("pa ss word\n") << QByteArray("pa ss word");
        QTest::newRow("crlf") << QByteArray("pw\r\n") << QByteArray("pw");
        QTest::newRow("no line end") << QByteArray("pw") << QByteArray("pw");
        QTest::newRow("first line only") << QByteArray("pw\nsecond\n") << QByteArray("pw");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("blank first line") << QByteArray("\npw\n") << QByteArray();
    }
    void passwordFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QByteArray, password);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pw"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
        f.close();
        QByteArray got;
        QString error;
        QCOMPARE(ImapSettings::readPasswordFile(path, &got, &error), !password.isEmpty());
        QCOMPARE(got, password);
        if (password.isEmpty()) {
            QVERIFY(error.contains(path));
        }
        QVERIFY(!ImapSettings::readPasswordFile(dir.filePath(QStringLiteral("missing")), &got, &error));
        QVERIFY(error.contains(QLatin1String("missing")));
    }
};

QTEST_GUILESS_MAIN(TestImapSettings)
#include "tst_imapsettings.moc"
