// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "clisink.h"

#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

void CliErrorLines::add(const QString& text)
{
    Line line;
    line.text = text;
    mLines.append(line);
}

void CliErrorLines::message(const Ferry::MessageRecord& record)
{
    if (record.outcome != Ferry::MessageRecord::Outcome::Failed) {
        return;
    }
    // A new line is needed when there is none yet, when the last one belongs to a source, or when
    // it already names messages that failed for another reason. An unclaimed last line is taken
    // over below, and one with the same reason counts this message too.
    if (mLines.isEmpty() || (mLines.last().kind != Line::Kind::Other
                             && !(mLines.last().kind == Line::Kind::Message && mLines.last().reason == record.reason))) {
        // A failure without a line of its own: its reason stands for one.
        add(record.reason);
    }
    Line& line = mLines.last();
    // Only the first message fills in the place. If messages 4, 5 and 6 fail for one reason on one
    // line, number stays 4 while messages grows to 3.
    if (line.kind == Line::Kind::Other) {
        line.kind = Line::Kind::Message;
        line.source = record.place.source;
        line.number = record.number;
        line.offset = record.place.offset;
        line.entry = record.place.entry;
        line.reason = record.reason;
    }
    ++line.messages;
}

void CliErrorLines::sourceFailed(const QString& source, const QString& reason)
{
    // A line that already belongs to a message or a source is never overwritten; the reason then
    // becomes a line of its own.
    if (mLines.isEmpty() || mLines.last().kind != Line::Kind::Other) {
        add(reason);
    }
    Line& line = mLines.last();
    line.kind = Line::Kind::Source;
    line.source = source;
    line.reason = reason;
}

namespace {

// A live line is redrawn this often at most: more would cost more than the import.
constexpr qint64 LiveInterval = 100;
// Elsewhere (a log file, a pipe, a dumb terminal) a line every so often.
constexpr qint64 PlainInterval = 5000;

bool takesEscapes()
{
    const char* term = std::getenv("TERM");
    return isatty(STDERR_FILENO) && term && *term && std::strcmp(term, "dumb") != 0;
}

int terminalWidth()
{
    struct winsize size;
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

} // namespace

CliSink::CliSink(bool quiet, std::function<Ferry::ImportRun::Progress()> progress)
    : mQuiet(quiet)
    , mTerminal(takesEscapes())
    , mProgress(std::move(progress))
{
}

CliSink::~CliSink()
{
    finish();
}

QString CliSink::plainText(const QString& richText)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = richText;
    // Tags go before the entities are decoded, so that an escaped "&lt;b&gt;" survives as "<b>".
    // Each becomes a space to keep words apart: "a<br>b" gives "a b".
    text.replace(tags, QStringLiteral(" "));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    // Decoded last: "&amp;lt;" must end as "&lt;", and decoding the ampersand earlier would turn
    // it into "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text.simplified();
}

namespace {

QString withoutControls(const QString& text, bool keepTabs)
{
    QString shown = text;
    for (QChar& c : shown) {
        const char16_t u = c.unicode();
        // Covers the C0 controls, DEL and the C1 range up to 0x9f, where some terminals take a
        // single character as the start of an escape sequence.
        if ((u < 0x20 && !(keepTabs && u == '\t')) || (u >= 0x7f && u < 0xa0)) {
            c = QLatin1Char('?');
        }
    }
    return shown;
}

} // namespace

QString CliSink::terminalText(const QString& text)
{
    return withoutControls(text, true);
}

QString CliSink::nameText(const QString& name)
{
    return withoutControls(name, false);
}

void CliSink::print(FILE* stream, const QString& text)
{
    const QString line = terminalText(text);
    if (mLineShown) {
        // The live line is on standard error even when the text goes to standard output, so it is
        // wiped there first.
        std::fputs("\r\033[K", stderr);
        mLineShown = false;
    }
    std::fputs(line.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    // Forced, so that the progress line comes back at once below the text instead of waiting out
    // the interval.
    redraw(true);
}

QString CliSink::progressLine() const
{
    const Ferry::ImportRun::Progress p = mProgress ? mProgress() : Ferry::ImportRun::Progress();
    QString from = terminalText(mFrom);
    if (from.size() > 40) {
        // The end of a path tells more than its start: of 50 characters the last 39 stay, 40 with
        // the ellipsis.
        from = QStringLiteral("…") + from.right(39);
    }
    const QString to = terminalText(p.folder.isEmpty() ? mTo : p.folder);
    QString line = QStringLiteral("[%1%] %2").arg(mOverall, 3).arg(p.text());
    if (!from.isEmpty() || !to.isEmpty()) {
        line += QStringLiteral("  %1 → %2").arg(from, to);
    }
    return line;
}

void CliSink::redraw(bool force)
{
    if (!mTerminal) {
        // No escape sequences: a whole line now and then, the first once the run has
        // gone on for a while.
        if (!mSinceDraw.isValid()) {
            // The first call only starts the clock, so a run shorter than PlainInterval prints no
            // progress line here.
            mSinceDraw.start();
        } else if (mSinceDraw.elapsed() >= PlainInterval) {
            mSinceDraw.start();
            std::fprintf(stderr, "ferry: %s\n", progressLine().toLocal8Bit().constData());
            std::fflush(stderr);
        }
        return;
    }
    if (!force && mSinceDraw.isValid() && mSinceDraw.elapsed() < LiveInterval) {
        return;
    }
    mSinceDraw.start();
    // One line, never wrapped: a wrapped line could not be drawn over.
    QString line = progressLine();
    // The last column stays free, since filling it can make a terminal wrap. At 80 columns the
    // limit is 79, and a line of 100 characters is cut to 78 plus the ellipsis.
    const int width = terminalWidth() - 1;
    if (line.size() > width) {
        line = line.left(std::max(0, width - 1)) + QStringLiteral("…");
    }
    std::fputs("\r\033[K", stderr);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    mLineShown = true;
}

void CliSink::finish()
{
    if (mLineShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        mLineShown = false;
    }
}

void CliSink::setStatusMessage(const QString& status)
{
    print(mQuiet ? stderr : stdout, plainText(status));
}

void CliSink::setFrom(const QString& from)
{
    mFrom = from;
    redraw(false);
}

void CliSink::setTo(const QString& to)
{
    mTo = to;
    redraw(false);
}

void CliSink::setCurrent(const QString&)
{
}

void CliSink::setCurrent(int percent)
{
    mCurrent = percent;
    redraw(false);
}

void CliSink::setOverall(int percent)
{
    mOverall = percent;
    redraw(false);
}

void CliSink::addInfoLogEntry(const QString& log)
{
    print(mQuiet ? stderr : stdout, plainText(log));
}

void CliSink::addErrorLogEntry(const QString& log)
{
    const QString text = plainText(log);
    // Kept before the grouping below, so the summary has the repeated lines that are not printed.
    mErrors << text;
    mErrorLines.add(text);
    const QString line = QStringLiteral("error: ") + text;
    if (mProblems.add(line)) {
        print(stderr, line);
    }
}

void CliSink::alert(const QString& message)
{
    const QString text = plainText(message);
    mAlerts << text;
    const QString line = QStringLiteral("alert: ") + text;
    if (mProblems.add(line)) {
        print(stderr, line);
    }
}
