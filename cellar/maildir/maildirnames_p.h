#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

// How folder names, flags and message files are spelled on disk in a maildir store.
namespace Cellar::MaildirNames {

// The byte budget for a folder's on-disk name: a folder "X" also needs ".X.directory"
// beside it for its children, and that must fit a file name of 255 bytes.
constexpr int MaxEncodedName = 255 - 11;

// The on-disk spelling of a folder name. Reversible and always a plain, harmless file
// name: "/", "%", control characters, a leading "." (which also covers "." and "..")
// and the names "cur", "new" and "tmp" are written as %XX escapes of their UTF-8
// bytes; every other character, non-ASCII included, stands as it is. A name that
// would not fit MaxEncodedName is cut and marked "%~<hash>", and the full name is
// kept in the folder's LongNameFile.
// `variant` > 0 escapes that many leading characters too: another spelling of the
// same name, used when a file system that folds case or normalises Unicode already
// holds a different folder under the plain spelling.
QByteArray encodeFolderName(const QString& name, int variant = 0);
// Whether `encoded` is a cut long name, whose full name lies in LongNameFile.
bool isLongName(const QByteArray& encoded);
// Undoes the escapes; a "%" not followed by two hex digits stands for itself, so
// folders made by hand come out with their names as written.
QString decodeFolderName(const QByteArray& encoded);

// In a folder's directory: the full name of a folder whose on-disk name was cut.
inline const char LongNameFile[] = ".ferry-name";
// In a folder's directory: flags that have no maildir letter. One line per message,
//   <unique part of the file name> SP <flag> *(SP <flag>) LF
// with bytes below 0x21, 0x7F and "%" of a flag written as %XX. Lines are only ever
// appended; when a message has several lines, the last one counts.
inline const char FlagsFile[] = ".ferry-flags";

// The info suffix letters of a maildir file name ("S" read, "R" replied, "P" forwarded,
// "T" deleted, "F" flagged), in ASCII order as maildir wants, for the flags that have one.
QByteArray lettersFor(const QSet<QByteArray>& flags);
// The flags that `flags` holds without a maildir letter.
QSet<QByteArray> flagsWithoutLetter(const QSet<QByteArray>& flags);
// The flags of a message file name ("<unique>:2,<letters>"); nothing for other names.
QSet<QByteArray> flagsFromFileName(const QByteArray& fileName);
// The part of a message file name before the info suffix.
QByteArray uniquePart(const QByteArray& fileName);

QByteArray encodeFlagsLine(const QByteArray& unique, const QSet<QByteArray>& flags);
// Parses one line (without its LF); false for a line that holds nothing usable.
bool decodeFlagsLine(const QByteArray& line, QByteArray* unique, QSet<QByteArray>* flags);

} // namespace Cellar::MaildirNames
