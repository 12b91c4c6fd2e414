#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>

class QIODevice;

namespace Ferry {

class FilterInfo;
class MailboxSplitter;
class MessageDelivery;

namespace MailboxCutter {

enum class End {
    Finished, // every message of the source was cut (or a read failed, which is reported)
    Stopped,  // the stop flag was seen after a message
};

// Cuts every message `splitter` gives out of `source` and delivers it to `folderPath`,
// labelled "message N of `shownPath`". After each message `afterMessage` (may be empty)
// reports progress, then the stop flag is polled.
//
// A message that a failed read cut short is not delivered: it is named in an error
// line and counted as failed. A read failure anywhere is named in an error line for
// the source, with the byte it stopped at; the messages before it are imported.
End deliverAll(MailboxSplitter& splitter, MessageDelivery& delivery, const QString& folderPath,
               const QString& shownPath, const QIODevice& source, const std::function<void()>& afterMessage);

// Drops the message begun on `delivery`, whose end a failed read cut off, and names
// it (`label`) in an error line, counted as failed.
void reportCutShort(MessageDelivery& delivery, const QString& label);

// A mailbox of the source that could not be opened: an alert naming `shownPath`, the
// system's reason (`error`) in the diagnostic log, counted as a failed source. Nothing
// when `error` is empty (the run was stopped while waiting for the file).
void reportUnopenable(FilterInfo* info, const QString& error, const QString& shownPath);

} // namespace MailboxCutter

// The files and directories a walk over a source tree has handled, by canonical path,
// so that a symbolic link back into the tree's own ancestry, or a second way to the
// same folder or mailbox, is imported once and the walk always ends.
class TreeGuard
{
public:
    explicit TreeGuard(FilterInfo* info)
        : mInfo(info)
    {
    }

    // False, with an info line, when `native` leads to a place handled before in
    // this run; true (and remembered) otherwise.
    bool markVisited(const QByteArray& native);
    void clear() { mVisited.clear(); }

private:
    FilterInfo* const mInfo;
    QSet<QByteArray> mVisited;
};

} // namespace Ferry
