// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <Ferry/Core/filterimporterbase.h>
#include <Ferry/Core/messagestatus.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// An importer that keeps every message it is handed: the bytes of the message file
// as they were during the call, the folder path, the duplicate flag and the status.
// Messages come in by the entry point the delivery path uses (importMessageFile, the
// bytes read from the file's descriptor as the store reads them) or by the string
// variant that Filter::importMessage forwards to.
class RecordingImporter : public Ferry::FilterImporterBase
{
public:
    struct Message {
        QString folderPath;
        QString messageFile;
        QByteArray bytes;
        bool duplicateCheck = false;
        Ferry::MessageStatus status;
        // As the delivery path decided it (importMessageFile only).
        QDateTime received;
    };

    explicit RecordingImporter(Ferry::FilterInfo* info = nullptr);

    bool importMessage(const QString& folderPath, const QString& messageFile, bool duplicateCheck,
                       const Ferry::MessageStatus& status) override;
    // Imported when `result` is true; else a duplicate when onMessage raised the
    // duplicate count, as the store tells them apart, or failed.
    Ferry::ImportResult importMessageFile(const QString& folderPath, Ferry::MessageFile& file, bool duplicateCheck,
                                          const Ferry::MessageMetadata& metadata) override;
    void clear() override;
    void clearCountDuplicate() override;
    int countDuplicates() const override;
    QString topLevelFolder() const override;

    QList<Message> messages;
    int clearCalls = 0;
    int clearCountDuplicateCalls = 0;
    // What importMessage answers; returning false makes filters log "Could not import".
    bool result = true;
    // What countDuplicates() reports (the recording importer itself never skips).
    int duplicates = 0;
    // Called after each recorded message, for tests that act during a run (stop requests).
    std::function<void(const Message&)> onMessage;

    QStringList folderPaths() const;

private:
    bool record(Message m);
};
