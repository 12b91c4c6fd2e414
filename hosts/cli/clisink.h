#pragma once

#include <Ferry/Core/filterinfogui.h>

#include <QElapsedTimer>
#include <QStringList>

#include <functional>

// Shows a running import on the terminal. On a terminal: one live progress line
// (overall and current percentage, source and target, messages per second) with
// the log lines scrolling above it. Elsewhere: the log lines alone, plainly.
// Info lines go to standard output, or to standard error when `quiet` (so that
// --json output stays alone on standard output); errors and alerts always go to
// standard error. Alerts and error lines are also kept for the summary.
class CliSink : public Ferry::FilterInfoGui
{
public:
    // `rate` gives the messages per second.
    CliSink(bool quiet, std::function<double()> rate);
    ~CliSink() override;

    void setStatusMessage(const QString& status) override;
    void setFrom(const QString& from) override;
    void setTo(const QString& to) override;
    void setCurrent(const QString& current) override;
    void setCurrent(int percent) override;
    void setOverall(int percent) override;
    void addInfoLogEntry(const QString& log) override;
    void addErrorLogEntry(const QString& log) override;
    void alert(const QString& message) override;

    // Removes the progress line, if one is shown.
    void finish();

    const QStringList& alerts() const { return mAlerts; }
    const QStringList& errors() const { return mErrors; }

    // Texts of the system are rich text here and there; the terminal gets plain text.
    static QString plainText(const QString& richText);
    // What may reach a terminal of a text from outside (a folder or file name, a
    // header): control characters, which could move the cursor or rewrite what is
    // shown, become "?".
    static QString terminalText(const QString& text);

private:
    void print(FILE* stream, const QString& line);
    void redraw(bool force);

    const bool mQuiet;
    const bool mTerminal;
    std::function<double()> mRate;
    QString mFrom;
    QString mTo;
    int mCurrent = 0;
    int mOverall = 0;
    bool mLineShown = false;
    QElapsedTimer mSinceDraw;
    QStringList mAlerts;
    QStringList mErrors;
};
