// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "recordingimporter.h"

#include <Ferry/Core/messagefile.h>

#include <QFile>

#include <unistd.h>

// Copies each message out of its file during the call, since the file need not outlast it, and
// passes it to record(), whose answer decides what the filter is told.
RecordingImporter::RecordingImporter(Ferry::FilterInfo* info)
    : Ferry::FilterImporterBase(info)
{
}

// Runs the hook before reading `result`, so a hook can still decide the outcome of the very
// message it is shown.
bool RecordingImporter::record(Message m)
{
    messages.append(m);
    if (onMessage) {
        onMessage(messages.last());
    }
    return result;
}

bool RecordingImporter::importMessage(const QString& folderPath, const QString& messageFile, bool duplicateCheck,
                                      const Ferry::MessageStatus& status)
{
    Message m;
    m.folderPath = folderPath;
    m.messageFile = messageFile;
    m.duplicateCheck = duplicateCheck;
    m.status = status;
    QFile f(messageFile);
    // A file that cannot be opened is still recorded, with empty bytes.
    if (f.open(QIODevice::ReadOnly)) {
        m.bytes = f.readAll();
    }
    return record(m);
}

Ferry::ImportResult RecordingImporter::importMessageFile(const QString& folderPath, Ferry::MessageFile& file,
                                                         bool duplicateCheck, const Ferry::MessageMetadata& metadata)
{
    Message m;
    m.folderPath = folderPath;
    m.messageFile = file.path();
    m.duplicateCheck = duplicateCheck;
    m.status = metadata.status;
    m.received = metadata.received;
    // By the descriptor, from the start, whatever the file's own position: what the
    // store reads.
    m.bytes.resize(file.size());
    qint64 done = 0;
    while (done < file.size()) {
        const ssize_t n = ::pread(file.descriptor(), m.bytes.data() + done, size_t(file.size() - done), done);
        // pread may deliver less than asked, hence the loop. An error or an early end stops it: if
        // 60 of 100 bytes arrive, the record is cut to 60, not padded.
        if (n <= 0) {
            break;
        }
        done += n;
    }
    m.bytes.truncate(done);
    // Taken before record() because the hook may raise the count: from 0 to 1 with `result` false
    // gives Duplicate, an unchanged count gives Failed.
    const int duplicatesBefore = duplicates;
    if (record(m)) {
        return Ferry::ImportResult::Imported;
    }
    return duplicates > duplicatesBefore ? Ferry::ImportResult::Duplicate : Ferry::ImportResult::Failed;
}

// Resets the count but keeps `messages`, so a test can still read them afterwards.
void RecordingImporter::clear()
{
    ++clearCalls;
    duplicates = 0;
}

void RecordingImporter::clearCountDuplicate()
{
    ++clearCountDuplicateCalls;
    duplicates = 0;
}

int RecordingImporter::countDuplicates() const
{
    return duplicates;
}

QString RecordingImporter::topLevelFolder() const
{
    return QStringLiteral("Local Folders");
}

QStringList RecordingImporter::folderPaths() const
{
    QStringList paths;
    for (const Message& m : messages) {
        paths << m.folderPath;
    }
    return paths;
}
