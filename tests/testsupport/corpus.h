// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QTest>

// The sample mailboxes are part of the repository (tests/data/corpora): one that
// cannot be read fails the test, never lets it pass unseen.
#define FERRY_REQUIRE_CORPUS(available)                                                                        \
    do {                                                                                                       \
        if (!(available)) {                                                                                    \
            QFAIL("sample mailbox missing from tests/data/corpora");                                           \
        }                                                                                                      \
    } while (false)

#include <QByteArray>
#include <QList>
#include <QString>

namespace Corpus {

// The rows "file" and "count" of a data-driven test: each sample mailbox of
// tests/data/corpora/mbox and the number of messages it holds. Body lines beginning
// "From " are text: unmunged.mbox.txt holds two messages, each with such a line, the
// first after a byte-order mark.
inline void addMailboxRows()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");
    QTest::newRow("content-length") << "content-length.mbox.txt" << 29;
    QTest::newRow("long line") << "issue1189.mbox.txt" << 4;
    QTest::newRow("mbox1") << "mbox1" << 5;
    QTest::newRow("mime") << "mime.mbox" << 2;
    QTest::newRow("search2") << "search2.mbox" << 5;
    QTest::newRow("simple") << "simple.mbox.txt" << 3;
    QTest::newRow("teaparty") << "teaparty.mbox" << 95;
    QTest::newRow("byte-order mark") << "unmunged.mbox.txt" << 2;
}

// Where `messages`, cut from the mbox text `original`, fail to be all of it, in order;
// empty when they are. Between two messages lie only the separator lines and the one
// empty line before each (before the first, a byte-order mark may stand too), and the
// empty line at the very end.
inline QString cutMismatch(const QByteArray& original, const QList<QByteArray>& messages)
{
    qsizetype at = original.startsWith("\xEF\xBB\xBF" "From ") ? 3 : 0;
    const auto lineEnd = [&](qsizetype from) {
        const qsizetype end = original.indexOf('\n', from);
        return end < 0 ? original.size() : end + 1;
    };
    const auto emptyLineAt = [&](qsizetype from) {
        return original.mid(from, 1) == "\n" ? 1 : original.mid(from, 2) == "\r\n" ? 2 : 0;
    };
    for (qsizetype i = 0; i < messages.size(); ++i) {
        while (original.mid(at, 5) == "From ") {
            at = lineEnd(at);
        }
        const QByteArray& message = messages.at(i);
        if (original.mid(at, message.size()) != message) {
            return QStringLiteral("message %1 differs from the source at byte %2").arg(i + 1).arg(at);
        }
        at += message.size();
        const qsizetype empty = emptyLineAt(at);
        if (empty && (at + empty == original.size() || original.mid(at + empty, 5) == "From ")) {
            at += empty;
        }
    }
    return at == original.size() ? QString() : QStringLiteral("bytes from %1 on are in no message").arg(at);
}

} // namespace Corpus
