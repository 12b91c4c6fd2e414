// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <Ferry/Core/filter.h>
#include <Ferry/Core/filterinfo.h>

#include "recordingimporter.h"
#include "recordingsink.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A recording importer and sink wired to a filter in the order a host does it:
// sink on the relay, importer on the filter, then the relay on the filter.
struct RecordingHarness {
    RecordingSink::Log log;
    Ferry::FilterInfo info;
    RecordingImporter importer{&info};

    explicit RecordingHarness(QWidget* dialogParent = nullptr);
    void attach(Ferry::Filter& filter);

    // The bytes of every message handed over, in order.
    QList<QByteArray> bytes() const;
};

// One run of a filter of type F, built by its default constructor.
template <typename F>
struct FilterRun : RecordingHarness {
    F filter;

    explicit FilterRun(QWidget* dialogParent = nullptr)
        : RecordingHarness(dialogParent)
    {
        attach(filter);
    }
};

// Writes a fixture file, making its directories; a failure ends the test program.
void writeFixture(const QString& path, const QByteArray& bytes);
