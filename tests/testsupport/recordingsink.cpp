// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "recordingsink.h"

// Writes each report to one log, as a tagged line in `events` that keeps the order across kinds,
// and for most kinds also as a bare value in a list of its own. The log is the caller's or, when
// null is passed, the sink's own.
RecordingSink::RecordingSink(Log* log, QWidget* parentWidget)
    : mLog(log ? log : &mOwnLog)
    , mParent(parentWidget)
{
}

RecordingSink::~RecordingSink()
{
    // Touches the log at the very end, so a caller's log has to outlive the sink. A count in the
    // sink's own log is gone with it.
    ++mLog->destroyed;
}

void RecordingSink::setStatusMessage(const QString& status)
{
    mLog->events << QStringLiteral("status:") + status;
}

void RecordingSink::setFrom(const QString& from)
{
    mLog->events << QStringLiteral("from:") + from;
    mLog->from << from;
}

void RecordingSink::setTo(const QString& to)
{
    mLog->events << QStringLiteral("to:") + to;
    mLog->to << to;
}

void RecordingSink::setCurrent(const QString& current)
{
    // Tagged apart from the percent overload's "current:", and kept in `events` alone.
    mLog->events << QStringLiteral("currentText:") + current;
}

void RecordingSink::setCurrent(int percent)
{
    mLog->events << QStringLiteral("current:%1").arg(percent);
    mLog->current << percent;
}

void RecordingSink::setOverall(int percent)
{
    mLog->events << QStringLiteral("overall:%1").arg(percent);
    mLog->overall << percent;
}

void RecordingSink::addInfoLogEntry(const QString& log)
{
    mLog->events << QStringLiteral("info:") + log;
    mLog->infoLines << log;
}

void RecordingSink::addErrorLogEntry(const QString& log)
{
    mLog->events << QStringLiteral("error:") + log;
    mLog->errorLines << log;
}

void RecordingSink::clear()
{
    mLog->events << QStringLiteral("clear");
    ++mLog->clearCalls;
}

void RecordingSink::alert(const QString& message)
{
    mLog->events << QStringLiteral("alert:") + message;
    mLog->alerts << message;
}

QWidget* RecordingSink::parent() const
{
    return mParent;
}
