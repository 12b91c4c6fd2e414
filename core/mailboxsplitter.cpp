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

bool MailboxSplitter::atEnd() const
{
    return mBegin == mEnd && (mExhausted || mSource->atEnd());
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
    if (mReadPos >= 0) {
        mSource->seek(mReadPos);
        mReadPos = -1;
    }
    const qint64 n = mSource->read(mIn.data() + mEnd, qint64(mIn.size()) - mEnd);
    if (n <= 0) {
        // Nothing more can come out of this source: the end, or a read error. Either
        // way it ends here, so a broken device cannot keep a caller looping.
        mExhausted = true;
        return false;
    }
    mEnd += n;
    return true;
}

qint64 MailboxSplitter::readLine()
{
    qint64 length = 0;
    for (;;) {
        const qint64 available = mEnd - mBegin;
        const void* newline = std::memchr(mIn.data() + mBegin, '\n', size_t(std::min(available, MaxPiece)));
        if (newline) {
            length = static_cast<const char*>(newline) - (mIn.data() + mBegin) + 1;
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
    if (mBegin == mEnd && mReadPos >= 0) {
        // Nothing read ahead is left: the source goes back to where its reading stopped.
        mSource->seek(mReadPos);
        mReadPos = -1;
    }
    return length;
}

void MailboxSplitter::restorePosition()
{
    const qint64 ahead = mEnd - mBegin;
    if (ahead == 0 || mSource->isSequential()) {
        return;
    }
    if (mReadPos < 0) {
        mReadPos = mSource->pos();
    }
    mSource->seek(mReadPos - ahead);
}

qint64 MailboxSplitter::flushOut(QIODevice* out)
{
    if (mOut.empty()) {
        return 0;
    }
    const qint64 size = qint64(mOut.size());
    const bool ok = out->write(mOut.data(), size) > 0;
    mOut.clear();
    return ok ? size : 0;
}

void MailboxSplitter::append(QIODevice* out, const char* data, qint64 length)
{
    if (qint64(mOut.size()) + length > WriteBlock) {
        mWritten += flushOut(out);
    }
    if (length > WriteBlock) {
        mWritten += out->write(data, length) > 0 ? length : 0;
        return;
    }
    mOut.insert(mOut.end(), data, data + length);
}

qint64 MailboxSplitter::writeLine(QIODevice* out, bool first)
{
    if (mLastLength <= 0) {
        return 0;
    }
    const char* line = mIn.data() + mLine;
    if (first && mPolicy.rewriteFirstLine) {
        QByteArray rewritten(line, int(mLastLength));
        mPolicy.rewriteFirstLine(rewritten);
        if (rewritten.isEmpty() || !out || !out->isOpen()) {
            return 0;
        }
        append(out, rewritten.constData(), rewritten.size());
        return rewritten.size();
    }
    if (mPolicy.dropLine && mPolicy.dropLine(line, mLastLength)) {
        return 0;
    }
    if (!out || !out->isOpen()) {
        return 0;
    }
    append(out, line, mLastLength);
    return mLastLength;
}

qint64 MailboxSplitter::writeNextMessage(QIODevice* out)
{
    mWritten = 0;
    mOut.clear();
    const auto lineIsSeparator = [this] { return isSeparator(mIn.data() + mLine, mLastLength); };
    if (mPolicy.separator == Separator::OpensNextMessage) {
        // The separator that ended the previous message opens this one.
        if (!mFirstMessage) {
            writeLine(out, true);
            if (!atEnd()) {
                readLine();
                writeLine(out, false);
            }
        } else {
            readLine();
            writeLine(out, true);
        }
    } else {
        readLine();
        if (!lineIsSeparator()) {
            writeLine(out, true);
        }
    }
    mFirstMessage = false;

    while (!atEnd()) {
        if (readLine() == 0) {
            break;
        }
        if (lineIsSeparator()) {
            break;
        }
        writeLine(out, false);
    }
    if (out && out->isOpen()) {
        mWritten += flushOut(out);
    }
    restorePosition();
    return mWritten;
}

} // namespace Ferry
