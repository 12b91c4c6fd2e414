// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "messagefile.h"

#include "sourcetree.h"
#include "receiveddate.h"

#include <posix_p.h>
#include <sha256_p.h>
#include <tarnmimemessage.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <tarni18n.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ferry {

namespace {

// Holds one message in one open file, either a scratch file being written or an existing source
// file being read. Writes pass through writeData, which sends each accepted piece to capture so
// that the header block and the blank test are ready without reading back. For a source file the
// same answers come from readHead and isBlank on demand. Those two use pread, so they leave the
// file position that readData advances untouched. Size, header block and parsed message are kept
// in the object, so message() belongs after the last write.
bool isBlankByte(char c)
{
    return c == '\n' || c == '\r';
}

} // namespace

MessageFile::MessageFile() = default;

MessageFile::~MessageFile()
{
    // The message reads through our descriptor: it goes first.
    mMessage.reset();
    if (mFd >= 0) {
        ::close(mFd);
    }
    // Empty for source files and for unnamed scratch files, so neither is ever unlinked here.
    if (!mUnlinkOnClose.isEmpty()) {
        ::unlink(mUnlinkOnClose.constData());
    }
}

std::unique_ptr<MessageFile> MessageFile::create(const QString& directory, QString* error)
{
    std::unique_ptr<MessageFile> file(new MessageFile);
    file->mScratch = true;
    int err = 0;
    file->mFd = Platform::createScratchFile(QFile::encodeName(directory), &file->mPath, &file->mUnlinkOnClose, &err);
    if (file->mFd < 0) {
        if (error) {
            *error = QStringLiteral("open(%1) failed: %2").arg(directory, qt_error_string(err));
        }
        return nullptr;
    }
    // The descriptor is open already; this sets just the device's mode. Unbuffered, each write
    // reaches writeData at once, so the size, the header copy and any error are current when
    // write() returns.
    file->QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return file;
}

std::unique_ptr<MessageFile> MessageFile::openSource(const QString& path, QString* error)
{
    std::unique_ptr<MessageFile> file = openSourceNative(QFile::encodeName(path), error);
    if (file) {
        // Puts the caller's own spelling back, in place of the decoded name or descriptor path
        // chosen by openSourceNative.
        file->mPath = path;
    }
    return file;
}

std::unique_ptr<MessageFile> MessageFile::openSourceNative(const QByteArray& nativePath, QString* error)
{
    const QString shown = QFile::decodeName(nativePath);
    // Non-blocking, so that a FIFO where a message file was expected cannot stall the run.
    const int fd = SourceTree::openPath(nativePath, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // errno is read before the close below, which could overwrite it.
        if (error) {
            *error = QStringLiteral("open(%1) failed: %2").arg(shown, qt_error_string(errno));
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return nullptr;
    }
    // The check is made on the open descriptor, so it holds for the very file that will be read,
    // even if the path is replaced meanwhile.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) {
            *error = i18n("%1 is not a regular file", shown);
        }
        return nullptr;
    }
    std::unique_ptr<MessageFile> file(new MessageFile);
    // From here the object owns the descriptor and its destructor closes it; the earlier returns
    // had to close it by hand.
    file->mFd = fd;
    // A name that is not valid text cannot be opened again by its decoded form.
    const bool nameRoundTrips = QFile::encodeName(shown) == nativePath;
    const QString viaDescriptor = Platform::descriptorPath(fd);
    // With UTF-8 names, a byte 0xFF decodes to a replacement character that encodes to three other
    // bytes, so the comparison fails and the descriptor's path is used, if the platform has one.
    file->mPath = nameRoundTrips || viaDescriptor.isEmpty() ? shown : viaDescriptor;
    file->mSize = st.st_size;
    file->mModified = ReceivedDate::ofFile(fd);
    file->QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return file;
}

QByteArray MessageFile::head() const
{
    // A scratch file is never read back here: its header block is whatever capture has gathered so
    // far.
    if (!mHeadDone && !mScratch) {
        readHead();
    }
    return mHead;
}

std::shared_ptr<TarnMime::Message> MessageFile::message() const
{
    if (!mMessage) {
        mMessage = std::make_shared<TarnMime::Message>();
        mMessage->setContentFileBorrowed(head(), mFd, mSize);
        mMessage->parse();
    }
    return mMessage;
}

void MessageFile::readHead() const
{
    // Set before reading, so a failed read is not retried: head() then keeps returning what was
    // got.
    mHeadDone = true;
    constexpr qsizetype Chunk = 16 * 1024;
    while (mHead.size() < HeadLimit) {
        const qsizetype before = mHead.size();
        // Short reads can leave an uneven rest: at 1,048,000 bytes, 576 remain up to HeadLimit.
        const qsizetype want = std::min(Chunk, HeadLimit - before);
        mHead.resize(before + want);
        const ssize_t n = ::pread(mFd, mHead.data() + before, size_t(want), off_t(before));
        if (n < 0 && errno == EINTR) {
            mHead.resize(before);
            continue;
        }
        mHead.resize(before + std::max<ssize_t>(n, 0));
        if (n <= 0) {
            break;
        }
        // The search steps back two bytes because the blank line may straddle two reads: after
        // 16,384 bytes it resumes at 16,382.
        const qsizetype end = TarnMime::headerBlockLength(mHead.constData(), mHead.size(), before - 2);
        if (end >= 0) {
            mHead.truncate(end);
            mHeadEnded = true;
            break;
        }
    }
}

