// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tarnjob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <tarni18n.h>

namespace {

// How often a job lets waiting events through before it runs, in milliseconds.
constexpr qint64 EventInterval = 20;

} // namespace

class TarnJob::Private
{
public:
    QEventLoop* loop = nullptr;
    QString errorText;
    int error = 0;
    bool autoDelete = true;
    bool started = false;
    bool finished = false;
};

TarnJob::TarnJob(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

TarnJob::~TarnJob() = default;

bool TarnJob::exec()
{
    if (!d->started) {
        if (QCoreApplication::instance()) {
            if (QThread::currentThread()->loopLevel() == 0) {
                // No event loop runs, so nothing else would ever delete the jobs that
                // deleted themselves before this one; a nested loop used to.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            // Whatever is already waiting in the event queue (a stop request among it)
            // is dealt with first, then the work runs; not more often than every few
            // milliseconds, so that a job per message costs no event-loop pass each.
            static QElapsedTimer sinceEvents;
            if (!sinceEvents.isValid() || sinceEvents.elapsed() >= EventInterval) {
                QCoreApplication::processEvents();
                sinceEvents.start();
            }
            startNow();
            if (!d->finished) {
                // Work that reports later: wait for it in a nested loop.
                QEventLoop loop;
                d->loop = &loop;
                loop.exec();
                d->loop = nullptr;
            }
        } else {
            startNow();
        }
        if (!d->finished) {
            // A job that forgot to report is treated as failed rather than waited on forever.
            setError(1);
            setErrorText(i18n("The request ended without a result."));
            emitResult();
        }
    }
    const bool ok = d->error == 0;
    if (d->autoDelete) {
        deleteLater();
    }
    return ok;
}

void TarnJob::startNow()
{
    if (d->started) {
        return;
    }
    d->started = true;
    doStart();
}

bool TarnJob::isAutoDelete() const
{
    return d->autoDelete;
}

void TarnJob::setAutoDelete(bool autoDelete)
{
    d->autoDelete = autoDelete;
}

int TarnJob::error() const
{
    return d->error;
}

QString TarnJob::errorString() const
{
    return d->errorText;
}

void TarnJob::setError(int error)
{
    d->error = error;
}

void TarnJob::setErrorText(const QString& text)
{
    d->errorText = text;
}

void TarnJob::emitResult()
{
    if (d->finished) {
        return;
    }
    d->finished = true;
    Q_EMIT result(this);
    if (d->loop) {
        d->loop->quit();
    }
}
