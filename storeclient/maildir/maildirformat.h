// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The on-disk format of the maildir store, in one place: the letters of a message file
// name, the spelling of folder names, and the marker files. The store writes by it, and
// so does everything that reads a store back: the store itself, and the maildir and
// archive imports when the tree they are given is one the store wrote.
//
// For the libraries only: not an installed header.
namespace Cellar::MaildirFormat {

// ---- Message file names: "<unique>:2,<letters>"

inline constexpr char InfoSeparator[] = ":2,";

// One letter of the maildir convention and the store's flag for it (messageflags.h).
struct Letter {
    char letter;
    QByteArray flag;
};
// Every letter of the convention, in ASCII order (the order a name carries them in):
//   D draft, F flagged, P passed (forwarded), R replied, S seen, T trashed (deleted).
const QList<Letter>& letters();

// ---- Keyword letters
//
// The lower-case letters "a" to "z" of a name stand for keywords, which the folder's
// KeywordsFile names: one line "<n> <keyword>" for each letter in use, n from 0 ("a")
// to 25 ("z"). IMAP servers that keep maildir folders read and write it so, and so
// does the store, so that a server serving the store shows each message's keywords
// (the store's own record of them stays its FlagsFile).
// A table of keywords by letter: entry n names the keyword of letter 'a' + n, empty
// where the letter is free; at most 26 entries.
using KeywordLetters = QList<QByteArray>;
inline constexpr char KeywordsFile[] = "dovecot-keywords";
inline constexpr int MaxKeywordLetters = 26;
// The table a keywords file's contents give; lines that name no letter are left out.
KeywordLetters parseKeywordsFile(const QByteArray& contents);
QByteArray encodeKeywordsFile(const KeywordLetters& keywords);
// Whether a letter may stand for `flag`: a keyword that an IMAP server can show as it
// is (an atom of printable ASCII), neither a system flag ("\Seen") nor one of the
// flags the store derives from a message's content (messageflags.h).
bool isLetterKeyword(const QByteArray& flag);

// The letters for the flags that have one, in ASCII order: the letters of the table
// above, then those that `keywords` gives.
QByteArray lettersFor(const QSet<QByteArray>& flags, const KeywordLetters& keywords = KeywordLetters());
// The flags that `flags` holds without a letter of the table above: the store keeps
// them in the folder's FlagsFile, keywords included, also where a keyword letter
// stands for one as well.
QSet<QByteArray> flagsWithoutLetter(const QSet<QByteArray>& flags);
// The flags of a message file name. Each letter of the table gives its flag, and a
// lower-case letter that `keywords` names that keyword; any other ASCII letter gives
// the keyword "$Maildir-<letter>" (a mail program's own keyword letter), so that no
// letter a name carries is lost; anything else after the separator (a "," some
// programs add) carries nothing. A name whose info is not ":2," (none, or the
// experimental ":1,") has no flags.
QSet<QByteArray> flagsFromFileName(const QByteArray& fileName, const KeywordLetters& keywords = KeywordLetters());
// The part of a message file name before its info, which names the message in the
// folder's flags file.
QByteArray uniquePart(const QByteArray& fileName);

// ---- Folder names

// The directories of every maildir folder: messages being written, new ones, and the
// ones a mail program has seen. A folder name spelt like one of them is escaped.
inline constexpr const char* MessageDirectories[] = {"cur", "new", "tmp"};
bool isMessageDirectory(QByteArrayView name);

// The byte budget for a folder's on-disk name: a folder "X" also needs ".X.directory"
// beside it for its children, and that must fit a file name of 255 bytes.
inline constexpr int MaxEncodedName = 255 - 11;

// The children of a folder spelt X live in ".X.directory" beside it (the root's own
// children live in the root).
inline constexpr char ContainerPrefix[] = ".";
inline constexpr char ContainerSuffix[] = ".directory";
QByteArray containerName(const QByteArray& encodedName);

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
// The folder name an on-disk name spells: for a cut name the full name in `longName`
// (the LongNameFile's contents) when that is given and is text, otherwise the escapes
// undone (a "%" not followed by two hex digits stands for itself, so folders made by
// hand come out with their names as written). Nothing when the result is empty or
// not UTF-8 text.
std::optional<QString> decodeFolderName(const QByteArray& encoded, const QByteArray& longName = QByteArray());

// ---- Layouts: where the maildir of a folder lies

// The three ways the store can lay out its folder tree. The store keeps the one it was
// made with in its LayoutFile, and every folder of it is found and made by that one.
enum class Layout {
    // The store's own: folder A of the root is <root>/A, the children of a folder X
    // live in ".X.directory" beside it, names spelt by encodeFolderName.
    Skiff,
    // The layout of the IMAP servers' maildirs (Dovecot's and Courier's default): the
    // root is the INBOX, folder B inside A is the maildir <root>/.A.B, each name in
    // modified UTF-7 with "." (the separator), "/" and "\" written as \XX escapes.
    MaildirPlusPlus,
    // Folders nested as directories: B inside A is <root>/A/B, each a maildir beside the
    // cur/, new/ and tmp/ of its parent (Dovecot's LAYOUT=fs, mutt, notmuch). Names in
    // UTF-8; "/", "\", control characters, a leading "." and the names cur, new and
    // tmp are written with \XX escapes.
    Fs,
};

// "skiff", "maildir++", "fs".
QByteArray layoutName(Layout layout);
std::optional<Layout> layoutNamed(QByteArrayView name);
QList<Layout> layouts();

// In the root: the name of the layout, one line. A store without it is one of before
// the layouts were kept, unless its folders tell otherwise (see layoutOfTree).
inline constexpr char LayoutFile[] = ".ferry-layout";
QByteArray layoutFileContents(Layout layout);
// The layout a LayoutFile names; nothing for one this format does not know.
std::optional<Layout> parseLayoutFile(const QByteArray& contents);
// The layout a store without a LayoutFile is in, judged by the directories of its root
// (`rootEntries`, dot-names included) and whether each holds a cur/ (`isMaildir`):
// ".X.directory" containers say Skiff, ".X" maildirs say MaildirPlusPlus; nothing when
// neither is there (an empty root, or plain folders, which either of the others has).
std::optional<Layout> layoutOfTree(const QList<QByteArray>& rootEntries,
                                   const std::function<bool(const QByteArray&)>& isMaildir);

// A MaildirPlusPlus folder's maildir holds this empty file, by which the servers'
// delivery agents know a folder from the INBOX.
inline constexpr char MaildirFolderFile[] = "maildirfolder";

// A store's folder tree by one layout, on native paths below `root` (which has no
// trailing "/"). A folder is named by its maildir directory; the root's is `root`.
class FolderLayout
{
public:
    FolderLayout(Layout layout, const QByteArray& root);

