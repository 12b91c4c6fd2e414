// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Writes the mail directories of the end-to-end tests and benchmarks from the fixture
// writers, with a manifest of what the store must hold afterwards.
//   mailfixturegen tree pmail|thebat|sylpheed|claws SOURCE_DIR MANIFEST
//       a small tree with folders and states; the manifest has one line per message:
//       folder path, a tab, the maildir flag letters, a tab, the message as hex.
//   mailfixturegen from-mbox MBOX OUT_DIR
//       the messages of an mbox file (cut at "From " lines, which belong to no
//       message) as OUT_DIR/thebat/Inbox/messages.tbb, OUT_DIR/pmail/inbox.pmm and
//       an MH folder OUT_DIR/mh/inbox, streamed, for the benchmarks.
#include "markfixture.h"
#include "pmailfixture.h"
#include "thebatfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// What one message must look like in the store once imported. The tree writers append one of these
// for each message they put on disk, and `tree` turns the list into the manifest, so a message
// written without its entry here would go unlisted.
struct Expect {
    QByteArray folder;
    QByteArray flags;
    QByteArray bytes;
};

// Creates the parent directories first, because opening a QFile does not. An existing file is
// replaced, and a short write counts as failure.
bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The text depends on nothing but `kind` and `n`, so each message of a tree is distinct as long as
// its number is not reused.
QByteArray message(const QByteArray& kind, int n)
{
    return "Message-ID: <" + QByteArray::number(n) + "@" + kind + ".example>\r\nSubject: " + kind + " " +
           QByteArray::number(n) + "\r\n\r\nBody of message " + QByteArray::number(n) + ".\r\n";
}

// Writes each message as a numbered file, then one mark file per folder, then a sequences file for
// the inbox. `top` appears in the expected folder paths only, never on disk.
bool mhTree(const QString& dir, const QByteArray& kind, const QString& markName, const QByteArray& top,
            QList<Expect>& expected)
{
    using namespace MarkFixture;
    struct Msg {
        const char* folder;
        quint32 number;
        quint32 flags;
        const char* letters;
    };
    // `flags` goes into the mark file, `letters` into the manifest, and the two are paired by
    // hand. S is expected wherever neither Unread nor New is set, so Deleted gives "ST" but New |
    // Replied | Forwarded gives "PR". The jump from 3 to 10 makes numeric and textual order of the
    // file names differ.
    const QList<Msg> msgs{{"inbox", 1, Unread, ""},       {"inbox", 2, 0, "S"},
                          {"inbox", 3, New | Replied | Forwarded, "PR"}, {"inbox", 10, Deleted, "ST"},
                          {"work/2004", 1, 0, "S"},       {"work/2004", 2, Replied, "RS"}};
    // Collected by folder because a mark file holds all the records of its folder and is written
    // in one go.
    QMap<QString, QList<Record>> marks;
    int n = 0;
    bool ok = true;
    for (const Msg& m : msgs) {
        // `n` runs on across folders while the file name is `m.number`: inbox/10 holds message 4
        // and work/2004/1 holds message 5.
        const QByteArray bytes = message(kind, ++n);
        ok = ok && write(dir + QLatin1Char('/') + QLatin1String(m.folder) + QLatin1Char('/') + QString::number(m.number), bytes);
        marks[QLatin1String(m.folder)] << Record{m.number, m.flags};
        expected << Expect{top + "/" + m.folder, m.letters, bytes};
    }
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        ok = ok && write(dir + QLatin1Char('/') + it.key() + QLatin1Char('/') + markName, markFile(it.value()));
    }
    // Agrees with the mark file, where message 1 is the one flagged Unread.
    return ok && write(dir + QStringLiteral("/inbox/.mh_sequences"), "unseen: 1\n");
}

bool theBatTree(const QString& dir, QList<Expect>& expected)
{
    const QByteArray a = message("thebat", 1), b = message("thebat", 2), c = message("thebat", 3);
    expected << Expect{"TheBat-Import/Inbox", "", a} << Expect{"TheBat-Import/Inbox", "", b}
             << Expect{"TheBat-Import/Inbox/Sub", "", c};
    return write(dir + QStringLiteral("/Inbox/messages.tbb"), TheBatFixture::container({a, b}))
        && write(dir + QStringLiteral("/Inbox/Sub/messages.tbb"), TheBatFixture::container({c}));
}

