// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// Parses untrusted input: the compressed file may be truncated, corrupt or padded.
// zlib does the decompressing and checks each trailer; this file tells the outcomes apart.
#include "tarngzipcheck_p.h"

#include <QByteArray>
#include <QFile>

#include <cstring>

namespace {

constexpr int ChunkSize = 64 * 1024;

bool isMemberStart(QFile& file, qint64 at)
{
    char magic[2];
    return file.seek(at) && file.read(magic, 2) == 2 && magic[0] == '\x1f' && magic[1] == '\x8b';
}

} // namespace

TarnInflater tarnMakeInflater()
{
    auto* raw = new z_stream;
    std::memset(raw, 0, sizeof(z_stream));
    // 15 bits of window; +32 lets zlib take a gzip or a zlib header.
    if (inflateInit2(raw, 15 + 32) != Z_OK) {
        delete raw; // inflateEnd must not see a stream that never initialised
        return TarnInflater();
    }
    return TarnInflater(raw);
}

TarnGzipCheck tarnCheckGzipMember(QFile& file, qint64 at)
{
    TarnGzipCheck check;
    TarnInflater zs = tarnMakeInflater();
    if (!zs) {
        check.why = QStringLiteral("zlib could not be initialised");
        return check;
    }
    if (!file.seek(at)) {
        check.why = file.errorString();
        return check;
    }
    QByteArray input(ChunkSize, Qt::Uninitialized);
    QByteArray output(ChunkSize, Qt::Uninitialized);
    qint64 consumed = 0;
    // Block by block up to the end of the last one, so that a trailer that fails is
    // told from data that cannot be decoded; then on through the trailer.
    bool lastBlockDone = false;
    for (;;) {
        if (zs->avail_in == 0) {
            const qint64 n = file.read(input.data(), input.size());
            if (n <= 0) {
                // A read that fails is a file that cannot be read past that point: the
                // bytes before it came off the disk as they are, like a file cut there.
                // The reader of the stream meets the same failure and reports it.
                check.kind = TarnGzipCheck::Truncated;
                check.why = n < 0 ? file.errorString() : QStringLiteral("unexpected end of compressed data");
                return check;
            }
            zs->next_in = reinterpret_cast<Bytef*>(input.data());
            zs->avail_in = uInt(n);
        }
        zs->next_out = reinterpret_cast<Bytef*>(output.data());
        zs->avail_out = uInt(output.size());
        const uInt before = zs->avail_in;
        const int rc = inflate(zs.get(), lastBlockDone ? Z_NO_FLUSH : Z_BLOCK);
        consumed += before - zs->avail_in;
        check.length += output.size() - qint64(zs->avail_out);
        if (rc == Z_STREAM_END) {
            check.kind = TarnGzipCheck::Sound;
            check.end = at + consumed;
            return check;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            check.kind = lastBlockDone && rc == Z_DATA_ERROR ? TarnGzipCheck::TrailerFails : TarnGzipCheck::Broken;
            check.why = zs->msg ? QString::fromLatin1(zs->msg) : QStringLiteral("corrupt compressed data");
            return check;
        }
        // 64: the last block is under way; 128: inflate stopped right after a block's end.
        if ((zs->data_type & 64) && (zs->data_type & 128)) {
            lastBlockDone = true;
        }
    }
}

QList<TarnGzipFailedMember> tarnFailedGzipMembers(const QString& fileName)
{
    QList<TarnGzipFailedMember> failed;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential()) {
        return failed;
    }
    qint64 at = 0;
    qint64 start = 0;
    while (isMemberStart(file, at)) {
        const TarnGzipCheck check = tarnCheckGzipMember(file, at);
        if (!check.trusted() && check.length > 0) {
            failed.append(TarnGzipFailedMember{start, start + check.length, check.why});
        }
        if (check.kind != TarnGzipCheck::Sound) {
            break;
        }
        start += check.length;
        at = check.end;
    }
    return failed;
}
