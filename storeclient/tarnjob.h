// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include <QObject>
#include <QString>

#include <memory>

// Base of every store request. A job is run synchronously with exec(), which lets the
// event loop run while the job works, so that user input and other pending events
// (a stop request among them) are handled meanwhile: the events already waiting are
// processed before the work starts, and a job that reports later is waited for in a
// nested event loop.
class STORECLIENT_EXPORT TarnJob : public QObject
{
    Q_OBJECT
public:
    explicit TarnJob(QObject* parent = nullptr);
    ~TarnJob() override;

    // Runs the job to its end; true on success. An auto-deleting job (the default)
    // schedules its own deletion on return, so read its results right after exec()
    // and do not touch it once the event loop has run again.
    bool exec();

    bool isAutoDelete() const;
    void setAutoDelete(bool autoDelete);

    // 0 on success.
    int error() const;
    // What went wrong, for showing to the user; empty on success.
    QString errorString() const;

Q_SIGNALS:
    void result(TarnJob* job);

protected:
    // Does the work; must call emitResult() once before or after returning.
    virtual void doStart() = 0;
    void setError(int error);
    void setErrorText(const QString& text);
    void emitResult();

private:
    Q_DISABLE_COPY(TarnJob)
    void startNow();
    class STORECLIENT_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};
