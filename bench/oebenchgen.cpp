// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Writes the messages of an mbox file as an Outlook Express 4 mailbox and as an
// Outlook Express 5/6 mail file, so that the Outlook Express filter can be timed on the
// same messages as the mbox filter.
//   ferry-oe-bench-gen MBOX DIR        (writes DIR/mbx/Inbox.mbx and DIR/dbx/Inbox.dbx)
#include "oefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

// A mail file of many messages, indexed as Outlook Express indexes a large folder: a
// tree of nodes of a few dozen entries, each entry with the subtree of the records
// before it.
// A node over `records`: up to Fanout entries, each with the subtree of the records
// before its own.
quint32 indexNode(OeFixture::Dbx& dbx, const QList<quint32>& records)
{
    constexpr qsizetype Fanout = 50;
    QList<OeFixture::Dbx::Entry> entries;
    if (records.size() <= Fanout) {
        for (quint32 r : records) {
            entries << OeFixture::Dbx::Entry{r, 0, 0};
        }
        return dbx.addNode(entries);
    }
    const qsizetype per = (records.size() + Fanout - 1) / Fanout;
    for (qsizetype at = 0; at < records.size(); at += per) {
        const QList<quint32> below = records.mid(at, std::min(per, records.size() - at) - 1);
        const quint32 child = below.isEmpty() ? 0 : indexNode(dbx, below);
        entries << OeFixture::Dbx::Entry{records.at(at + below.size()), child, quint32(below.size())};
    }
    return dbx.addNode(entries);
}

QByteArray largeDbx(const QList<QByteArray>& messages)
{
    OeFixture::Dbx dbx(OeFixture::Dbx::Mail);
    QList<quint32> records;
    for (int i = 0; i < messages.size(); ++i) {
        // A record may hold the message's position itself while it fits in 24 bits.
        const quint32 block = dbx.addMessage(messages.at(i));
        records << dbx.addMailRecord(block, i % 2 == 0 && block < (1u << 24), quint32(i + 1));
    }
    dbx.setHeader(quint32(records.size()), indexNode(dbx, records));
    return dbx.bytes();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (bytes.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), bytes.isEmpty() ? "too many messages" : qPrintable(out.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ferry-oe-bench-gen MBOX DIR\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    QList<QByteArray> messages;
    QByteArray current;
    bool started = false;
    while (!in.atEnd()) {
        const QByteArray line = in.readLine();
        if (line.startsWith("From ")) {
            if (started) {
                messages << OeFixture::padded(current);
            }
            current.clear();
            started = true;
            continue;
        }
        current += line;
    }
    if (started) {
        messages << OeFixture::padded(current);
    }
    const QDir dir(QString::fromLocal8Bit(argv[2]));
    if (!writeFile(dir.filePath(QStringLiteral("mbx/Inbox.mbx")), OeFixture::mbx(messages))
        || !writeFile(dir.filePath(QStringLiteral("dbx/Inbox.dbx")), largeDbx(messages))) {
        return 1;
    }
    std::printf("%lld messages\n", static_cast<long long>(messages.size()));
    return 0;
}
