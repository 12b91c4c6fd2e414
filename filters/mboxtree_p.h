// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace Ferry {

class Filter;

// The folder tree of the Mozilla mail programs and of those that took over their
// layout: one mbox file per folder, the subfolders of folder X in a directory "X.sbd"
// beside the file X, index and summary files beside the mailboxes.
//
// run() imports the tree below `maildir`, which becomes the filter's mailDir() (an
// empty one is alerted as no directory selected): the top-level directories are
// walked (files of a directory before its subdirectories, depth first), then the
// top-level mailbox files; every target folder lies below `installFolder` ("X-Import/",
// "/" included) and has every ".sbd" taken out. The separator lines belong to no
// message. Links that lead back into the tree, and second
// ways to a folder or a mailbox already imported, are followed once.
//
// The overall progress is the share of the bytes of every mailbox the run reads, which
// the run adds up before it begins; it reaches 100 only when the run has ended.
class MboxTreeImport
{
public:
    // `filter`'s relay and importer are used; `isSkippedFile` tells the index and
    // settings files of the program, which are never read.
    MboxTreeImport(Filter* filter, const QString& installFolder, std::function<bool(const QString&)> isSkippedFile);
    ~MboxTreeImport();

    // From "No files found for import." for the home directory to the final 100s.
    void run(const QString& maildir);

    // The profile directory of a Mozilla mail program: the directory of every account
    // below its "Mail" (the local folders, POP accounts, more local folder sets), the
    // local folders first, the others by name. The local folders ("Local Folders") go
    // below `installFolder` as run() puts them, every other account below
    // `installFolder` + the account's directory name + "/". The offline copies of IMAP
    // accounts ("ImapMail") are a cache of mail the server keeps: imported as accounts
    // too with `includeImapCache`, otherwise named with their message counts in one
    // info line. Every other folder of the profile's mail that is not imported is
    // named, with the reason. A profile whose mail is its local folders alone is
    // imported by run() on them.
    void runProfile(const QString& profile, bool includeImapCache);

    // Whether `dir` is the profile directory of a Mozilla mail program: it has a
    // "Mail" or "ImapMail" directory.
    static bool isProfile(const QString& dir);

private:
    class Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
