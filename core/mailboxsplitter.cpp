#include "mailboxsplitter.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace Ferry {

namespace {

constexpr qint64 MaxPiece = MailboxSplitter::BufferSize - 1;
// Large reads and writes: a block holds many lines, often whole messages.
constexpr qsizetype ReadBlock = 64 * 1024;
constexpr qsizetype WriteBlock = 64 * 1024;

} // namespace

MailboxSplitter::MailboxSplitter(QIODevice* source, Policy policy)
    : mSource(source)
    , mPolicy(std::move(policy))
    , mIn(size_t(ReadBlock + MaxPiece))
{
    mOut.reserve(size_t(WriteBlock));
}

MailboxSplitter::~MailboxSplitter() = default;

bool MailboxSplitter::isSeparator(const char* line)
{
    return std::strncmp(line, "From ", 5) == 0;
}

bool MailboxSplitter::isSeparator(const char* line, qint64 length)
{
    // As the zero-terminated test: a zero byte among the first five never matches.
    return length >= 5 && std::memcmp(line, "From ", 5) == 0;
}

bool MailboxSplitter::atEnd()
{
    if (mPendingSeparator || mBegin < mEnd) {
        return false;
    }
    return !fill();
}

bool MailboxSplitter::fill()
{
    if (mExhausted) {
        return false;
    }
    if (mBegin > 0) {
        std::memmove(mIn.data(), mIn.data() + mBegin, size_t(mEnd - mBegin));
        mEnd -= mBegin;
        mBegin = 0;
    }
    qint64 n;
    do {
        n = mSource->read(mIn.data() + mEnd, qint64(mIn.size()) - mEnd);
        // A non-blocking source with nothing yet to give: wait for it.
    } while (n == 0 && mSource->isSequential() && mSource->waitForReadyRead(-1));
    if (n <= 0) {
        // Nothing more can come out of this source: the end, or a read error. Either
        // way it ends here, so a broken device cannot keep a caller looping.
        mExhausted = true;
        mReadFailed = n < 0;
        return false;
    }
    mEnd += n;
    mTotalRead += n;
    return true;
}

qint64 MailboxSplitter::readPiece()
{
    const bool formFeeds = mPolicy.separator == Separator::FormFeed;
    qint64 length = 0;
    bool endsLine = false;
    for (;;) {
        const qint64 available = mEnd - mBegin;
        const qint64 window = std::min(available, MaxPiece);
        const void* newline = std::memchr(mIn.data() + mBegin, '\n', size_t(window));
        if (formFeeds) {
            // A form feed before the line's end ends the piece there.
            const qint64 upTo = newline ? static_cast<const char*>(newline) - (mIn.data() + mBegin) + 1 : window;
            if (const void* feed = std::memchr(mIn.data() + mBegin, '\f', size_t(upTo))) {
                newline = feed;
            }
        }
        if (newline) {
            length = static_cast<const char*>(newline) - (mIn.data() + mBegin) + 1;
            endsLine = true;
            break;
        }
        if (available >= MaxPiece || !fill()) {
            length = std::min(available, MaxPiece);
            break;
        }
    }
    mLine = mBegin;
    mLastLength = length;
    mBegin += length;
    mPieceStartsLine = mNextStartsLine;
    mNextStartsLine = endsLine;
    return length;
}

void MailboxSplitter::writePiece(QIODevice* out, bool first)
{
    if (mLastLength <= 0 || !out || !out->isOpen()) {
        return;
    }
    const char* line = mIn.data() + mLine;
    if (first && mPolicy.rewriteFirstLine) {
        QByteArray rewritten(line, int(mLastLength));
        mPolicy.rewriteFirstLine(rewritten);
        if (!rewritten.isEmpty()) {
            append(out, rewritten.constData(), rewritten.size());
        }
        return;
    }
    appendText(out, line, mLastLength);
}

void MailboxSplitter::appendText(QIODevice* out, const char* data, qint64 length)
{
    if (!mPolicy.lineFeedsOnly) {
        append(out, data, length);
        return;
    }
    if (length <= 0) {
        return;
    }
    qint64 i = 0;
    if (mPendingReturn) {
        mPendingReturn = false;
        if (data[0] != '\n') {
            append(out, "\n", 1);
        }
    }
    while (i < length) {
        const void* hit = std::memchr(data + i, '\r', size_t(length - i));
        if (!hit) {
            append(out, data + i, length - i);
            return;
        }
        const qint64 at = static_cast<const char*>(hit) - data;
        append(out, data + i, at - i);
        i = at + 1;
        if (i == length) {
            mPendingReturn = true; // the next piece tells whether a line feed follows
        } else if (data[i] != '\n') {
            append(out, "\n", 1);
        }
    }
}

