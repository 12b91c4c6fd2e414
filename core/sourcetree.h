// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QFile;
struct stat;

namespace Ferry {

class MessageDelivery;

// A directory of a source as the file system holds it: names are the bytes on disk,
// so a name that is not valid text (a Latin-1 name on a UTF-8 system) is listed and
// opened like any other, and hidden names are listed too; the filter decides.
struct SourceEntry {
    enum class Kind {
        File,
        Directory,
        Other, // a device, FIFO, socket, or a link that leads nowhere
    };
    QByteArray nativeName;
    QByteArray nativePath;
    // For the user and for folder names: the name as UTF-8 where it is valid, else
    // each byte as the Latin-1 character of that value, so it never comes out empty.
    QString name;
    Kind kind = Kind::Other;
    // A symbolic link: `kind` is then what it leads to, `linkTarget` what the link
    // says. `leadsOutside` is set when the listing was asked about a source
    // (SourceTree::list) and the link leads out of it, or nowhere that can be told.
    bool isLink = false;
    bool leadsOutside = false;
    QByteArray linkTarget;

    bool isHidden() const { return nativeName.startsWith('.'); }
};

namespace SourceTree {

// The name for the user and for folder names; see SourceEntry::name.
QString displayName(const QByteArray& native);
QByteArray join(const QByteArray& dir, const QByteArray& name);

// A file or directory as the file system knows it, whatever name it is reached by.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};
size_t qHash(const FileIdentity& id, size_t seed = 0);
// What `native` leads to (links followed). False when it does not exist.
bool identify(const QByteArray& native, FileIdentity* id);

// open(2) and stat(2) for a path of any length. A path too long for one system call
// (a tree deeper than the system's path limit) is opened a directory at a time, each
// by its descriptor (openat), so the depth of a source never decides what can be
// read. -1 or false with errno set, as the system calls give them.
int openPath(const QByteArray& native, int flags);
bool statPath(const QByteArray& native, struct stat* st, bool followLinks = true);

// The entries of `dir` ("." and ".." left out), sorted by their bytes; a symbolic link
// counts as what it leads to. With `source`, the directory the user chose, every link
// is told apart by whether what it leads to lies inside that directory
// (SourceEntry::leadsOutside). False, with the reason, when the directory cannot be read.
bool list(const QByteArray& dir, QList<SourceEntry>* entries, QString* error, const FileIdentity* source = nullptr);

// The folder name of each mailbox file named in `fileNames` (names only, no
// directories): its complete base name (all but the last dot-suffix), except where
// two of the files would share one, which then keep their whole names, so that two
// mailboxes never merge into one folder ("archive.2019", "archive.2020").
QStringList mailboxFolderNames(const QStringList& fileNames);

// The canonical path of `native` (links resolved); empty when it does not exist.
QByteArray canonicalPath(const QByteArray& native);

// Opens a mailbox of the source for reading into `file`. A regular file opens at once;
// a FIFO, a pipe or a terminal is waited on until it has data or its writer is gone,
// while `delivery` is asked whether to stop (false then, with an empty reason).
// False, with the reason, when it cannot be opened or is a directory.
bool openMailbox(const QByteArray& native, QFile& file, MessageDelivery& delivery, QString* error);

} // namespace SourceTree

} // namespace Ferry
