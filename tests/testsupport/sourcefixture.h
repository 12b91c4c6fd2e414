// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// Sources for the filter tests that the recording harness does not make: gzip
// archives, names that are not UTF-8, link loops, inputs too big to hold.

#include <Ferry/Core/filterimporterbase.h>
#include <Ferry/Core/filterinfo.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QString>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace SourceFixture {

// The bytes of a string literal, zero bytes included.
template <qsizetype N>
QByteArray bytes(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

// The messages of mbox(`count`, `tag`), as they are cut from it.
inline QList<QByteArray> mboxMessages(int count, const QByteArray& tag = "m")
{
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i) {
        out << "Subject: " + tag + ' ' + QByteArray::number(i) + "\n\nbody " + QByteArray::number(i) + "\n";
    }
    return out;
}

// An mbox text of `count` messages, each a "From " line, a Subject naming `tag` and the
// message's number, and a short body.
inline QByteArray mbox(int count, const QByteArray& tag = "m")
{
    QByteArray out;
    for (const QByteArray& message : mboxMessages(count, tag)) {
        out += "From sender@example.org Mon Jan  1 00:00:00 2024\n" + message;
    }
    return out;
}

// Compresses `path` with the gzip program into `path`.gz, keeping `path`; returns the
// new file's path. Ends the test program when gzip fails.
inline QString gzip(const QString& path)
{
    QProcess proc;
    proc.start(QStringLiteral("gzip"), {QStringLiteral("-n"), QStringLiteral("-k"), QStringLiteral("-f"), path});
    if (!proc.waitForFinished(120000) || proc.exitCode() != 0) {
        qFatal("gzip %s failed: %s", qPrintable(path), proc.readAllStandardError().constData());
    }
    return path + QStringLiteral(".gz");
}

// Writes a file by the native bytes of its path (which need not be valid text).
inline void writeNative(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
        qFatal("cannot write fixture %s", path.constData());
    }
    ::close(fd);
}

inline void symlink(const QString& target, const QString& linkPath)
{
    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linkPath).constData()) != 0) {
        qFatal("cannot link %s", qPrintable(linkPath));
    }
}

// Writes `head`, then `size` bytes of one line of 'x' without a line end, then `tail`,
// a block at a time.
inline void writeLongLine(const QString& path, const QByteArray& head, qint64 size, const QByteArray& tail)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(head) != head.size()) {
        qFatal("cannot write fixture %s", qPrintable(path));
    }
    const QByteArray block(1024 * 1024, 'x');
    for (qint64 left = size; left > 0; left -= block.size()) {
        const qint64 n = qMin<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n) {
            qFatal("cannot write fixture %s", qPrintable(path));
        }
    }
    f.write(tail);
}

// The peak resident size of this process so far, in KiB.
inline long peakResidentKiB()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace SourceFixture

// An importer that keeps only the folder, the size and the first bytes of each message,
// for messages too big to hold in a test.
class MeasuringImporter : public Ferry::FilterImporterBase
{
public:
    struct Message {
        QString folderPath;
        qint64 size = 0;
        QByteArray head;
        QByteArray tail;
    };

    explicit MeasuringImporter(Ferry::FilterInfo* info = nullptr)
        : Ferry::FilterImporterBase(info)
    {
    }

    bool importMessage(const QString& folderPath, const QString& messageFile, bool,
                       const Ferry::MessageStatus&) override
    {
        Message m;
        m.folderPath = folderPath;
        QFile f(messageFile);
        if (f.open(QIODevice::ReadOnly)) {
            m.size = f.size();
            m.head = f.read(64);
            if (m.size > 64 && f.seek(m.size - 16)) {
                m.tail = f.read(16);
            }
        }
        messages << m;
        return true;
    }
    int countDuplicates() const override { return 0; }

    QList<Message> messages;
};

// One run of a filter of type F over a MeasuringImporter, and what it cost in memory.
template <typename F>
struct MeasuredRun {
    Ferry::FilterInfo info;
    MeasuringImporter importer{&info};
    F filter;
    long peakBefore = SourceFixture::peakResidentKiB();

    MeasuredRun()
    {
        filter.setFilterImporter(&importer);
        filter.setFilterInfo(&info);
    }
    // How far the peak resident size grew since construction, in KiB.
    long growthKiB() const { return SourceFixture::peakResidentKiB() - peakBefore; }
};
