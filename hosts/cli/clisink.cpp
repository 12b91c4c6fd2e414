#include "clisink.h"

#include <QRegularExpression>

#include <cstdio>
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
    if (mLines.isEmpty() || (mLines.last().kind != Line::Kind::Other
                             && !(mLines.last().kind == Line::Kind::Message && mLines.last().reason == record.reason))) {
        // A failure without a line of its own: its reason stands for one.
        add(record.reason);
    }
    Line& line = mLines.last();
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
    if (mLines.isEmpty() || mLines.last().kind != Line::Kind::Other) {
        add(reason);
    }
    Line& line = mLines.last();
    line.kind = Line::Kind::Source;
    line.source = source;
    line.reason = reason;
}

CliSink::CliSink(bool quiet, std::function<double()> rate)
    : mQuiet(quiet)
    , mTerminal(isatty(STDERR_FILENO))
    , mRate(std::move(rate))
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
    text.replace(tags, QStringLiteral(" "));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text.simplified();
}

namespace {

QString withoutControls(const QString& text, bool keepTabs)
{
    QString shown = text;
    for (QChar& c : shown) {
        const char16_t u = c.unicode();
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
        std::fputs("\r\033[K", stderr);
        mLineShown = false;
    }
    std::fputs(line.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    redraw(true);
}

void CliSink::redraw(bool force)
{
    if (!mTerminal) {
        return;
    }
    // Redrawing for every message would cost more than the import itself.
    if (!force && mSinceDraw.isValid() && mSinceDraw.elapsed() < 100) {
        return;
    }
    mSinceDraw.start();
    QString from = terminalText(mFrom);
    if (from.size() > 40) {
        from = QStringLiteral("…") + from.right(39);
    }
    const QString line = QStringLiteral("[%1%] file %2%  %3 → %4  %5 msg/s")
                             .arg(mOverall, 3)
                             .arg(mCurrent, 3)
                             .arg(from, terminalText(mTo))
                             .arg(mRate ? mRate() : 0.0, 0, 'f', 0);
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
    mErrors << text;
    mErrorLines.add(text);
    print(stderr, QStringLiteral("error: ") + text);
}

void CliSink::alert(const QString& message)
{
    const QString text = plainText(message);
    mAlerts << text;
    print(stderr, QStringLiteral("alert: ") + text);
}
