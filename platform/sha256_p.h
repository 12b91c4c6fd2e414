// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// The SHA-256 digest of messages, for the run's report, duplicates by content and the
// resume journal: libcrypto's implementation, which uses the processor's own SHA
// instructions where it has them (an order of magnitude faster than a portable one,
// which matters when every byte of a large import is hashed once more).

#include <QByteArray>

#include <memory>

namespace Ferry::Platform {

class Sha256
{
public:
    static constexpr int Size = 32;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void addData(const char* data, qsizetype size);
    void addData(const QByteArray& data) { addData(data.constData(), data.size()); }
    // The 32 bytes of the digest of everything added so far; adding may go on after.
    QByteArray result() const;
    void reset();

    static QByteArray hash(const QByteArray& data);
    // The digest of the `size` bytes of the open file `fd` from `offset`, read with
    // pread (the file's own offset never moves). Empty, with `*err` set, when a read fails
    // or the file ends before.
    static QByteArray hashFile(int fd, qint64 offset, qint64 size, int* err);

private:
    struct Context;
    std::unique_ptr<Context> mContext;
};

} // namespace Ferry::Platform
