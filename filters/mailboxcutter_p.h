#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

namespace Ferry {

class Filter;
class FilterInfo;
class MailboxSplitter;
class MessageDelivery;
struct SourceEntry;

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

// The entries of `dir` (see SourceTree::list); false, with an error line naming the
// folder counted as a failed source, when it cannot be read.
bool listFolder(const QByteArray& dir, QList<SourceEntry>* entries, MessageDelivery& delivery);

// The folder name of each of the picked files: its complete base name, or its whole
// name where two files would share one.
QStringList folderNamesOf(const QStringList& paths);

// `dir` when it exists, else the home directory: where a directory dialog starts.
QString startDirectory(const QString& dir);

// The lines that close one mailbox of a run that reports each: "Finished importing
// emails from `path`" and, when the importer skipped some, how many it skipped into
// `folderName`; the importer's duplicate count is cleared for the next mailbox.
void finishMailbox(Filter* filter, const QString& path, const QString& folderName);
// "N duplicate messages not imported to folder `folderName` in Skiff".
QString duplicatesLine(int count, const QString& folderName);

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
