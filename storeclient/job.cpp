// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "job.h"

#include "backend.h"
#include "registry.h"

#include <tarni18n.h>

namespace Cellar {

// Runs a job's request against the current backend and turns the outcome into the job's error and
// result.
Job::Job(QObject* parent)
    : TarnJob(parent)
{
}

Job::~Job() = default;

void Job::doStart()
{
    // The shared pointer keeps the backend alive until run() has returned.
    const std::shared_ptr<Backend> store = backend();
    QString reason;
    if (!store) {
        setError(1);
        setErrorText(i18n("No mail store is open."));
    } else if (!run(*store, &reason)) {
        setError(1);
        setErrorText(reason.isEmpty() ? i18n("The mail store refused the request.") : reason);
    }
    emitResult();
}

} // namespace Cellar
