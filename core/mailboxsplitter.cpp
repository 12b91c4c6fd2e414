// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mailboxsplitter.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace Ferry {

namespace {

constexpr qint64 MaxPiece = MailboxSplitter::BufferSize - 1;
// Large reads and writes: a block holds many lines, often whole messages.
constexpr qsizetype ReadBlock = 64 * 1024;
constexpr qsizetype WriteBlock = 64 * 1024;
// ms between two questions to the stop check while a stream has nothing to give.
constexpr int WaitSlice = 100;
constexpr qsizetype DefaultBuffer = ReadBlock + MaxPiece;
constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allOf(QByteArrayView word, bool (*test)(char))
{
    return std::all_of(word.begin(), word.end(), test);
}

// One of the three-letter names in `names`, in any letter case.
bool isName(QByteArrayView word, const char* names)
{
    if (word.size() != 3) {
        return false;
    }
    for (const char* name = names; *name; name += 3) {
        if (qstrnicmp(word.data(), name, 3) == 0) {
            return true;
        }
    }
    return false;
}

bool isWeekday(QByteArrayView w)
{
    return isName(w, "MonTueWedThuFriSatSun");
}

bool isMonth(QByteArrayView w)
{
    return isName(w, "JanFebMarAprMayJunJulAugSepOctNovDec");
}

bool isDay(QByteArrayView w)
{
    return !w.isEmpty() && w.size() <= 2 && allOf(w, isDigit) && w.toInt() >= 1 && w.toInt() <= 31;
}

// hh:mm or hh:mm:ss, the hour of one or two digits.
bool isTime(QByteArrayView w)
{
    const qsizetype colon = w.indexOf(':');
    if (colon < 1 || colon > 2 || !allOf(w.first(colon), isDigit)) {
        return false;
    }
    const QByteArrayView rest = w.sliced(colon + 1);
    return (rest.size() == 2 && allOf(rest, isDigit))
        || (rest.size() == 5 && isDigit(rest[0]) && isDigit(rest[1]) && rest[2] == ':' && isDigit(rest[3])
            && isDigit(rest[4]));
}

bool isYear(QByteArrayView w)
{
    return w.size() == 4 && allOf(w, isDigit);
}

bool isCapital(char c)
{
    return c >= 'A' && c <= 'Z';
}

// "+0200", "-0700", or a zone's name ("UTC", "PST", "CEST", "DST" of "MET DST").
bool isZone(QByteArrayView w)
{
    if (w.size() == 5 && (w[0] == '+' || w[0] == '-')) {
        return allOf(w.sliced(1), isDigit);
    }
    return !w.isEmpty() && w.size() <= 5 && allOf(w, isCapital);
}

// An address or a name: no control characters.
bool isSenderByte(char c)
{
    return uchar(c) > 0x20 && uchar(c) != 0x7F;
}

// The words of what follows a separator's sender: at most this many matter.
constexpr int MaxWords = 12;

struct Words {
    QByteArrayView at[MaxWords];
    int count = 0;
    bool overflow = false;
};

Words wordsOf(QByteArrayView text)
{
    Words words;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        const qsizetype start = i;
        while (i < text.size() && !isBlank(text[i])) {
            ++i;
        }
        if (i > start) {
            if (words.count == MaxWords) {
                words.overflow = true;
                break;
            }
            words.at[words.count++] = text.sliced(start, i - start);
        }
    }
    return words;
}

// The date of a separator line, from word `i` on to the end: "Mon Jan  1 00:00:00
// 2001", the seconds optional, up to two zone words before or after the year, and
// the "remote from <host>" of mail that came over UUCP.
bool readsAsDate(const Words& w, int i)
{
    if (w.overflow || w.count - i < 5 || !isWeekday(w.at[i]) || !isMonth(w.at[i + 1]) || !isDay(w.at[i + 2])
        || !isTime(w.at[i + 3])) {
        return false;
    }
    i += 4;
    int zones = 0;
    while (zones < 2 && i < w.count && !isYear(w.at[i]) && isZone(w.at[i])) {
        ++i;
        ++zones;
    }
    if (i == w.count || !isYear(w.at[i])) {
        return false;
    }
    ++i;
    if (zones == 0) {
        while (zones < 2 && i < w.count && isZone(w.at[i])) {
            ++i;
            ++zones;
        }
    }
    if (i + 3 == w.count && w.at[i] == "remote" && w.at[i + 1] == "from") {
        return true;
    }
    return i == w.count;
}

enum class LineKind {
    Body,
    // "From ", a sender and a date.
    Dated,
    // "From " and a sender alone: a separator where a header follows.
    SenderOnly,
};

