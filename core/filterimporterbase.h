#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QString>

#include <memory>

class TarnArchiveFile;

namespace Ferry {

class FilterInfo;
class MessageFile;
class MessageStatus;

// What became of a message handed over through importMessageFile().
enum class ImportResult {
    Imported,  // the store has it
    Duplicate, // skipped: the folder holds it already
    Failed,    // not stored; the importer has said why (a log line or an alert)
};

// The receiver of every message a filter extracts. Every operation has a harmless
// default; the store importer is the real implementation.
//
// The message-file contract: `messageFile` is a local file holding exactly one
// complete, flushed message. The importer reads it before returning and never deletes
// it; the filter owns it (a temporary file) or the source does (a file passed in place).
class FERRY_EXPORT FilterImporterBase
{
public:
    // `info` is not owned; derived importers report their own problems through it.
    explicit FilterImporterBase(FilterInfo* info);
    virtual ~FilterImporterBase();

    // Returns false when the message was not taken (the default always does).
    virtual bool importMessage(const QString& folderPath, const QString& messageFile, bool duplicateCheck,
                               const MessageStatus& status);
    // An archive entry instead of a file: decreases `total` for a skipped duplicate,
    // increases `imported` for a stored message.
    virtual bool importMessage(const TarnArchiveFile* file, const QString& folderPath, int& total, int& imported);
    // The same with the state the archive gives the entry (the letters of a maildir
    // file name, the flags its folder keeps). The default forwards to the variant
    // above, which takes no state.
    virtual bool importMessage(const TarnArchiveFile* file, const QString& folderPath, const MessageStatus& status,
                               int& total, int& imported);
    // Forgets everything learnt during a run (folders, Message-IDs, duplicate count).
    virtual void clear();
    virtual void clearCountDuplicate();
    // Messages skipped as duplicates since the last clear; -1 for an importer that does not count.
    virtual int countDuplicates() const;
    // Display name of the root folder that every folder path is relative to.
    virtual QString topLevelFolder() const;

    // The delivery path (messagedelivery.h) asks these two.
    //
    // A new scratch file for one message, made where this importer wants its message
    // files (on the store's own file system, say, so that the store can take the file
    // as it is). Null, with the reason in `*error`, when none can be made. The default
    // makes it in the system's temporary directory.
    virtual std::unique_ptr<MessageFile> createMessageFile(QString* error);
    // Stores the message held by `file` (a scratch file of createMessageFile(), complete,
    // or a source file). The default hands the file's path to the string variant of
    // importMessage() and tells a skipped duplicate by countDuplicates().
    virtual ImportResult importMessageFile(const QString& folderPath, MessageFile& file, bool duplicateCheck,
                                           const MessageStatus& status);
    // Stores an archive entry whose whole content is one message, with `status`; the
    // remove-duplicates choice is the relay's. The default hands it to the
    // archive-entry variant of importMessage() and tells the outcome by its counters.
    virtual ImportResult importArchiveEntry(const TarnArchiveFile* file, const QString& folderPath,
                                            const MessageStatus& status);

protected:
    FilterInfo* const mInfo;

private:
    Q_DISABLE_COPY(FilterImporterBase)
};

} // namespace Ferry
