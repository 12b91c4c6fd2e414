// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include "tarnjob.h"

#include <memory>

namespace Cellar {

class Backend;

// Base of the store jobs: each runs its one request against the backend in force
// when it starts (registry.h).
class STORECLIENT_EXPORT Job : public TarnJob
{
    Q_OBJECT
public:
    explicit Job(QObject* parent = nullptr);
    ~Job() override;

protected:
    void doStart() final;
    // The request itself; returns false with `*error` set on failure.
    virtual bool run(Backend& backend, QString* error) = 0;
};

} // namespace Cellar
