// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// Reads gzip members through to their trailers without keeping what they hold, so that
// a reader can know before it takes in any of their bytes whether they can be trusted.
#pragma once

#include <QList>
#include <QString>

#include <zlib.h>

#include <memory>

class QFile;

// zlib's inflate stream, ended when dropped.
struct TarnInflateEnd {
    void operator()(z_stream* z) const
    {
        inflateEnd(z);
        delete z;
    }
};
using TarnInflater = std::unique_ptr<z_stream, TarnInflateEnd>;

// A fresh inflater that takes a gzip or a zlib header; null when zlib cannot start one.
TarnInflater tarnMakeInflater();

// How one gzip member reads through to its end.
struct TarnGzipCheck {
    enum Kind {
        Sound,
        // Every block decoded, but the CRC-32 or the length in the member's trailer does
        // not match what came out: some of its bytes are wrong, and which cannot be known.
        TrailerFails,
        // The data cannot be decoded at some point. zlib notices only some way after the
        // damage, so what came out before that point cannot be trusted either.
        Broken,
        // The file ends, or cannot be read, before the member does: what came out is
        // what the file holds, as far as anyone can tell. (Data damaged so that zlib reads on past the
        // member's real end ends the same way; the two cannot be told apart.)
        Truncated,
    };
    Kind kind = Broken;
    bool trusted() const { return kind == Sound || kind == Truncated; }
    qint64 end = 0;    // the compressed offset after the member, when Sound
    qint64 length = 0; // the bytes it decompressed to, up to where it ended
    QString why;       // zlib's word, when not Sound
};

// The member that starts at compressed offset `at` of `file` (open, random access).
TarnGzipCheck tarnCheckGzipMember(QFile& file, qint64 at);

// A member that cannot be trusted, its trailer failing or its data breaking off
// undecodable: the bytes [start, end) of the decompressed stream, any of which may be
// wrong.
struct TarnGzipFailedMember {
    qint64 start = 0;
    qint64 end = 0;
    QString why;
};

// The members of the gzip file `fileName` that cannot be trusted. Reading stops at the
// first member that does not read soundly, so the members after it are not reached.
// Empty for a sound or merely truncated file, for one that is no gzip file, and for a
// pipe.
QList<TarnGzipFailedMember> tarnFailedGzipMembers(const QString& fileName);
