// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Writes the seed corpus of the Outlook Express fuzz targets from the test fixtures:
//   oe_fuzz_seeds DIR   (DIR/oe_dbx_mail, DIR/oe_dbx_folders, DIR/oe_mbx)
#include "oefixture.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace OeFixture;

namespace {

// Seeds keep the short header: the readers need no more than its fields.
constexpr int Header = 0x100;

// An older seed of the same name is overwritten, since WriteOnly alone truncates. A failed
// mkpath() shows up as a failed open(), and a short write gives false as well.
bool write(const QString& dir, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The size counts the header too: text(1, 40) has 14 bytes of header and gets 26 letters, starting
// at 'o' because 14 % 26 is 14. A size below the header's length adds no letters.
QByteArray text(int n, int size)
{
    QByteArray out = "Subject: " + QByteArray::number(n) + "\r\n\r\n";
    while (out.size() < size) {
        out += char('a' + out.size() % 26);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: oe_fuzz_seeds DIR\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    // The &= below does not short-circuit, so after a failed write the later seeds are still
    // tried.
    bool ok = true;

    const QString mail = root + QStringLiteral("/oe_dbx_mail");
    ok &= write(mail, QStringLiteral("flat"), dbxMail({text(1, 40), text(2, 60)}, Header));
    {
        Dbx dbx(Dbx::Mail, Header);
        const quint32 m1 = dbx.addMailRecord(dbx.addMessage(text(3, 30)), true);
        const quint32 m2 = dbx.addMailRecord(dbx.addMessage(text(4, 700), {512, 188}, {1, 0}), false);
        const quint32 m3 = dbx.addMailRecord(dbx.addMessage(text(5, 20)), true);
        const quint32 leaf = dbx.addNode({{m1, 0, 0}});
        const quint32 further = dbx.addNode({{m3, 0, 0}});
        // Leaves come first, because the parent needs the values addNode() returned for them. The
        // 3 matches the three records added.
        dbx.setHeader(3, dbx.addNode({{m2, leaf, 1}}, further, 1));
        ok &= write(mail, QStringLiteral("tree"), dbx.bytes());
    }
    {
        Dbx dbx(Dbx::Mail, Header);
        const quint32 a = dbx.end();
        dbx.addBlock("loop", a + 20);
        dbx.addBlock("back", a);
        const quint32 self = dbx.end();
        // self was taken before this node is appended, so the node refers to itself, both in its
        // entry and as its further child.
        dbx.addNode({{dbx.end() + 24 + 12, self, 1}}, self, 1);
        dbx.addMailRecord(a, true);
        dbx.setHeader(1, self);
        ok &= write(mail, QStringLiteral("loops"), dbx.bytes());
    }

    const QString folders = root + QStringLiteral("/oe_dbx_folders");
    // Folders 4 and 5 name each other as parent, so climbing from either never reaches NoParent;
    // folder 3 climbs through 2 and 1 to 0.
    ok &= write(folders, QStringLiteral("tree"),
                foldersDbx({{0, NoParent, "Outlook Express", ""},
                            {1, 0, "Local Folders", ""},
                            {2, 1, "Inbox", "Inbox.dbx"},
                            {3, 2, "Entw\xfcrfe", "Entw\xfcrfe.dbx"},
                            {4, 5, "Loop", "Loop.dbx"},
                            {5, 4, "Back", ""}},
                           Header));

    const QString oe4 = root + QStringLiteral("/oe_mbx");
    ok &= write(oe4, QStringLiteral("two"), mbx({padded(text(6, 30)), text(7, 25)}));
    ok &= write(oe4, QStringLiteral("cut"), mbx({"abcd" + word(Oe4Separator) + "hdr1hdr2hdr3rest"}));

    return ok ? 0 : 1;
}