LineKind kindOf(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r')) {
        line.chop(1);
    }
    if (line.size() < 6 || !line.startsWith("From ")) {
        return LineKind::Body;
    }
    QByteArrayView rest = line.sliced(5);
    if (isBlank(rest[0])) {
        // No sender at all, two blanks before the date.
        return readsAsDate(wordsOf(rest), 0) ? LineKind::Dated : LineKind::Body;
    }
    // The sender is one word; a quoted local part may hold blanks.
    qsizetype end = 0;
    if (rest[0] == '"') {
        end = rest.indexOf('"', 1);
        if (end < 0) {
            return LineKind::Body;
        }
    }
    while (end < rest.size() && !isBlank(rest[end])) {
        if (!isSenderByte(rest[end])) {
            return LineKind::Body;
        }
        ++end;
    }
    const Words words = wordsOf(rest.sliced(end));
    if (words.count == 0 || (words.count == 2 && words.at[0] == "at")) {
        return LineKind::SenderOnly;
    }
    if (readsAsDate(words, 0)) {
        return LineKind::Dated;
    }
    // A list archive's "user at host", its addresses kept from harvesters.
    if (words.count > 2 && words.at[0] == "at" && readsAsDate(words, 2)) {
        return LineKind::Dated;
    }
    return LineKind::Body;
}

// Whether `line` begins a header field: a name of printable characters, then ":".
bool isHeaderField(QByteArrayView line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        const uchar c = uchar(line[i]);
        if (c == ':') {
            return i > 0;
        }
        if (c <= 0x20 || c >= 0x7F) {
            return false;
        }
    }
    return false;
}

// The first line of `text`, at most one piece long, its line end included.
QByteArrayView firstLine(QByteArrayView text)
{
    const QByteArrayView window = text.first(std::min<qsizetype>(text.size(), MaxPiece));
    const qsizetype newline = window.indexOf('\n');
    return newline < 0 ? window : window.first(newline + 1);
}

bool isBlankLine(const char* line, qint64 length)
{
    return (length == 1 && line[0] == '\n') || (length == 2 && line[0] == '\r' && line[1] == '\n');
}

// The text of a separator line as the caller gets it: without its line end.
QByteArray separatorText(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r')) {
        line.chop(1);
    }
    return line.toByteArray();
}

} // namespace

MailboxSplitter::MailboxSplitter(QIODevice* source, Policy policy)
    : mSource(source)
    , mPolicy(std::move(policy))
    , mIn(size_t(DefaultBuffer))
{
    mOut.reserve(size_t(WriteBlock));
}

MailboxSplitter::~MailboxSplitter() = default;

bool MailboxSplitter::isSeparator(QByteArrayView line, QByteArrayView next)
{
    switch (kindOf(line)) {
    case LineKind::Dated:
        return true;
    case LineKind::SenderOnly:
        return isHeaderField(next);
    case LineKind::Body:
        break;
    }
    return false;
}

bool MailboxSplitter::startsMailbox(QByteArrayView head)
{
    if (head.startsWith(ByteOrderMark)) {
        head = head.sliced(3);
    }
    const QByteArrayView line = firstLine(head);
    if (!line.endsWith('\n') && line.size() < head.size()) {
        return false; // longer than any separator
    }
    return isSeparator(line, firstLine(head.sliced(line.size())));
}