    Layout layout() const { return mLayout; }
    // The directory that holds the entries of the children of the folder at `dir`.
    QByteArray containerOf(const QByteArray& dir) const;
    // Whether that directory is made by the first child (a Skiff ".X.directory").
    bool containerIsMadeForChildren(const QByteArray& dir) const;
    // Whether the container's entries include dot-names (MaildirPlusPlus).
    bool listsHiddenEntries() const { return mLayout == Layout::MaildirPlusPlus; }
    // The entry, in containerOf(dir), of the child `name` of the folder at `dir`, in
    // its `variant` spelling (see encodeFolderName). Empty when the layout cannot hold
    // the name (too long for a file name).
    QByteArray childEntry(const QByteArray& dir, const QString& name, int variant = 0) const;
    // The spelt name of the child that `entry` of containerOf(dir) is, or nothing when
    // it is no child of that folder (a message directory, a grandchild, a dot-name).
    std::optional<QByteArray> childPart(const QByteArray& dir, const QByteArray& entry) const;
    // The name a spelt name stands for; `longName` is the folder's LongNameFile, for
    // Skiff (see decodeFolderName). Nothing when it spells no name.
    std::optional<QString> decodeName(const QByteArray& part, const QByteArray& longName = QByteArray()) const;
    // Whether decodeName needs the LongNameFile of the folder.
    bool needsLongName(const QByteArray& part) const;
    // Whether a spelt name holds escapes that the servers read only with their list
    // escape plugin (a "." in a MaildirPlusPlus name, say).
    bool hasServerEscapes(const QByteArray& part) const;

private:
    Layout mLayout;
    QByteArray mRoot;
};

// ---- Modified UTF-7 (the IMAP mailbox name encoding)

// Printable ASCII stands for itself, "&" is "&-", and every other run of characters is
// "&" + the modified base64 of its UTF-16 + "-".
QByteArray encodeModifiedUtf7(const QString& text);
// Nothing for bytes that are no modified UTF-7 (a bad base64 run, an unterminated
// "&", a run that spells printable ASCII, bytes outside printable ASCII).
std::optional<QString> decodeModifiedUtf7(QByteArrayView bytes);

// ---- Marker files

// In a folder's directory: the full name of a folder whose on-disk name was cut.
inline constexpr char LongNameFile[] = ".ferry-name";
// In a folder's directory: flags that have no maildir letter. One line per message,
//   <unique part of the file name> SP <flag> *(SP <flag>) LF
// with bytes below 0x21, 0x7F and "%" of a flag written as %XX. Lines are only ever
// appended, whole (a line that a full disk cut short is taken back); when a message
// has several lines, the last one counts.
inline constexpr char FlagsFile[] = ".ferry-flags";
// In the root beside cur/: the lock an import holds on the store while it runs.
inline constexpr char RootLockFile[] = ".ferry-lock";
// In the root beside cur/: the journals of runs not yet finished, one file each (see
// the store importer's run journal), so that an interrupted run can be resumed.
inline constexpr char RunStateDirectory[] = ".ferry-runs";
// In the root's tmp/: the scratch directories of runs ("ferry-run.XXXXXX"), each
// locked by its run while it lasts, and the lock file that keeps one run from
// removing what another is making.
inline constexpr char ScratchPrefix[] = "ferry-run.";
inline constexpr char ScratchLockFile[] = "ferry-run.lock";

// The files by which a directory is known as one the store wrote: `name` in the
// directory itself, or in its `subdirectory` when that is given.
struct Marker {
    const char* subdirectory;
    const char* name;
};
inline constexpr Marker StoreMarkers[] = {
    {nullptr, LongNameFile},
    {nullptr, FlagsFile},
    {nullptr, RootLockFile},
    {nullptr, RunStateDirectory},
    {"tmp", ScratchLockFile},
};

// ---- The flags file

// One whole line, its LF included.
QByteArray encodeFlagsLine(const QByteArray& unique, const QSet<QByteArray>& flags);
// Parses one line (without its LF); false for a line that holds nothing usable.
bool decodeFlagsLine(const QByteArray& line, QByteArray* unique, QSet<QByteArray>* flags);

struct FlagsFileContents {
    // The flags per message (unique part of the file name).
    QHash<QByteArray, QSet<QByteArray>> flags;
    // A last line without its LF: an append cut short (a full disk, a crash) whose
    // message was never stored. It is left out; empty when there was none.
    QByteArray tornLine;
};
// Every line of a flags file's contents; a later line for a message replaces an
// earlier one.
FlagsFileContents parseFlagsFile(const QByteArray& contents);

} // namespace Cellar::MaildirFormat
