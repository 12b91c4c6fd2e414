// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <Ferry/Core/filterinfogui.h>

#include <QList>
#include <QString>
#include <QStringList>

// A progress sink that records every report in order. The sink is owned by the
// FilterInfo it is installed on; tests keep a plain pointer to read it, or pass a
// Log that outlives the sink.
class RecordingSink : public Ferry::FilterInfoGui
{
public:
    struct Log {
        QStringList events;     // every call, as "kind:value", in order
        QStringList infoLines;
        QStringList errorLines;
        QStringList alerts;
        QList<int> current;
        QList<int> overall;
        QStringList from;
        QStringList to;
        int clearCalls = 0;
        int destroyed = 0;
    };

    explicit RecordingSink(Log* log = nullptr, QWidget* parentWidget = nullptr);
    ~RecordingSink() override;

    void setStatusMessage(const QString& status) override;
    void setFrom(const QString& from) override;
    void setTo(const QString& to) override;
    void setCurrent(const QString& current) override;
    void setCurrent(int percent) override;
    void setOverall(int percent) override;
    void addInfoLogEntry(const QString& log) override;
    void addErrorLogEntry(const QString& log) override;
    void clear() override;
    void alert(const QString& message) override;
    QWidget* parent() const override;

    Log& log() { return *mLog; }

private:
    Log mOwnLog;
    Log* mLog;
    QWidget* mParent;
};
