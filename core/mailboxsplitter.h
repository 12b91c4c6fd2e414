// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once


#include <QByteArray>
#include <QByteArrayView>
#include <QString>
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
// Which lines separate messages (isSeparator() says it for one line): "From " followed
// by what mbox writers put there, a sender and the date the message arrived. Any other
// line beginning "From " is body text and stays in its message, as it stands: writers
// that quote such lines write ">From ", and that is kept as well. A separator is a
// whole line (a line longer than a piece is never one, so no line can be cut into a
// forged message of its own), it belongs to no message, and neither does the one
// empty line before it, which the mbox format puts between two messages: a message
// cut from an mbox file has the bytes it has in a maildir. The empty line is not
// required; some writers leave it out.
//
// A message whose header carries "Content-Length:" is measured by it where the bytes
// after that length are a separator (or an empty line and one, or the end of the
// source): "From " lines inside that length, which some writers leave unquoted, are
// then body text even where they read as separators. Where the length points
// anywhere else it is wrong and the separators decide. To see where the length
// points the splitter reads ahead, at most LookAhead bytes; past that the separators
// decide as well.
//
// What differs between mail programs is a small policy: whether messages end at
// separator lines or at form feeds, a rewrite of each message's first line, lines to
// leave out, and carriage returns made line feeds. A read that fails ends the source
// (readFailed() tells), so a broken device can never make a caller loop for ever;
// lastMessageEnd() tells whether the failure cut a message short. A source that has
// nothing to give for a while (a FIFO or pipe whose writer is idle) is waited on in
// short slices, asking the stop check of setStopCheck() between them, so that a stop
// ends the wait at once.
class MailboxSplitter
{
public:
    enum class Separator {
        // Messages are separated by separator lines, which belong to no message; a
        // message's first line is dropped when it is a separator (the mbox rule).
        Drop,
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
        Stopped,    // the stop check said stop while waiting for the source: the end is missing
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
        // which is then always written: for each message but the source's first one
        // the line after its separator (which was read for the message before); for
        // the source's first message its first line, unless that is a separator. Some
        // programs keep a private header there that the user still wants to see.
        bool keepFirstLineRead = false;
        // Carriage returns are made line feeds: CR LF becomes LF and a CR alone becomes
        // LF, so a file written with CR line ends keeps its lines.
        bool lineFeedsOnly = false;
    };

    // A line piece is at most BufferSize - 1 bytes, as with a readLine buffer of this size.
    static constexpr int BufferSize = 4096;
    // How far ahead of a "From " line the splitter reads to see where a message's
    // Content-Length points.
    static constexpr qint64 LookAhead = 64 * 1024 * 1024;

    // `source` must be open for reading and stay alive while the splitter is used.
    MailboxSplitter(QIODevice* source, Policy policy);
    ~MailboxSplitter();

    // Whether `line` (one line, with or without its line end) separates two messages:
    // "From ", a sender, and a date as mbox writers put it there: the weekday, month,
    // day and time (with or without seconds) and the year, a time zone before or
    // after the year allowed ("From a@b.example Mon Jan  1 00:00:00 2001", "From -
    // Mon Jan  1 00:00 2001", "From x@y Fri Sep 26 17:18:40 +0000 2025"), optionally
    // followed by "remote from <host>". The sender is a word ("-", "MAILER-DAEMON",
    // an address, quoted parts allowed), a list archive's "user at host", or none.
    // Exports that leave the date out ("From -", "From a@b.example") write a message's
    // header right after the line: such a line separates when `next`, the line after
    // it, is a header field. Anything else beginning "From " is body text.
    static bool isSeparator(QByteArrayView line, QByteArrayView next = {});
    // Whether `head`, the first bytes of a file, begins with a separator line (after
    // a UTF-8 byte-order mark, which some tools write at the start of a file).
    static bool startsMailbox(QByteArrayView head);

    // True when every byte of the source has been cut (or a read failed). May read
    // from the source to find out.
    bool atEnd();
    // True when a read of the source failed before its end; errorString() says why.
    bool readFailed() const { return mReadFailed; }
    QString errorString() const { return mError; }