bool MessageFile::isHeadCut() const
{
    // Must come first: for a source file, this call is what sets mHeadEnded.
    const QByteArray h = head();
    return !mHeadEnded && mSize > h.size();
}

bool MessageFile::isBlank() const
{
    if (mScratch) {
        return mBlank;
    }
    // The header block is read for the importer anyway; a real message ends the
    // question at its first byte. Only a file of line ends alone is read further.
    const QByteArray h = head();
    if (!std::all_of(h.cbegin(), h.cend(), isBlankByte)) {
        return false;
    }
    char buffer[65536];
    // Continues where the header block stopped. An empty file skips the loop and counts as blank.
    for (qint64 at = h.size(); at < mSize;) {
        const ssize_t n = ::pread(mFd, buffer, sizeof buffer, at);
        if (n <= 0) {
            return false; // unreadable: not blank, the import says why
        }
        if (!std::all_of(buffer, buffer + n, isBlankByte)) {
            return false;
        }
        at += n;
    }
    return true;
}

void MessageFile::capture(const char* data, qint64 size)
{
    // Tested before the early return below, since blankness concerns the body too. Once false it
    // stays false.
    if (mBlank) {
        mBlank = std::all_of(data, data + size, isBlankByte);
    }
    if (mHeadDone) {
        return;
    }
    const qsizetype before = mHead.size();
    // Cannot go negative: reaching HeadLimit sets mHeadDone, so a later call returns before this.
    mHead.append(data, qsizetype(std::min<qint64>(size, HeadLimit - before)));
    const qsizetype end = TarnMime::headerBlockLength(mHead.constData(), mHead.size(), before - 2);
    if (end >= 0) {
        mHead.truncate(end);
        mHeadDone = true;
        mHeadEnded = true;
    } else if (mHead.size() >= HeadLimit) {
        mHeadDone = true;
    }
}

qint64 MessageFile::readData(char* data, qint64 maxSize)
{
    if (mScratch) {
        return -1;
    }
    const ssize_t n = ::read(mFd, data, size_t(maxSize));
    return n < 0 ? -1 : n;
}

qint64 MessageFile::writeData(const char* data, qint64 size)
{
    if (!mScratch || mFailed) {
        return -1;
    }
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(mFd, data + done, size_t(std::min<qint64>(size - done, 1 << 30)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A short write is a full disk or a file size limit: the message is incomplete.
            mFailed = true;
            // A write that returns 0 sets no errno, so a full disk is reported for it.
            setErrorString(qt_error_string(n < 0 ? errno : ENOSPC));
            break;
        }
        // Just the n bytes the file took are recorded, so header copy, digest and size match its
        // content even after a failure.
        capture(data + done, n);
        if (mDigest) {
            mDigest->addData(data + done, n);
        }
        done += n;
        mSize += n;
    }
    // Bytes accepted before a failure are still reported; the next call returns -1 because of
    // mFailed.
    return done > 0 ? done : -1;
}

void MessageFile::setDigesting(bool digesting)
{
    // Once bytes are written a digest would miss them, so the request is ignored and sha256()
    // reads the file back instead.
    if (digesting && mScratch && mSize == 0) {
        mDigest = std::make_unique<Platform::Sha256>();
    } else if (!digesting) {
        mDigest.reset();
    }
}

QByteArray MessageFile::sha256() const
{
    if (mDigest) {
        return mDigest->result();
    }
    // The result is kept and later writes do not refresh it, so ask once the file is complete.
    if (mDigestResult.isEmpty() && mFd >= 0) {
        int err = 0;
        mDigestResult = Platform::Sha256::hashFile(mFd, 0, mSize, &err);
    }
    return mDigestResult;
}

void MessageFile::noteSourceSpan(qint64 offset, qint64 length)
{
    if (mSpanBroken || length <= 0) {
        return;
    }
    // The first span must be noted before its bytes are written, while mSize is still 0. Noting
    // (100, 50) and then (150, 30) gives offset 100, length 80; a following (500, 10) breaks the
    // span for good.
    if (mSpanOffset < 0 && mSize == 0) {
        mSpanOffset = offset;
        mSpanLength = length;
        mSpanContiguous = true;
    } else if (mSpanContiguous && offset == mSpanOffset + mSpanLength) {
        mSpanLength += length;
    } else {
        // Gathered from blocks here and there: no one stretch of the source.
        mSpanContiguous = false;
        mSpanBroken = true;
    }
}

} // namespace Ferry
