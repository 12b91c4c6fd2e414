// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "sha256_p.h"

#include <openssl/evp.h>

#include <cerrno>
#include <unistd.h>

namespace Ferry::Platform {

// Computes digests with libcrypto, over data added piece by piece, a whole byte array, or a range
// of an open file. The running state is one EVP context, freed along with the object that owns it.
// Construction starts it, adding data advances it, and asking for the result leaves it untouched.
// A moved-from object has no context and may only be destroyed or assigned to.
struct Sha256::Context {
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256()
    : mContext(std::make_unique<Context>())
{
    reset();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::reset()
{
    EVP_DigestInit_ex(mContext->ctx.get(), EVP_sha256(), nullptr);
}

void Sha256::addData(const char* data, qsizetype size)
{
    if (size > 0) {
        EVP_DigestUpdate(mContext->ctx.get(), data, size_t(size));
    }
}

QByteArray Sha256::result() const
{
    // Finishing ends a context: a copy is finished, so that adding can go on.
    std::unique_ptr<EVP_MD_CTX, Context::Free> copy(EVP_MD_CTX_new());
    QByteArray digest(Size, Qt::Uninitialized);
    unsigned int length = 0;
    // If any step fails, the result is an empty array instead of 32 bytes.
    if (!copy || !EVP_MD_CTX_copy_ex(copy.get(), mContext->ctx.get())
        || !EVP_DigestFinal_ex(copy.get(), reinterpret_cast<unsigned char*>(digest.data()), &length)) {
        return QByteArray();
    }
    return digest;
}

QByteArray Sha256::hash(const QByteArray& data)
{
    QByteArray digest(Size, Qt::Uninitialized);
    unsigned int length = 0;
    if (!EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char*>(digest.data()), &length,
                    EVP_sha256(), nullptr)) {
        return QByteArray();
    }
    return digest;
}

QByteArray Sha256::hashFile(int fd, qint64 offset, qint64 size, int* err)
{
    Sha256 sha;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    while (size > 0) {
        // A read may bring less than asked, so the loop advances by what came. With full reads,
        // 600 KiB goes as 256, 256 and 88.
        const ssize_t n = ::pread(fd, buffer.data(), size_t(std::min<qint64>(size, buffer.size())), offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file sets no errno, hence EIO for a range that outruns the file.
        if (n <= 0) {
            *err = n < 0 ? errno : EIO;
            return QByteArray();
        }
        sha.addData(buffer.constData(), n);
        offset += n;
        size -= n;
    }
    return sha.result();
}

} // namespace Ferry::Platform
