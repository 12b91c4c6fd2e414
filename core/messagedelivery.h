#pragma once

#include "ferry_export.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

namespace Ferry {

class Filter;
class MessageStatus;

// The one way a filter hands its messages to the importer.
//
// Every message ends in exactly one of four ways, and the run's tally on the relay
// (FilterInfo::tally()) counts it: imported; skipped as a duplicate; no message at all
// (nothing but line ends, a diagnostic line only); or failed, and then an error line
// "Could not import %1" names it, with the reason when the message file could not be
// made or written in full (a full disk, a file size limit). A filter never writes its
// own message files and never decides on its own that a message went through.
//
// A message cut out of a larger source is begun, written to the device begin() gives,
// and committed; a message that is a file of the source is delivered in place; one
// held in memory is delivered as bytes.
class FERRY_EXPORT MessageDelivery
{
public:
    enum class Outcome {
        Imported,
        Duplicate,
        Empty,
        Failed,
    };

    // For one run of `filter`, whose relay and importer are set; not owned.
    explicit MessageDelivery(Filter* filter);
    ~MessageDelivery();

    // Begins a message: the device its bytes are to be written to, a fresh message file
    // of the importer's choosing. Null when none can be made; the caller still cuts the
    // message (writing it nowhere) and commits it, which reports it as failed.
    QIODevice* begin();
    // Hands the message begun over for `folderPath` with `status`. `label` names the
    // message for the user ("message 3 of /home/me/inbox.mbox").
    Outcome commit(const QString& folderPath, const MessageStatus& status, const QString& label);
    // Drops the message begun; the caller reports it (a damaged message, say).
    void discard();

    // A file of the source that holds one message, handed over where it lies.
    Outcome deliverFile(const QString& folderPath, const QString& path, const MessageStatus& status);
    // The same by the native bytes of its path; `shownPath` names it for the user.
    Outcome deliverNativeFile(const QString& folderPath, const QByteArray& nativePath, const QString& shownPath,
                              const MessageStatus& status);
    // A message held in memory.
    Outcome deliverBytes(const QString& folderPath, const QByteArray& bytes, const MessageStatus& status,
                         const QString& label);

    // A message the source holds but that cannot be had (damaged beyond use): writes
    // `errorLine` and counts the message as failed.
    void reportFailedMessage(const QString& errorLine);
    // A file or folder of the source that cannot be read at all: writes `errorLine` and
    // counts it. Any messages it held are not known, so none are counted.
    void reportFailedSource(const QString& errorLine);

    // The process-wide stop flag. Pending events are let through first, though not
    // more often than every few milliseconds, so that a host's Cancel can arrive.
    bool shouldStop();

private:
    Q_DISABLE_COPY(MessageDelivery)
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
