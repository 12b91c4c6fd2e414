// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "maildirformat.h"
#include "messagestatus.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace Ferry {

class Filter;
class FilterInfo;

// What the maildir filters share: the state in a maildir file name, how a folder's
// directory names become folder names, and the walk over a tree of maildir folders.
namespace MaildirTree {

// The state that a maildir file name "<unique>:2,<letters>" carries, read by the store's
// letter table (maildirformat.h): S read, R replied, P forwarded (passed), T deleted
// (trashed), F the keyword "\Flagged", D the keyword "\Draft", a lower-case letter
// that `keywords` (the folder's keywords file) names that keyword ("$Forwarded" the
// forwarded state), any other letter the keyword "$Maildir-<letter>" (a client's own
// keyword letter), so that no letter a name carries is lost. A name without ":2," has
// no state.
MessageStatus statusFromFileName(const QByteArray& fileName,
                                 const Cellar::MaildirFormat::KeywordLetters& keywords = {});

// Our own store's spelling of folders (see maildirformat.h): the folder name of a
// directory name spelt by the store, with the escapes undone, or the full name from
// `longName` (the contents of the store's long-name file) for a cut name. A name that
// does not decode to a usable folder name (not UTF-8, empty, holding "/") is kept as
// it stands, so nothing is ever lost or moved to another level.
QString storeFolderName(const QByteArray& nativeName, const QByteArray& longName);
// The keywords per message (unique part of the file name) that a store's flags file
// holds; a later line for a message replaces an earlier one. A last line that a failed
// write left without its end is skipped and named in an info line of `info`, with
// `shownPath` for the file.
QHash<QByteArray, QSet<QByteArray>> parseStoreFlags(const QByteArray& contents, const QString& shownPath,
                                                    FilterInfo* info);

// How a filter turns the directory names of a folder, from the chosen directory down,
// into the folder's path below its top-level folder.
enum class Naming {
    // ".X.directory" holds the subfolders of X; any other leading "." is dropped. But
    // where the chosen directory is itself a maildir, a maildir ".a.b" beside its cur/
    // is named as DottedLevels names it (the maildir++ layout of IMAP servers).
    DirectoryContainers,
    // maildir++: a leading "." is dropped, a second one stands for "Inbox/", and
    // every "." inside a name separates two levels (".Work.Projects").
    DottedLevels,
};

// The folder names that one directory name `part` stands for, in order (none for a
// name that is nothing but dots). With `storeSpelling`, the name is read as our store
// spells it (storeFolderName, `longName` being the folder's ".ferry-name" contents).
QStringList partNames(const QByteArray& part, Naming naming, bool storeSpelling,
                      const QByteArray& longName = QByteArray());
// For DirectoryContainers: the folder X whose subfolders the container ".X.directory"
// holds, as a directory name; empty for any other name.
QByteArray containerOf(const QByteArray& part);

// The walk of a tree of maildir folders below a chosen directory, shared by the
// maildir, Evolution 3.x and Balsa filters.
//
// A directory holding "cur" or "new" is a maildir: its messages are the files of its
// cur/ and new/ (a message in new/ has just not been seen by a mail program yet, so it
// belongs to the same folder), and the other files beside them are the mail program's
// own (indexes, caches, markers) and are not messages. tmp/ holds deliveries still
// being written and is never read. A directory without cur/ or new/ holds its
// messages as plain files, one message each, as MH folders do; the chosen directory
// itself is a container whose own files are not read (but its cur/ and new/ are, and
// go to the top-level folder). Hidden files are never messages.
//
// Every directory is visited once: a symbolic link back into the walk, or a second
// way to a directory already walked, is named in an info line and not followed.
// Nothing in the tree is ever changed.
struct WalkOptions {
    QString topFolder;
    Naming naming = Naming::DirectoryContainers;
    // Message files with these endings are a mail program's own files.
    QStringList skippedEndings;
    // Read our own store's folder spelling and flags file where the tree is one. A
    // directory counts as written by our store when it holds one of the store's marker
    // files (its lock files, a long-name or a flags file), and so does everything
    // below it. Only there are the escapes
    // undone: in any other tree a name stands as written, so a foreign folder named
    // "100%25" stays "100%25" and is never taken for the store's spelling of "100%".
    bool storeSpelling = false;
    // A plain file that reads as an mbox file is split into its messages, in a folder
    // of its own named after the file, also in the chosen directory itself.
    bool splitMailboxes = false;
    // The text of the "Import folder %1..." line for a folder path.
    std::function<QString(const QString& folderPath)> shownFolder;
};

// One run of a maildir filter over the tree below `maildir`: sets the filter's mail
// directory, walks the tree (refusing the home directory itself, which is no mail
// folder), and writes the summary lines. An empty `maildir` is alerted.
void importMails(Filter* filter, const QString& maildir, const WalkOptions& options);

} // namespace MaildirTree
} // namespace Ferry
