// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Writes the seed corpus of the mail-store fuzz targets from the test fixture writers:
//   fixture_fuzz_seeds DIR   (DIR/mark_file, DIR/tbb, DIR/folder_list, ...)
#include "markfixture.h"
#include "pmailfixture.h"
#include "thebatfixture.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Builds each seed in memory and stores it as one file in a subdirectory of the given root, one
// subdirectory per input format. The writes are chained with &&, so the first failure skips the
// rest, leaves earlier seeds on disk and makes the exit status 1. A second run replaces the seeds,
// since opening for writing truncates.
bool write(const QString& dir, const QString& name, const QByteArray& bytes)
{
    // Creates missing parents too and accepts an existing directory; if it fails, the open below
    // fails and reports it.
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fixture_fuzz_seeds DIR\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    using namespace MarkFixture;
    const QString marks = root + QStringLiteral("/mark_file");
    const QString tbb = root + QStringLiteral("/tbb");
    const QString lists = root + QStringLiteral("/folder_list");
    const QString pmm = root + QStringLiteral("/pmm");
    const QString hierarchy = root + QStringLiteral("/hierarchy");
    const QByteArray a = "Subject: a\r\n\r\nbody a\r\n";
    // A near miss of the container's separator: after "!xp" comes a line feed, which the pattern
    // excludes there, so the body must not be cut at this point.
    const QByteArray b = "Subject: b\r\n\r\n!xp\ny0 body b\r\n";
    // "cut" loses its last three bytes, so its final record is incomplete.
    bool ok = write(marks, QStringLiteral("three"), markFile({{1, Unread}, {2, 0}, {3, 0x31}}))
        && write(marks, QStringLiteral("swapped"), markFile({{1, Unread}, {7, Deleted}}, 2, true))
        && write(marks, QStringLiteral("cut"), markFile({{1, Unread}, {2, Replied}}).chopped(3))
        && write(tbb, QStringLiteral("two"), TheBatFixture::container({a, b}))
        && write(tbb, QStringLiteral("plain"), TheBatFixture::container({a, b}, false))
        && write(lists, QStringLiteral("list"),
                 "<?xml version=\"1.0\"?>\n<folderlist><folder type=\"imap\" path=\"/i\"/>"
                 "<folder type=\"mh\" path=\"Mail\"><folder type=\"mh\" path=\"x\"/></folder></folderlist>\n");
    // In "own-line" a line end follows the first 0x1a but not the last. In "tree", L and M name
    // each other as parent, a loop the walk up must survive, and "A, B" puts the field separator
    // inside a name.
    ok = ok && write(pmm, QStringLiteral("two"), PmailFixture::pmmFolder("Folder", "F1", {a, b}))
        && write(pmm, QStringLiteral("own-line"), PmailFixture::field("F", 128) + a + "\x1a\r\n" + b + "\x1a")
        && write(hierarchy, QStringLiteral("tree"),
                 PmailFixture::hierarchy({{"2", "1", "R", "", "Top"}, {"1", "0", "W", "R", "Work"},
                                          {"1", "0", "X", "W", "A, B"}, {"1", "0", "L", "M", "loop"},
                                          {"1", "0", "M", "L", "loop"}}))
        && write(hierarchy, QStringLiteral("plain"), "2,1,R,,Top\n1,0,X,R,Box");
    return ok ? 0 : 1;
}