void MailboxSplitter::endText(QIODevice* out)
{
    // A carriage return at the very end of a message is a line end of its own.
    if (mPendingReturn) {
        mPendingReturn = false;
        if (out && out->isOpen()) {
            append(out, "\n", 1);
        }
    }
    if (out && out->isOpen()) {
        mWritten += flushOut(out);
    }
}

qint64 MailboxSplitter::writeNextFormFeedMessage(QIODevice* out)
{
    const bool writing = out && out->isOpen();
    mLastEnd = MessageEnd::SourceEnd;
    while (readPiece() > 0) {
        const char* piece = mIn.data() + mLine;
        const bool ends = piece[mLastLength - 1] == '\f';
        if (writing) {
            appendText(out, piece, ends ? mLastLength - 1 : mLastLength);
        }
        if (ends) {
            mLastEnd = MessageEnd::Separator;
            break;
        }
    }
    if (mLastEnd != MessageEnd::Separator && mReadFailed) {
        mLastEnd = MessageEnd::ReadFailed;
    }
    endText(out);
    return mWritten;
}

qint64 MailboxSplitter::flushOut(QIODevice* out)
{
    if (mOut.empty()) {
        return 0;
    }
    const qint64 size = qint64(mOut.size());
    const qint64 n = out->write(mOut.data(), size);
    mOut.clear();
    return std::max<qint64>(n, 0);
}

void MailboxSplitter::append(QIODevice* out, const char* data, qint64 length)
{
    if (qint64(mOut.size()) + length > WriteBlock) {
        mWritten += flushOut(out);
    }
    if (length > WriteBlock) {
        mWritten += std::max<qint64>(out->write(data, length), 0);
        return;
    }
    mOut.insert(mOut.end(), data, data + length);
}

qint64 MailboxSplitter::writeNextMessage(QIODevice* out)
{
    mWritten = 0;
    mOut.clear();
    mPendingReturn = false;
    mSeparator = std::move(mNextSeparator);
    mNextSeparator.clear();
    if (mPolicy.separator == Separator::FormFeed) {
        return writeNextFormFeedMessage(out);
    }
    mLastEnd = MessageEnd::SourceEnd;
    const bool opensNext = mPolicy.separator == Separator::OpensNextMessage;
    // The next line that begins is the message's first line.
    bool first = true;
    // The first line this call reads (not the separator it was handed).
    bool firstRead = true;
    if (mPendingSeparator) {
        mPendingSeparator = false;
        writePiece(out, true);
        first = false;
    }
    while (readPiece() > 0) {
        const char* piece = mIn.data() + mLine;
        if (!mPieceStartsLine) {
            // The rest of a long line goes where its beginning went.
            if (!mSkippingLine && !mDroppingLine) {
                writePiece(out, false);
            }
            continue;
        }
        mSkippingLine = false;
        mDroppingLine = false;
        const bool spared = firstRead && mPolicy.keepFirstLineRead;
        firstRead = false;
        if (isSeparator(piece, mLastLength)) {
            (first ? mSeparator : mNextSeparator) = QByteArray(piece, qsizetype(mLastLength));
            if (opensNext) {
                if (first) {
                    writePiece(out, true);
                    first = false;
                    continue;
                }
                // Stays where it is until the next message takes it.
                mPendingSeparator = true;
                mLastEnd = MessageEnd::Separator;
                break;
            }
            // Belongs to no message, all of it.
            mSkippingLine = true;
            if (first) {
                first = false;
                continue;
            }
            mLastEnd = MessageEnd::Separator;
            break;
        }
        const bool rewritten = first && mPolicy.rewriteFirstLine;
        if (!rewritten && !spared && mPolicy.dropLine && mPolicy.dropLine(piece, mLastLength)) {
            mDroppingLine = true;
            first = false;
            continue;
        }
        writePiece(out, first);
        first = false;
    }
    if (mLastEnd != MessageEnd::Separator && mReadFailed) {
        mLastEnd = MessageEnd::ReadFailed;
    }
    endText(out);
    return mWritten;
}

} // namespace Ferry