    // Asked, about ten times a second, while a source that is a stream (a FIFO, a pipe,
    // a terminal) has nothing to give; true ends the source there, as stopped(). A
    // source that is a file is never waited on.
    void setStopCheck(std::function<bool()> stop) { mStopCheck = std::move(stop); }
    // True when the stop check ended the source.
    bool stopped() const { return mStopped; }
    // How the message of the last writeNextMessage() ended. A separator line cut off by
    // the failure still ends the message before it, which is then whole.
    MessageEnd lastMessageEnd() const { return mLastEnd; }
    // The separator line before the message of the last writeNextMessage() (the one
    // that carries the date it arrived), without its line end; empty when none came
    // before it (text at the start of the source, or messages cut at form feeds).
    QByteArray separatorLine() const { return mSeparatorLine; }

    // Bytes of the source cut so far; what a caller shows progress by, also for a
    // source without a size.
    qint64 position() const { return mTotalRead - (mEnd - mBegin); }

    // Where in the source the next message begins: its separator line, when it has
    // one, is part of it. What a report names a message by, with messageLength().
    qint64 nextMessageOffset() const { return mHaveNextStart ? mNextStart : position(); }
    // The bytes of the source the last message was cut from: from its start
    // (nextMessageOffset() before the cut) to where the next one begins.
    qint64 messageOffset() const { return mMessageStart; }
    qint64 messageLength() const { return mMessageEnd - mMessageStart; }

    // Writes the next message's bytes to `out` (which may be null or closed: the lines
    // are then read and dropped). Returns the number of bytes handed to `out`.
    qint64 writeNextMessage(QIODevice* out);

private:
    Q_DISABLE_COPY(MailboxSplitter)

    bool fill();
    // Waits until a stream source has bytes (or its end) to give; false when the stop
    // check said stop first.
    bool waitForData();
    // The descriptor of a source that is a stream with nothing buffered, read directly;
    // -1 for any other source.
    int streamDescriptor() const;
    bool fillTo(qint64 wanted);
    qint64 peekPiece();
    void consumePiece();
    bool separatesHere();
    bool contentLengthHolds();
    void noteHeaderLine(const char* line, qint64 length);
    void writePiece(QIODevice* out, bool first);
    void writeHeldBlank(QIODevice* out);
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
    // The piece that begins at mBegin, before it is cut: its length, whether it ends
    // its line, and whether it begins one.
    qint64 mPieceLength = 0;
    bool mPieceEndsLine = false;
    bool mAtLineStart = true;
    // The rest of a line that is being left out.
    bool mDroppingLine = false;
    // The separator before the message being cut, and the one that ended it.
    QByteArray mSeparatorLine;
    QByteArray mNextSeparatorLine;
    // The message's header block: whether it is still being read, the length its
    // Content-Length gives, and the source offset where that length ends (-1: none).
    bool mInHeader = true;
    qint64 mContentLength = -1;
    qint64 mBodyEnd = -1;
    enum class Verdict { Unknown, Holds, Fails };
    Verdict mLengthVerdict = Verdict::Unknown;
    // An empty line ("\n" or "\r\n") not written yet: it is the format's own when a
    // separator follows. Where it began in the source; -1 when there is none.
    char mHeldBlank[2] = {};
    qint64 mHeldBlankLength = 0;
    qint64 mHeldBlankAt = -1;
    // Lines waiting to be written to `out`.
    std::vector<char> mOut;
    qint64 mWritten = 0;
    // The span of the last message, and where the separator that ended it began.
    qint64 mMessageStart = 0;
    qint64 mMessageEnd = 0;
    qint64 mNextStart = 0;
    bool mHaveNextStart = false;
    bool mExhausted = false;
    bool mReadFailed = false;
    bool mStopped = false;
    QString mError;
    std::function<bool()> mStopCheck;
    MessageEnd mLastEnd = MessageEnd::SourceEnd;
    // A carriage return ended the last piece written; the next byte decides.
    bool mPendingReturn = false;
};

} // namespace Ferry
