// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <Ferry/Filters/filterregistry.h>
#include <Ferry/StoreImporter/importrun.h>

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QStringList>

#include <memory>

namespace Ferry {
class Filter;
}

// What the pages of the assistant hand on to each other: the filter chosen, and what
// its run did.
struct AssistantState {
    AssistantState();
    ~AssistantState();

    // A folder of the store the run wrote to, by its path in the store ("a/b").
    struct FolderCount {
        QString path;
        qint64 messages = 0; // messages the run added to it
    };

    struct Result {
        Ferry::ImportRun::Status status = Ferry::ImportRun::Status::Failed;
        bool stopped = false;   // the user stopped the run
        bool noSource = false;  // the filter's dialog was cancelled
        QString failure;        // why the run could not start; empty when it ran
        QString store;          // the store's root
        qint64 imported = 0;    // messages the store took
        qint64 duplicates = 0;  // skipped as already present
        bool duplicatesChecked = false; // they were looked for at all
        qint64 failed = 0;      // messages not imported
        qint64 failedSources = 0; // files or folders not read
        qint64 notAttempted = 0;  // messages left when the store failed
        QString storeFault;       // why the store failed, and the run stopped
        int folders = 0;        // folders written to
        QList<FolderCount> written; // those folders, in the store's order
        QStringList errors;     // error lines and alerts, in order
        QStringList howToOpen;  // how other mail programs read the store
    };

    const Ferry::FilterRegistry::Entry* entry = nullptr;
    std::unique_ptr<Ferry::Filter> filter;
    Result result;
    // The report of the last run (JSON Lines), in a directory of the assistant's own
    // that goes with it; empty before a run.
    QString reportPath;
    std::unique_ptr<QTemporaryDir> reportDirectory;
};
