#include "mailboxsplitter.h"

#include <QByteArray>
#include <QIODevice>

#include <cstring>

namespace Ferry {

MailboxSplitter::MailboxSplitter(QIODevice* source, Policy policy)
    : mSource(source)
    , mPolicy(std::move(policy))
{
    std::memset(mBuffer, 0, sizeof(mBuffer));
}

MailboxSplitter::~MailboxSplitter() = default;

bool MailboxSplitter::isSeparator(const char* line)
{
    return std::strncmp(line, "From ", 5) == 0;
}

bool MailboxSplitter::atEnd() const
{
    return mExhausted || mSource->atEnd();
}

qint64 MailboxSplitter::readLine()
{
    const qint64 before = mSource->pos();
    qint64 n = mSource->readLine(mBuffer, BufferSize);
    if (n <= 0 || (!mSource->isSequential() && mSource->pos() == before)) {
        // Nothing more can come out of this source: a read error, or a position
        // that does not move. Treat it as the end.
        mBuffer[0] = '\0';
        n = 0;
        mExhausted = true;
    }
    mLastLength = n;
    return n;
}

qint64 MailboxSplitter::writeLine(QIODevice* out, bool first)
{
    if (mLastLength <= 0) {
        return 0;
    }
    if (first && mPolicy.rewriteFirstLine) {
        QByteArray line(mBuffer, int(mLastLength));
        mPolicy.rewriteFirstLine(line);
        if (line.isEmpty() || !out || !out->isOpen()) {
            return 0;
        }
        return out->write(line) > 0 ? line.size() : 0;
    }
    if (mPolicy.dropLine && mPolicy.dropLine(mBuffer, mLastLength)) {
        return 0;
    }
    if (!out || !out->isOpen()) {
        return 0;
    }
    return out->write(mBuffer, mLastLength) > 0 ? mLastLength : 0;
}

qint64 MailboxSplitter::writeNextMessage(QIODevice* out)
{
    qint64 written = 0;
    if (mPolicy.separator == Separator::OpensNextMessage) {
        // The separator that ended the previous message opens this one.
        if (!mFirstMessage) {
            written += writeLine(out, true);
            if (!atEnd()) {
                readLine();
                written += writeLine(out, false);
            }
        } else {
            readLine();
            written += writeLine(out, true);
        }
    } else {
        readLine();
        if (!isSeparator(mBuffer)) {
            written += writeLine(out, true);
        }
    }
    mFirstMessage = false;

    while (!atEnd()) {
        if (readLine() == 0) {
            break;
        }
        if (isSeparator(mBuffer)) {
            break;
        }
        written += writeLine(out, false);
    }
    return written;
}

} // namespace Ferry
