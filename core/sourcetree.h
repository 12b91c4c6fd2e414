#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QFile;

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

    bool isHidden() const { return nativeName.startsWith('.'); }
};

namespace SourceTree {

// The name for the user and for folder names; see SourceEntry::name.
QString displayName(const QByteArray& native);
QByteArray join(const QByteArray& dir, const QByteArray& name);

// The entries of `dir` ("." and ".." left out), sorted by their bytes; a symbolic link
// counts as what it leads to. False, with the reason, when the directory cannot be read.
bool list(const QByteArray& dir, QList<SourceEntry>* entries, QString* error);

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
