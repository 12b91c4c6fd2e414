#pragma once


#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <vector>

class QIODevice;

namespace Ferry {

// Cuts an mbox-like stream into messages, one line at a time, so no message is ever
// held in memory: the source is read in large blocks through a buffer of the
// splitter's own, and the lines of a message reach `out` in large writes. The source
// is only ever read forward, so a pipe or a FIFO is cut as well as a file.
//
// A line is cut as the usual device readLine does it: at most 4095 bytes, up to and
// including a line feed. A longer line therefore arrives in several pieces; the bytes
// written are the same as if it had been read whole.
//
// A line is a separator when its first five bytes are "From " (compared as a string
// ending at the first zero byte, so "From:" headers and short lines are not). Only the
// first piece of a line can be one: the rest of a long line is never a separator,
// whatever it begins with, so no line can be cut into a forged message of its own.
//
// What differs between mail programs is a small policy: whether the separator line
// belongs to no message or opens the next one (or whether messages end at form feeds
// instead), a rewrite of each message's first line, lines to leave out, and carriage
// returns made line feeds. A read that fails ends the source (readFailed() tells), so
// a broken device can never make a caller loop for ever; lastMessageEnd() tells whether
// the failure cut a message short.
class MailboxSplitter
{
public:
    enum class Separator {
        // The separator line is consumed and written nowhere; a message's first line
        // is dropped when it is a separator (the mbox rule).
        Drop,
        // The separator line becomes the first line of the next message; the first
        // line of a message is written whatever it holds.
        OpensNextMessage,
        // No line separates: every form feed byte, wherever it stands, ends a message
        // and belongs to none (exports of structured text). The byte after it begins
        // the next message, whatever it is. Empty messages are cut as they come.
        FormFeed,
    };

    // How the message last cut ended.
    enum class MessageEnd {
        Separator, // at a separator: the message is whole
        SourceEnd, // at the end of the source: whole as well
        ReadFailed, // a read of the source failed: its end is missing
    };

    struct Policy {
        Separator separator = Separator::Drop;
        // Called with the first piece of each message's first line before it is
        // written; the piece may be changed in place, or cleared to leave it out.
        std::function<void(QByteArray& line)> rewriteFirstLine;
        // Lines for which this returns true (asked with a line's first piece) are not
        // written, all their pieces. Separator lines are decided before this is asked.
        std::function<bool(const char* data, qint64 length)> dropLine;
        // When set, dropLine is not asked for the first line read for each message,
        // which is then always written: the source's first line for the first message,
        // and for each later one the line after its separator (a separator kept to open
        // the message was read for the message before). Some programs keep a private
        // header there that the user still wants to see.
        bool keepFirstLineRead = false;
        // Carriage returns are made line feeds: CR LF becomes LF and a CR alone becomes
        // LF, so a file written with CR line ends keeps its lines.
        bool lineFeedsOnly = false;
    };

    // A line piece is at most BufferSize - 1 bytes, as with a readLine buffer of this size.
    static constexpr int BufferSize = 4096;

    // `source` must be open for reading and stay alive while the splitter is used.
    MailboxSplitter(QIODevice* source, Policy policy);
    ~MailboxSplitter();

    // `line` ends at its first zero byte.
    static bool isSeparator(const char* line);
    static bool isSeparator(const char* line, qint64 length);

    // True when every byte of the source has been cut (or a read failed). May read
    // from the source to find out.
    bool atEnd();
    // True when a read of the source failed before its end.
    bool readFailed() const { return mReadFailed; }
    // How the message of the last writeNextMessage() ended. A separator line cut off by
    // the failure still ends the message before it, which is then whole.
    MessageEnd lastMessageEnd() const { return mLastEnd; }

    // Bytes of the source cut so far; what a caller shows progress by, also for a
    // source without a size.
    qint64 position() const { return mTotalRead - (mEnd - mBegin); }

    // Writes the next message's bytes to `out` (which may be null or closed: the lines
    // are then read and dropped). Returns the number of bytes handed to `out`.
    qint64 writeNextMessage(QIODevice* out);
    // The separator line that opened the message of the last writeNextMessage() (its
    // first piece, line end included), whether the policy wrote it into the message or
    // not; empty when the message had none (a source's first message without one, a
    // source cut at form feeds).
    const QByteArray& separatorLine() const { return mSeparator; }

private:
    Q_DISABLE_COPY(MailboxSplitter)

    bool fill();
    qint64 readPiece();
    void writePiece(QIODevice* out, bool first);
    void append(QIODevice* out, const char* data, qint64 length);
    void appendText(QIODevice* out, const char* data, qint64 length);
    void endText(QIODevice* out);
    qint64 writeNextFormFeedMessage(QIODevice* out);
    qint64 flushOut(QIODevice* out);

    QIODevice* const mSource;
    const Policy mPolicy;
    // Read ahead from the source; [mBegin, mEnd) is not cut yet.
    std::vector<char> mIn;
    qsizetype mBegin = 0;
    qsizetype mEnd = 0;
    qint64 mTotalRead = 0;
    // The piece last cut: mIn[mLine .. mLine + mLastLength).
    qsizetype mLine = 0;
    qint64 mLastLength = 0;
    // Whether that piece begins a line, and whether the next one will.
    bool mPieceStartsLine = true;
    bool mNextStartsLine = true;
    // The separator that ended the last message waits in the buffer to open the next.
    bool mPendingSeparator = false;
    // The rest of a line that is being left out (a dropped separator or line).
    bool mSkippingLine = false;
    bool mDroppingLine = false;
    // Lines waiting to be written to `out`.
    std::vector<char> mOut;
    qint64 mWritten = 0;
    bool mExhausted = false;
    bool mReadFailed = false;
    MessageEnd mLastEnd = MessageEnd::SourceEnd;
    // A carriage return ended the last piece written; the next byte decides.
    bool mPendingReturn = false;
    // The separator line of the message last cut, and the one that ended it, which
    // opens the next.
    QByteArray mSeparator;
    QByteArray mNextSeparator;
};

} // namespace Ferry
