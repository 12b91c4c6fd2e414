#include "recordingimporter.h"

#include <QFile>

RecordingImporter::RecordingImporter(Ferry::FilterInfo* info)
    : Ferry::FilterImporterBase(info)
{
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
    if (f.open(QIODevice::ReadOnly)) {
        m.bytes = f.readAll();
    }
    messages.append(m);
    if (onMessage) {
        onMessage(messages.last());
    }
    return result;
}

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
