// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Writes an Outlook Express mail directory for the end-to-end test of the command
// line: Folders.dbx naming a small tree, three .dbx mail files and one OE4 .mbx, and
// beside it a manifest of what the store must hold afterwards.
//   oefixturegen SOURCE_DIR MANIFEST
// The manifest has one line per message: the folder path, a tab, the message as hex.
//   oefixturegen dbx COUNT FILE
// writes one mail file of COUNT messages of 60 to 1,560 bytes under a two-level index,
// the seed of the mutation runs; `dbx-noid` the same without Message-IDs, as Outlook
// Express keeps the messages it sent.
//   oefixturegen states FILE MANIFEST
// writes one mail file whose index records carry Outlook Express's flags and received
// times (read, unread, replied, forwarded, one without a time); the manifest has one
// line per message: the maildir letters the store must give it, a tab, the date its
// file must carry (seconds since 1970), a tab, the message as hex.
#include "oefixture.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

QByteArray message(int n, const char* extra = "")
{
    return QByteArray("Message-ID: <") + QByteArray::number(n) + "@oe.example>\r\nSubject: message " +
           QByteArray::number(n) + "\r\n" + extra + "\r\nBody of message " + QByteArray::number(n) + ".\r\n";
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A .dbx mail file whose records say how each message stands.
int writeStates(const QString& file, const QString& manifestPath)
{
    using namespace OeFixture;
    struct Stated {
        quint32 flags;
        qint64 received; // 0: none, the Date header dates it
        const char* letters;
        qint64 expectedTime;
    };
    const qint64 dateHeader = 1078221600; // Tue, 2 Mar 2004 10:00:00 +0000
    const QList<Stated> stated{
        {0x80, 1000000000, "S", 1000000000},
        {0x00, 1100000000, "", 1100000000},
        {0x80 | 0x80000, 1200000000, "RS", 1200000000},
        {0x80 | 0x100000, 0, "PSa", dateHeader},
    };
    Dbx dbx(Dbx::Mail);
    QList<quint32> records;
    QByteArray manifest;
    for (int i = 0; i < stated.size(); ++i) {
        const Stated& s = stated.at(i);
        // An old "X-Status" the index record overrules.
        const QByteArray bytes = message(100 + i, "X-Status: D\r\nDate: Tue, 2 Mar 2004 10:00:00 +0000\r\n");
        const quint32 block = dbx.addMessage(bytes);
        records << dbx.addStatedMailRecord(block, i % 2 == 0, quint32(i + 1), s.flags,
                                           s.received ? Dbx::fileTime(s.received) : 0);
        manifest += QByteArray(s.letters) + '\t' + QByteArray::number(s.expectedTime) + '\t' + bytes.toHex() + '\n';
    }
    dbx.addRootOver(records);
    return write(file, dbx.bytes()) && write(manifestPath, manifest) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace OeFixture;
    if (argc == 4 && qstrcmp(argv[1], "states") == 0) {
        return writeStates(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    const bool noIds = argc == 4 && qstrcmp(argv[1], "dbx-noid") == 0;
    if (argc == 4 && (qstrcmp(argv[1], "dbx") == 0 || noIds)) {
        QList<QByteArray> messages;
        for (int n = 1; n <= QByteArray(argv[2]).toInt(); ++n) {
            QByteArray body = "X-Filler: ";
            while (body.size() < n * 211 % 1500) {
                body += char('a' + body.size() % 26);
            }
            QByteArray m = message(n, (body + "\r\n").constData());
            if (noIds) {
                m = m.mid(m.indexOf("\r\n") + 2);
            }
            messages << m;
        }
        return write(QString::fromLocal8Bit(argv[3]), dbxMailTree(messages)) ? 0 : 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: oefixturegen SOURCE_DIR MANIFEST\n       oefixturegen dbx COUNT FILE\n"
                             "       oefixturegen states FILE MANIFEST\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(dir.path());

    const QByteArray oe4 = padded(message(6, "X-Note: from Outlook Express 4\r\n"));
    struct Expect {
        const char* folder;
        QByteArray bytes;
    };
    const QList<Expect> expected{
        {"OE-Import/Local Folders/Inbox", message(1)},
        {"OE-Import/Local Folders/Inbox", message(2, "X-Status: A\r\n")},
        {"OE-Import/Local Folders/Sent Items", message(3)},
        {"OE-Import/Local Folders/Inbox/Entw\xc3\xbcrfe", message(4)},
        {"OE-Import/Local Folders/Inbox/Entw\xc3\xbcrfe", message(5)},
        {"OE-Import/Old", oe4},
    };

    bool ok = write(dir.filePath("Inbox.dbx"), dbxMail({expected[0].bytes, expected[1].bytes}))
        && write(dir.filePath("Sent Items.dbx"), dbxMail({expected[2].bytes}))
        && write(dir.filePath(QString::fromUtf8("Entw\xc3\xbcrfe.dbx")), dbxMail({expected[3].bytes, expected[4].bytes}))
        && write(dir.filePath("Old.mbx"), mbx({oe4}))
        && write(dir.filePath("Folders.dbx"), foldersDbx({{0, NoParent, "Outlook Express", ""},
                                                          {1, 0, "Local Folders", ""},
                                                          {2, 1, "Inbox", "Inbox.dbx"},
                                                          {3, 1, "Sent Items", "Sent Items.dbx"},
                                                          {4, 2, "Entw\xfcrfe", "Entw\xfcrfe.dbx"}}));
    QByteArray manifest;
    for (const Expect& e : expected) {
        manifest += QByteArray(e.folder) + '\t' + e.bytes.toHex() + '\n';
    }
    ok = ok && write(QString::fromLocal8Bit(argv[2]), manifest);
    return ok ? 0 : 1;
}
