// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

#include <QMap>

class QWidget;

namespace Ferry {

// Imports the local mail folders of Thunderbird and other Mozilla mail programs: a
// directory of mbox files, one per folder, where the subfolders of folder X live in a
// directory "X.sbd" beside the file X. The tree is recreated below
// defaultInstallFolder(); index and settings files (".msf", ".dat", ".json",
// ".html") are never read.
//
// Also the base of the Icedove and SeaMonkey filters, which differ only in their
// texts, settings folder and target folder: one row each of a variant table.
class FERRY_EXPORT FilterThunderbird : public Filter
{
public:
    FilterThunderbird();
    ~FilterThunderbird() override;

    // Asks for a directory, starting in settingsPath(). A profile directory (one with
    // "Mail" or "ImapMail") is imported by importProfile(), any other directory by
    // importMails().
    void import() override;
    // Imports the tree below `maildir` without asking.
    void importMails(const QString& maildir);
    // Imports every account of the profile directory `profile` without asking: its
    // local folders ("Mail/Local Folders") as importMails() does, every other account
    // below "Mail" (a POP account, another set of local folders) below
    // defaultInstallFolder() under the account's directory name, and the offline copies
    // of IMAP accounts ("ImapMail") likewise when includeImapCache() is set, else named
    // with their message counts in an info line. What is not imported is named.
    void importProfile(const QString& profile);

    // Whether importProfile() imports the offline copies of IMAP accounts; off by
    // default, since the server keeps that mail.
    bool includeImapCache() const;
    void setIncludeImapCache(bool include);

    // Prefix of every target folder path, "/" included: "Thunderbird-Import/".
    virtual QString defaultInstallFolder() const;
    // Where the directory dialog starts: defaultSettingsPath().
    virtual QString settingsPath();

    // The home directory followed by "/.thunderbird/".
    static QString defaultSettingsPath();
    // The translated program name when a profile below defaultSettingsPath() has a
    // "Mail" or "ImapMail" directory; otherwise an empty string.
    static QString isMailerFound();
    // The profiles listed in `settingsFolder`/profiles.ini, name to path as written
    // there (normally relative to the settings folder). Sets `defaultProfilePath` to
    // the default profile's path when there is one, leaves it alone otherwise.
    static QMap<QString, QString> listProfile(QString& defaultProfilePath, const QString& settingsFolder);
    // The path of the profile to import: the only one, the one the user picks in a
    // dialog over `parent` when there are several, or the default profile's when the
    // user cancels. Empty when there is no profile.
    static QString defaultProfile(const QString& settingsFolder, QWidget* parent);
    // The directory of the profile `name` in `settingsFolder`, for a host without
    // dialogs; with an empty name, the only profile. Empty, with the reason in
    // `*error`, when there is no such profile, or there are several and none is named
    // (the reason then lists them, the default marked).
    static QString profileDirectory(const QString& settingsFolder, const QString& name, QString* error);

protected:
    // The programs that keep their mail as Thunderbird does.
    enum class Variant {
        Thunderbird,
        Icedove,
        SeaMonkey,
    };
    explicit FilterThunderbird(Variant variant);
    // The settings folder of `variant` below the home directory.
    static QString settingsPathOf(Variant variant);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