bool pmailTree(const QString& dir, QList<Expect>& expected)
{
    using namespace PmailFixture;
    const QByteArray n1 = message("pmail", 1), p1 = message("pmail", 2), p2 = message("pmail", 3),
                     u1 = message("pmail", 4), u2 = message("pmail", 5);
    // The files all lie directly in `dir`; the nesting comes from hierarch.pm. Projects has the id
    // F2, whose parent F1 is Work, hence Work/Projects. The mbox gets its name "A, B" and its id
    // F3 from unix.pmg. Its "From " lines are not part of the expected bytes.
    expected << Expect{"PegasusMail-Import/New Messages", "", n1} << Expect{"PegasusMail-Import/Work/Projects", "", p1}
             << Expect{"PegasusMail-Import/Work/Projects", "", p2} << Expect{"PegasusMail-Import/A, B", "", u1}
             << Expect{"PegasusMail-Import/A, B", "", u2};
    return write(dir + QStringLiteral("/0001.CNM"), n1)
        && write(dir + QStringLiteral("/projects.pmm"), pmmFolder("Projects", "F2", {p1, p2}))
        && write(dir + QStringLiteral("/unix.mbx"), "From a Mon Jan  1 00:00:00 2024\r\n" + u1 + "From b\r\n" + u2)
        && write(dir + QStringLiteral("/unix.pmg"), pmgCompanion("A, B", "F3"))
        && write(dir + QStringLiteral("/hierarch.pm"), hierarchy({{"2", "1", "ROOT", "", "Main"},
                                                                   {"1", "0", "F1", "ROOT", "Work"},
                                                                   {"1", "0", "F2", "F1", "Projects"},
                                                                   {"1", "0", "F3", "ROOT", "A, B"}}));
}

int tree(const QString& kind, const QString& dir, const QString& manifest)
{
    QList<Expect> expected;
    // Stays false for an unknown kind, which then ends in exit code 1 with no manifest.
    bool ok = false;
    if (kind == QLatin1String("sylpheed")) {
        ok = mhTree(dir, "sylpheed", QStringLiteral(".sylpheed_mark"), "Sylpheed-Import", expected);
    } else if (kind == QLatin1String("claws")) {
        ok = mhTree(dir, "claws", QStringLiteral(".claws_mark"), "ClawsMail-Import", expected);
    } else if (kind == QLatin1String("thebat")) {
        ok = theBatTree(dir, expected);
    } else if (kind == QLatin1String("pmail")) {
        ok = pmailTree(dir, expected);
    }
    QByteArray lines;
    for (const Expect& e : expected) {
        // Hex keeps the line ends inside a message from breaking the one-line format. Empty flags
        // leave two tabs in a row.
        lines += e.folder + '\t' + e.flags + '\t' + e.bytes.toHex() + '\n';
    }
    return ok && write(manifest, lines) ? 0 : 1;
}

// Streams the messages of an mbox file into the three formats.
int fromMbox(const QString& mboxPath, const QString& out)
{
    QFile mbox(mboxPath);
    if (!mbox.open(QIODevice::ReadOnly)) {
        return 1;
    }
    QDir().mkpath(out + QStringLiteral("/thebat/Inbox"));
    QDir().mkpath(out + QStringLiteral("/pmail"));
    QDir().mkpath(out + QStringLiteral("/mh/inbox"));
    QFile tbb(out + QStringLiteral("/thebat/Inbox/messages.tbb"));
    QFile pmm(out + QStringLiteral("/pmail/inbox.pmm"));
    if (!tbb.open(QIODevice::WriteOnly) || !pmm.open(QIODevice::WriteOnly)) {
        return 1;
    }
    // Stands once before the first message; later ones are preceded by a separator record, written
    // in `flush`.
    tbb.write(TheBatFixture::leadingBlock(false, 0));
    pmm.write(PmailFixture::field("Inbox", 86) + PmailFixture::field("INBOX", 42));
    int count = 0;
    QByteArray current;
    // Ends the message collected so far and writes it to all three formats. Nothing is collected
    // at the opening "From " line or between two adjacent ones, so those calls neither write nor
    // count.
    auto flush = [&] {
        if (current.isEmpty()) {
            return;
        }
        // The separator carries the size of the message after it, which is why a message is held
        // whole in memory until its end is known. Three messages give: 1, separator, 2, separator,
        // 3.
        if (count > 0) {
            tbb.write(TheBatFixture::separatorRecord(quint32(current.size())));
        }
        tbb.write(current);
        pmm.write(current + '\x1a');
        // `count` is still the number of messages before this one, so the files are named from 1.
        QFile mh(out + QStringLiteral("/mh/inbox/") + QString::number(count + 1));
        if (mh.open(QIODevice::WriteOnly)) {
            mh.write(current);
        }
        ++count;
        current.clear();
    };
    while (!mbox.atEnd()) {
        const QByteArray line = mbox.readLine();
        // Any line starting this way cuts, even inside a body, and no blank line is needed before
        // it. Text ahead of the first such line becomes a message of its own.
        if (line.startsWith("From ")) {
            flush();
        } else {
            current += line;
        }
    }
    // The last message has no "From " line after it to end it.
    flush();
    std::printf("%d\n", count);
    return 0;
}

} // namespace

// Exits with 0 on success, 1 when the work fails and 2 on wrong usage. `argc` includes the program
// name and the mode, so `tree` with its three arguments makes 5.
int main(int argc, char** argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("tree") && argc == 5) {
        return tree(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    if (mode == QLatin1String("from-mbox") && argc == 4) {
        return fromMbox(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    std::fprintf(stderr, "usage: mailfixturegen tree pmail|thebat|sylpheed|claws SOURCE_DIR MANIFEST\n"
                         "       mailfixturegen from-mbox MBOX OUT_DIR\n");
    return 2;
}
