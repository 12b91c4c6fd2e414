// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

#include <QString>

namespace Ferry {

// Imports the local MH mail folders of Sylpheed: a tree of directories with one file
// per message, named by its number, and a mark file per folder holding the messages'
// new, unread, replied, forwarded and deleted states. Every directory below the chosen
// one is a folder, recreated below defaultInstallFolder(); message files are handed
// over where they lie.
//
// Also the base of the Claws Mail filter, which differs only in the program's file
// names, its folder and its target folder.
class FERRY_EXPORT FilterSylpheed : public Filter
{
public:
    FilterSylpheed();
    ~FilterSylpheed() override;

    // Asks for the mail directory, starting in localMailDirPath() (or the home
    // directory), and imports it; a cancelled dialog ends the run without a word.
    void import() override;
    // Imports the folders below `maildir` (files lying directly in it are not messages
    // of any folder). An empty `maildir` raises the "No directory selected." alert.
    virtual void importMails(const QString& maildir);

    // The program's mail directory as its folder list names it; empty when unknown.
    virtual QString localMailDirPath();
    // True for the program's own files in a mail folder, which are not messages.
    virtual bool excludeFile(const QString& file);
    // Prefix of every target folder path, "/" included: "Sylpheed-Import/".
    virtual QString defaultInstallFolder() const;
    // The name of the mark file in each folder.
    virtual QString markFile() const;

    // The translated program name when defaultSettingsPath() is a directory.
    static QString isMailerFound();
    // The home directory followed by "/.sylpheed-2.0/".
    static QString defaultSettingsPath();

protected:
    // The "path" attribute of the local MH mailbox in the folder list `file`. Null when
    // the file is missing, cannot be read or parsed, or names no such mailbox; `found`
    // tells an attribute that is missing (empty) from no mailbox at all.
    static QString folderListMailboxPath(const QString& file, bool* found = nullptr);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
