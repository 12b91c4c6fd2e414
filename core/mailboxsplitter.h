#pragma once

#include "ferry_export.h"

#include <QtGlobal>

#include <functional>
#include <vector>

class QByteArray;
class QIODevice;

namespace Ferry {

// Cuts an mbox-like stream into messages, one line at a time, so no message is ever
// held in memory: the source is read in large blocks through a buffer of the
// splitter's own, and the lines of a message reach `out` in large writes.
//
// A line is cut as the usual device readLine does it: at most 4095 bytes, up to and
// including a line feed. A longer line therefore arrives in several pieces; each piece
// is tested and written on its own, which leaves the bytes written unchanged.
//
// Between two messages the source's position is that of the first byte not yet cut
// (what was read ahead is kept, not read again), so a caller can show its progress.
//
// A line is a separator when its first five bytes are "From " (compared as a string
// ending at the first zero byte, so "From:" headers and short lines are not).
//
// What differs between mail programs is a small policy: whether the separator line
// belongs to no message or opens the next one, a rewrite of each message's first line,
// and lines to leave out. A read that fails or stops advancing before the end of the
// source ends the source, so a broken device can never make a caller loop for ever.
class FERRY_EXPORT MailboxSplitter
{
public:
    enum class Separator {
        // The separator is consumed and written nowhere; a message's first line is
        // dropped when it is a separator (the mbox rule).
        Drop,
        // The separator stays in the buffer and becomes the first line of the next
        // message; the first line of a message is written whatever it holds.
        OpensNextMessage,
    };

    struct Policy {
        Separator separator = Separator::Drop;
        // Called with the first line of each message before it is written; the line
        // may be changed in place, or cleared to leave it out.
        std::function<void(QByteArray& line)> rewriteFirstLine;
        // Lines (pieces) for which this returns true are not written. Separator lines
        // are decided before this is asked.
        std::function<bool(const char* data, qint64 length)> dropLine;
    };

    // A line piece is at most BufferSize - 1 bytes, as with a readLine buffer of this size.
    static constexpr int BufferSize = 4096;

    // `source` must be open for reading and stay alive while the splitter is used.
    MailboxSplitter(QIODevice* source, Policy policy);
    ~MailboxSplitter();

    // `line` ends at its first zero byte.
    static bool isSeparator(const char* line);
    static bool isSeparator(const char* line, qint64 length);

    // True when the source has nothing more to read, or a read failed.
    bool atEnd() const;

    // Writes the next message's bytes to `out` (which may be null or closed: the lines
    // are then read and dropped). Returns the number of bytes handed to `out`.
    qint64 writeNextMessage(QIODevice* out);

private:
    Q_DISABLE_COPY(MailboxSplitter)

    bool fill();
    qint64 readLine();
    qint64 writeLine(QIODevice* out, bool first);
    void append(QIODevice* out, const char* data, qint64 length);
    qint64 flushOut(QIODevice* out);
    void restorePosition();

    QIODevice* const mSource;
    const Policy mPolicy;
    // Read ahead from the source; [mBegin, mEnd) is not cut yet.
    std::vector<char> mIn;
    qsizetype mBegin = 0;
    qsizetype mEnd = 0;
    // The piece last cut: mIn[mLine .. mLine + mLastLength).
    qsizetype mLine = 0;
    qint64 mLastLength = 0;
    // Where the source really is when it has been moved back to the first byte not cut.
    qint64 mReadPos = -1;
    // Lines waiting to be written to `out`.
    std::vector<char> mOut;
    qint64 mWritten = 0;
    bool mFirstMessage = true;
    bool mExhausted = false;
};

} // namespace Ferry
