// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Parses untrusted input: a personal folders file (.pst, .ost) of Outlook, read
// through libpff.

#include "outlookitem_p.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace Ferry {

namespace PstDetail {
struct Handle;
}

// A folder of the file: its name, its subfolders and the items in it.
class PstFolder
{
public:
    ~PstFolder();

    QString name() const;
    // -1, with the reason, when the count itself cannot be read.
    int subfolderCount(QString* error) const;
    // Null, with libpff's reason, when the folder cannot be read.
    std::unique_ptr<PstFolder> subfolder(int index, QString* error) const;
    int itemCount(QString* error) const;
    std::unique_ptr<Outlook::Item> item(int index, QString* error) const;
    // How many items the folder's own record says it holds; none when it does not say.
    // More than itemCount() finds means that the file is damaged where the folder's
    // items are listed.
    std::optional<int> recordedItemCount() const;

private:
    friend class PstFile;
    explicit PstFolder(std::shared_ptr<PstDetail::Handle> item);
    std::shared_ptr<PstDetail::Handle> d;
};

// One open file. Everything read from it must be let go before the file.
class PstFile
{
public:
    PstFile();
    ~PstFile();

    // False, with libpff's reason, when the file cannot be opened as a personal folders
    // file at all. A password set on the file keeps no one out: it guards only
    // Outlook's own opening of it.
    bool open(const QByteArray& nativePath, QString* error);

    // The folder tree the user sees in Outlook (below the store's hidden folders of
    // searches and views); the file's root folder when the file does not say which.
    std::unique_ptr<PstFolder> mailFolders(QString* error) const;

private:
    PstFile(const PstFile&) = delete;
    PstFile& operator=(const PstFile&) = delete;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Ferry