bool MailboxSplitter::atEnd()
{
    if (mBegin < mEnd) {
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
    if (!waitForData()) {
        mExhausted = true;
        mStopped = true;
        return false;
    }
    const qint64 room = qint64(mIn.size()) - mEnd;
    qint64 n;
    if (const int fd = streamDescriptor(); fd >= 0) {
        // One read of what the stream has: the device's own read would wait until it
        // filled the whole buffer, however long the writer keeps quiet.
        do {
            n = ::read(fd, mIn.data() + mEnd, size_t(room));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            mError = qt_error_string(errno);
        }
    } else {
        do {
            n = mSource->read(mIn.data() + mEnd, room);
            // A non-blocking source with nothing yet to give: wait for it.
        } while (n == 0 && mSource->isSequential() && mSource->waitForReadyRead(-1));
        if (n < 0) {
            mError = mSource->errorString();
        }
    }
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

int MailboxSplitter::streamDescriptor() const
{
    if (!mSource->isSequential() || mSource->bytesAvailable() > 0) {
        return -1;
    }
    const auto* file = qobject_cast<const QFileDevice*>(mSource);
    return file ? file->handle() : -1;
}

bool MailboxSplitter::waitForData()
{
    const int fd = mStopCheck ? streamDescriptor() : -1;
    if (fd < 0) {
        return true;
    }
    for (;;) {
        struct pollfd p {fd, POLLIN, 0};
        const int n = ::poll(&p, 1, WaitSlice);
        if (n > 0 || (n < 0 && errno != EINTR)) {
            return true; // bytes, the end, or an error the read reports
        }
        if (mStopCheck()) {
            return false;
        }
    }
}

bool MailboxSplitter::fillTo(qint64 wanted)
{
    while (mEnd - mBegin < wanted) {
        // The buffer grows only as the source gives bytes, so a length that points far
        // past the end of a short source costs nothing.
        if (mBegin == 0 && mEnd == qsizetype(mIn.size())) {
            mIn.resize(size_t(std::min<qint64>(wanted, 2 * qint64(mIn.size()))));
        }
        if (!fill()) {
            return false;
        }
    }
    return true;
}

qint64 MailboxSplitter::peekPiece()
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
    mPieceLength = length;
    mPieceEndsLine = endsLine;
    return length;
}

void MailboxSplitter::consumePiece()
{
    mBegin += mPieceLength;
    mAtLineStart = mPieceEndsLine;
}

bool MailboxSplitter::separatesHere()
{
    const qint64 at = position();
    const qsizetype skip = at == 0 && mPieceLength >= 3 && std::memcmp(mIn.data() + mBegin, ByteOrderMark, 3) == 0 ? 3 : 0;
    if (mPieceLength < skip + 6 || std::memcmp(mIn.data() + mBegin + skip, "From ", 5) != 0) {
        return false;
    }
    // Only a whole line: the last one of the source may lack its line end, but not
    // one that a failed read cut off.
    if (!mPieceEndsLine && !(mExhausted && !mReadFailed && mBegin + mPieceLength == mEnd)) {
        return false;
    }
    const qint64 length = mPieceLength;
    const LineKind kind = kindOf(QByteArrayView(mIn.data() + mBegin + skip, length - skip));
    if (kind == LineKind::Body) {
        return false;
    }
    if (kind == LineKind::SenderOnly) {
        fillTo(length + MaxPiece);
        const char* next = mIn.data() + mBegin + length;
        if (!isHeaderField(firstLine(QByteArrayView(next, mEnd - mBegin - length)))) {
            return false;
        }
    }
    // Inside the length a Content-Length gives, only where that length is wrong.
    return !(mBodyEnd > at && contentLengthHolds());
}

bool MailboxSplitter::contentLengthHolds()
{
    if (mLengthVerdict != Verdict::Unknown) {
        return mLengthVerdict == Verdict::Holds;
    }
    mLengthVerdict = Verdict::Fails;
    const qint64 offset = mBodyEnd - position();
    if (offset > LookAhead) {
        return false;
    }
    fillTo(offset + 2 + 2 * MaxPiece);
    const qint64 available = mEnd - mBegin;
    if (available < offset) {
        return false; // the source ends before the length does
    }
    const char* end = mIn.data() + mBegin + offset;
    if (end[-1] != '\n') {
        return false; // the length ends inside a line
    }
    const QByteArrayView after(end, available - offset);
    // A separator, an empty line and a separator, or the end of the source.
    const auto separatorAt = [](QByteArrayView text) {
        const QByteArrayView line = firstLine(text);
        return text.isEmpty() || isSeparator(line, firstLine(text.sliced(line.size())));
    };
    bool holds = separatorAt(after);
    if (!holds && (after.startsWith("\n") || after.startsWith("\r\n"))) {
        holds = separatorAt(after.sliced(after[0] == '\n' ? 1 : 2));
    }
    mLengthVerdict = holds ? Verdict::Holds : Verdict::Fails;
    return holds;
}

void MailboxSplitter::noteHeaderLine(const char* line, qint64 length)
{
    constexpr qint64 Name = sizeof("Content-Length:") - 1;
    if (mContentLength >= 0 || length <= Name || qstrnicmp(line, "Content-Length:", Name) != 0) {
        return;
    }
    QByteArrayView value = QByteArrayView(line + Name, length - Name).trimmed();
    if (!value.isEmpty() && value.size() <= 15 && allOf(value, isDigit)) {
        mContentLength = value.toLongLong();
    }
}

void MailboxSplitter::writePiece(QIODevice* out, bool first)
{
    if (mPieceLength <= 0 || !out || !out->isOpen()) {
        return;
    }
    const char* line = mIn.data() + mBegin;
    if (first && mPolicy.rewriteFirstLine) {
        QByteArray rewritten(line, int(mPieceLength));
        mPolicy.rewriteFirstLine(rewritten);
        if (!rewritten.isEmpty()) {
            append(out, rewritten.constData(), rewritten.size());
        }
        return;
    }
    appendText(out, line, mPieceLength);
}

void MailboxSplitter::writeHeldBlank(QIODevice* out)
{
    if (mHeldBlankAt >= 0 && out && out->isOpen()) {
        appendText(out, mHeldBlank, mHeldBlankLength);
    }
    mHeldBlankAt = -1;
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
    while (peekPiece() > 0) {
        const char* piece = mIn.data() + mBegin;
        const bool ends = piece[mPieceLength - 1] == '\f';
        if (writing) {
            appendText(out, piece, ends ? mPieceLength - 1 : mPieceLength);
        }
        consumePiece();
        if (ends) {
            mLastEnd = MessageEnd::Separator;
            break;
        }
    }
    if (mLastEnd != MessageEnd::Separator && mReadFailed) {
        mLastEnd = MessageEnd::ReadFailed;
    } else if (mLastEnd != MessageEnd::Separator && mStopped) {
        mLastEnd = MessageEnd::Stopped;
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
    if (qsizetype(mIn.size()) > DefaultBuffer && mEnd - mBegin <= DefaultBuffer) {
        // A look at a long Content-Length is over: give the memory back.
        std::memmove(mIn.data(), mIn.data() + mBegin, size_t(mEnd - mBegin));
        mEnd -= mBegin;
        mBegin = 0;
        mIn.resize(size_t(DefaultBuffer));
        mIn.shrink_to_fit();
    }
    mSeparatorLine = std::exchange(mNextSeparatorLine, QByteArray());
    mMessageStart = nextMessageOffset();
    mHaveNextStart = false;
    if (mPolicy.separator == Separator::FormFeed) {
        const qint64 written = writeNextFormFeedMessage(out);
        mMessageEnd = position();
        return written;
    }
    mLastEnd = MessageEnd::SourceEnd;
    mInHeader = true;
    mContentLength = -1;
    mBodyEnd = -1;
    mLengthVerdict = Verdict::Unknown;
    mHeldBlankAt = -1;
    mDroppingLine = false;
    // The next line that begins is the message's first line.
    bool first = true;
    // The first line this call reads (the separator before it was read for the message
    // before).
    bool firstRead = true;
    // Where the message ends in the source: at its separator, or the source's end.
    qint64 end = -1;
    while (peekPiece() > 0) {
        if (!mAtLineStart) {
            // The rest of a long line goes where its beginning went.
            if (!mDroppingLine) {
                writePiece(out, false);
            }
            consumePiece();
            continue;
        }
        mDroppingLine = false;
        const bool spared = firstRead && mPolicy.keepFirstLineRead;
        firstRead = false;
        const qint64 at = position();
        if (separatesHere()) {
            const qsizetype skip = at == 0 && std::memcmp(mIn.data() + mBegin, ByteOrderMark, 3) == 0 ? 3 : 0;
            QByteArray line = separatorText(QByteArrayView(mIn.data() + mBegin + skip, mPieceLength - skip));
            consumePiece();
            if (first) {
                // The message's own separator, or a second one in a row.
                mSeparatorLine = std::move(line);
                first = false;
                continue;
            }
            mNextSeparatorLine = std::move(line);
            mLastEnd = MessageEnd::Separator;
            end = at;
            break;
        }
        const char* piece = mIn.data() + mBegin;
        if (isBlankLine(piece, mPieceLength)) {
            if (mInHeader) {
                mInHeader = false;
                if (mContentLength >= 0) {
                    mBodyEnd = at + mPieceLength + mContentLength;
                }
            }
            if (!first) {
                // Written once a line of the message follows it.
                writeHeldBlank(out);
                std::memcpy(mHeldBlank, piece, size_t(mPieceLength));
                mHeldBlankLength = mPieceLength;
                mHeldBlankAt = at;
                consumePiece();
                continue;
            }
        } else {
            writeHeldBlank(out);
            if (mInHeader) {
                noteHeaderLine(piece, mPieceLength);
            }
        }
        const bool rewritten = first && mPolicy.rewriteFirstLine;
        if (!rewritten && !spared && mPolicy.dropLine && mPolicy.dropLine(piece, mPieceLength)) {
            mDroppingLine = true;
            first = false;
            consumePiece();
            continue;
        }
        writePiece(out, first);
        first = false;
        consumePiece();
    }
    // The empty line before a separator, or at the very end, is the mbox format's,
    // unless the message's Content-Length counts it.
    if (end < 0) {
        end = position();
    }
    mMessageEnd = end;
    if (mLastEnd == MessageEnd::Separator) {
        mNextStart = end;
        mHaveNextStart = true;
    }
    if (mHeldBlankAt >= 0 && mBodyEnd > mHeldBlankAt && mBodyEnd <= end) {
        writeHeldBlank(out);
    }
    mHeldBlankAt = -1;
    if (mLastEnd != MessageEnd::Separator && mReadFailed) {
        mLastEnd = MessageEnd::ReadFailed;
    } else if (mLastEnd != MessageEnd::Separator && mStopped) {
        mLastEnd = MessageEnd::Stopped;
    }
    endText(out);
    return mWritten;
}

} // namespace Ferry
