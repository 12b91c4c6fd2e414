// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "messagedelivery.h"
#include "sourcetree.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QFile;

namespace Ferry {

class Filter;
class FilterInfo;
class MessageStatus;

// One run of a filter over its source: the frame every filter shares, so that a filter
// only finds its files, names its folders, maps their states and delivers.
//
// The walk owns the run's delivery path (delivery()), through which every message of
// the run goes. It refuses the user's home directory as a mail directory, remembers
// every directory and mailbox it has been in so that nothing is walked twice, lists
// folders and opens mailboxes with the reports their failures call for, and writes the
// lines that close a mailbox or the run, the cancel line among them.
//
// A walk lives for one run: build it at the start of import, on the filter whose relay
// and importer are set, and let it go at the end.
class SourceWalk
{
public:
    explicit SourceWalk(Filter* filter);
    ~SourceWalk();

    Filter* filter() const;
    FilterInfo* info() const;
    MessageDelivery& delivery();
    // The stop flag, with pending events let through (MessageDelivery::shouldStop).
    bool shouldStop();

    // Starts a run over the directory `dir`: it becomes the filter's mail directory and
    // counts as visited, and it is the source no link may lead out of (see list()). False, with the alert `noSource` ("No directory selected." when
    // empty), when `dir` is empty: the user cancelled the dialog.
    bool beginDirectory(const QString& dir, const QString& noSource = QString());
    // Starts a run over the files the user picked. False, with the alert "No files
    // selected.", when there are none.
    bool beginFiles(const QStringList& paths);
    // The mail directory's native path.
    QByteArray root() const;
    // True, with the error line "No files found for import.", when the mail directory is
    // the user's home directory itself ("~" or "~/"): no mail program keeps its folders
    // there, and walking it would take every file the user owns for mail.
    bool refuseHome();

    // False, with an info line, when `native` leads to a directory or file this run has
    // handled already (a symbolic link back into the tree, a second way to a folder);
    // true, and remembered, otherwise. A path that cannot be looked at is never refused:
    // opening or listing it reports the problem.
    bool markVisited(const QByteArray& native);

    // The entries of `dir` (SourceTree::list). False when it cannot be read: the reason
    // goes to the diagnostic log, and the error line "Unable to read folder %1, skipping"
    // names the folder, counted as a failed source. So is a folder more than a thousand
    // levels below the mail directory, which no mail program makes: a hostile tree
    // costs bounded stack, and what lies below is counted as not read.
    //
    // Symbolic links: in a run over a directory, a link whose target lies outside it is
    // left out of the entries and named once in an info line, unless the relay asks to
    // follow links (FilterInfo::followLinks()), so that a tree handed to the user cannot
    // make the run import files from elsewhere (~/.ssh, /etc). A link back to a
    // directory listed before (a loop) is left out and named once as well. A link that
    // stays inside is an entry like any other.
    bool list(const QByteArray& dir, QList<SourceEntry>* entries);

    // Opens the mailbox `native` (SourceTree::openMailbox: a FIFO is waited on while the
    // run is not stopped). When it cannot be opened the reason goes to the diagnostic
    // log and the mailbox counts as a failed source: named to the user by the alert
    // "Unable to open `shown`, skipping", or by `errorLine` in the error log when given.
    // A run stopped while waiting reports nothing.
    bool openMailbox(const QByteArray& native, QFile& file, const QString& shown,
                     const QString& errorLine = QString());
    // The same report for a mailbox opened otherwise; nothing when `reason` is empty.
    void reportUnopenable(const QString& reason, const QString& shown, const QString& errorLine = QString());

    // Hands over a file of the source that holds one message, where it lies; `label`
    // names it in an error line (the path when empty).
    MessageDelivery::Outcome deliverFile(const SourceEntry& file, const QString& folderPath,
                                         const MessageStatus& status, const QString& label = QString());

    // Overall progress by folders: countFolders() counts the directories below the mail
    // directory (hidden ones not, nor those behind a link the walk does not follow);
    // after each folder folderDone() shows the share of folders finished before it.
    void countFolders();
    void folderDone();

    // "Finished importing emails from `source`".
    void writeFinished(const QString& source);
    // When the importer skipped duplicates: "N duplicate messages not imported", or with
    // `folderName` "... not imported to folder `folderName` in Skiff".
    void writeDuplicates(const QString& folderName = QString());
    // "Finished import, canceled by user." when the run was stopped (not by a fault of
    // the store).
    void writeCanceled();
    // The end of one mailbox of a run that reports each: the finished line for `path`,
    // the duplicates line for `folderName`; the importer's duplicate count starts anew.
    void finishMailbox(const QString& path, const QString& folderName);
    // The end of a run over `source`: the finished, duplicates and cancel lines.
    void finishRun(const QString& source);
    // Both progress bars at 100.
    void endProgress();
    // A whole run over a folder tree, after beginDirectory(): unless the home directory
    // is refused, the overall progress starts at 0, the folders are counted
    // (countFolders), `walk` does the filter's work, and the finished and duplicates
    // lines follow; then, in either case, the cancel line, a fresh duplicate count and
    // both bars at 100.
    void runFolderTree(const std::function<void()>& walk);

    // `dir` when it exists, else the home directory: where a directory dialog starts.
    static QString startDirectory(const QString& dir);
    // The folder name of each of the picked files (SourceTree::mailboxFolderNames).
    static QStringList folderNamesOf(const QStringList& paths);
    // A folder path as handed to the importer: without empty parts ("A//b/" is "A/b").
    static QString folderPath(const QString& path);

private:
    Q_DISABLE_COPY(SourceWalk)
    class Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
