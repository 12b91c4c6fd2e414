// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <Ferry/Core/filterinfogui.h>
#include <Ferry/Core/messagerecord.h>
#include <Ferry/StoreImporter/importrun.h>
#include <Ferry/StoreImporter/problemlist.h>

#include <QElapsedTimer>
#include <QStringList>

#include <functional>

// The error lines of a run, each with what it is about: the failed message (its
// number in the run and its place in the source) or the source that could not be
// read. The delivery path writes a message's or a source's error line just before it
// hands on the record, so a record belongs to the line before it; a line written for
// several messages at once collects them all.
class CliErrorLines : public Ferry::MessageRecordSink
{
public:
    struct Line {
        enum class Kind { Other, Message, Source };
        QString text;
        Kind kind = Kind::Other;
        QString source;
        qint64 number = 0; // the first failed message it names, from 1
        qint64 offset = -1;
        QString entry;
        QString reason;
        qint64 messages = 0; // how many failed messages it names
    };

    void add(const QString& text);
    void message(const Ferry::MessageRecord& record) override;
    void sourceFailed(const QString& source, const QString& reason) override;

    const QList<Line>& lines() const { return mLines; }

private:
    QList<Line> mLines;
};

// Shows a running import on the terminal. On a terminal: one live progress line
// (the overall percentage, the messages done, the bytes of the source where they are
// known, a rate and the time left, the source file and the target folder) with the
// log lines scrolling above it, no wider than the terminal. Where standard error is
// no terminal, or the terminal is "dumb": no escape sequences at all, and the same
// figures as a plain line every few seconds at most.
// Info lines go to standard output, or to standard error when `quiet` (so that
// --json output stays alone on standard output); errors and alerts always go to
// standard error. Alerts and error lines are also kept for the summary; of lines of
// one kind (ProblemList) only the first is shown as it comes, the summary counts the
// rest.
class CliSink : public Ferry::FilterInfoGui
{
public:
    // `progress` tells where the run stands.
    CliSink(bool quiet, std::function<Ferry::ImportRun::Progress()> progress);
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
    // The same lines with what each is about; the run's record observer.
    CliErrorLines& errorLines() { return mErrorLines; }
    const CliErrorLines& errorLines() const { return mErrorLines; }
    // The error lines and alerts as shown ("error: ...", "alert: ..."), by kind.
    const Ferry::ProblemList& problems() const { return mProblems; }

    // Texts of the system are rich text here and there; the terminal gets plain text.
    static QString plainText(const QString& richText);
    // What may reach a terminal of a text from outside (a folder or file name, a
    // header): control characters, which could move the cursor or rewrite what is
    // shown, become "?".
    static QString terminalText(const QString& text);
    // The same for a name shown in a column or a tree, where a TAB would break the
    // layout as well: every control character becomes "?".
    static QString nameText(const QString& name);

private:
    void print(FILE* stream, const QString& line);
    void redraw(bool force);
    // The figures and the source and target, as one line.
    QString progressLine() const;

    const bool mQuiet;
    const bool mTerminal; // live: a terminal that takes escape sequences
    std::function<Ferry::ImportRun::Progress()> mProgress;
    QString mFrom;
    QString mTo;
    int mCurrent = 0;
    int mOverall = 0;
    bool mLineShown = false;
    QElapsedTimer mSinceDraw;
    QStringList mAlerts;
    QStringList mErrors;
    CliErrorLines mErrorLines;
    Ferry::ProblemList mProblems;
};
