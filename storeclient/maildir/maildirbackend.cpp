// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "maildirbackend.h"

#include "maildirformat.h"
#include "maildirio_p.h"
#include "posix_p.h"
#include "sha256_p.h"
#include "tarnmimemessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstdlib>
#include <unistd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tarni18n.h>

namespace Cellar {

using namespace MaildirIo;
using namespace MaildirFormat;

namespace {

// More than any real header block; a file without a blank line is not read further.
constexpr qsizetype MaxHeaderBytes = 1024 * 1024;
// Spellings tried for one name before creation gives up (see encodeFolderName).
constexpr int MaxNameVariants = 8;

// Tries for a free message name before a link gives up.
constexpr int MaxLinkAttempts = 3;

// Keeps mail folders as maildir directories and gives folders and messages ids that hold only
// within this object. open() or openReadOnly() settles the layout and registers the root; other
// folders become known through listChildren() or createChild(), and a collection that is not
// registered is refused. storeItem() makes a message visible by a link or a rename into cur/,
// after the flags that need the flags file are recorded. Changed paths are gathered in the private
// state until sync() makes them durable, which the destructor does when changes are still waiting.
struct Folder {
    QByteArray dir; // native path of the folder's maildir
    Collection collection;
    bool isRoot = false;
    // The keywords file's letters, once read for a message stored here.
    KeywordLetters keywords;
    // Set once the table is known; assignLetters() then works from memory and does not read the
    // file again.
    bool keywordsRead = false;
};

// Dates a file being stored by the message's arrival, to the second: atime and mtime,
// as a mail delivery agent would. Nothing when the item carries no date.
bool setFileTime(int fd, const QByteArray& path, const Item& item, int* err)
{
    const QDateTime received = item.received();
    if (!received.isValid()) {
        return true;
    }
    struct timespec times[2];
    times[0].tv_sec = time_t(received.toSecsSinceEpoch());
    times[0].tv_nsec = 0;
    times[1] = times[0];
    // With a descriptor the file needs no name. Callers pass -1 and a path for a file they reach
    // by its name.
    const int rc = fd >= 0 ? ::futimens(fd, times) : ::utimensat(AT_FDCWD, path.constData(), times, 0);
    if (rc != 0) {
        *err = errno;
        return false;
    }
    return true;
}

} // namespace

// The state and helpers behind the backend. `folders` and `idByDir` are two views of one registry
// and must change together; `tree` maps folder names to directories. The unsynced sets and `dirty`
// gather the work for sync().
class MaildirBackend::Private
{
public:
    QString rootPath;
    QByteArray root;
    bool opened = false;
    std::optional<Layout> wanted;
    FolderLayout tree{Layout::Skiff, QByteArray()};
    // Set once a folder part with server escapes was listed or created, and not reset afterwards.
    bool serverEscapes = false;
    QHash<Collection::Id, Folder> folders;
    QHash<QByteArray, Collection::Id> idByDir;
    Collection::Id nextCollectionId = 1;
    Item::Id nextItemId = 1;
    UniqueNames uniqueNames;

    QSet<QByteArray> unsyncedDirs;
    QList<QByteArray> unsyncedFiles; // kept only where the file system cannot be synced whole
    QSet<QByteArray> unsyncedFileSet; // the same, to keep each file once
    std::unique_ptr<Ferry::Platform::Writeback> writeback; // while a run goes on
    bool dirty = false;

    QByteArray scratch; // resolved path; empty until asked for
    dev_t scratchDevice = 0;
    int scratchLock = -1; // held open and locked while the directory is in use

    void removeStaleScratch(const QByteArray& base) const;
    bool linkFromScratch(const Item& item, const QByteArray& dir, const QByteArray& info,
                         const std::function<bool(const QByteArray&)>& beforeLink, QByteArray* unique,
                         QByteArray* curPath, bool* refused);

    const Folder* folder(const Collection& c) const
    {
        // The pointer leads into the hash and holds only until another folder is registered, which
        // may move the entries.
        const auto it = folders.constFind(c.id());
        return it == folders.constEnd() ? nullptr : &*it;
    }

    Collection registerFolder(const QByteArray& dir, const QString& name, const Collection& parent)
    {
        // A directory already known keeps its id, so listing a folder twice does not make the
        // callers' collections stale.
        const auto known = idByDir.constFind(dir);
        if (known != idByDir.constEnd()) {
            return folders.value(*known).collection;
        }
        Collection c(nextCollectionId++);
        c.setName(name);
        c.setParentCollection(parent);
        folders.insert(c.id(), Folder{dir, c, false});
        idByDir.insert(dir, c.id());
        return c;
    }

    // A name that is no text of the layout (a folder made by hand) stands as well as
    // it can.
    QString nameOf(const QByteArray& dir, const QByteArray& part) const
    {
        QByteArray full;
        if (tree.needsLongName(part)) {
            int err = 0;
            readFile(dir + '/' + LongNameFile, &full, &err);
        }
        // The outcome of the read is not looked at, since a folder must get some name even without
        // its long-name file. What cannot be decoded is shown as its raw bytes read as UTF-8.
        return tree.decodeName(part, full).value_or(QString::fromUtf8(part));
    }

    // The layout the store at `root` is in, or the reason it cannot be opened as asked.
    // With `write`, a store that has not noted its layout notes it.
    bool settleLayout(bool write, QString* why);

    void touched(const QByteArray& dir)
    {
        // On Linux sync() finds the file systems to flush by these directories alone, so a new
        // file needs its directory noted here as well as its path in written().
        unsyncedDirs.insert(dir);
        dirty = true;
    }

    // A file of the store was written (or appended to): to be made durable by sync(),
    // and meanwhile written back by the run's write-back.
    void written(const QByteArray& path)
    {
        if (writeback) {
            writeback->add(path);
        }
        // A folder's flags file is appended to once per message that needs it.
        if (!syncsWholeFileSystem() && !unsyncedFileSet.contains(path)) {
            unsyncedFileSet.insert(path);
            unsyncedFiles.append(path);
        }
    }

    // Records the flags that no maildir letter carries before the message they belong
    // to becomes visible, so that no stored message ever lacks them.
    bool appendFlags(const QByteArray& dir, const QByteArray& unique, const QSet<QByteArray>& extra, QString* error)
    {
        const QByteArray path = dir + '/' + FlagsFile;
        int err = 0;
        // The line is keyed by the unique part of the file name, by which visitItems() looks it up
        // again, so it still fits when the message is renamed for new flags.
        if (!appendLine(path, encodeFlagsLine(unique, extra), &err)) {
            return fail(error, systemError("write", path, err));
        }
        written(path);
        return true;
    }

    static bool syncsWholeFileSystem()
    {
#ifdef __linux__
        // syncfs covers a whole file system, so file paths need not be remembered and the lists do
        // not grow with the number of messages.
        return true;
#else
        return false;
#endif
    }

    // The store's root at `root` (native), `absolute` as text, as the one folder known.
    void registerRoot(const QByteArray& rootPath, const QString& absolute)
    {
        root = rootPath;
        // Collections handed out earlier are forgotten. The id counter runs on, so an old id
        // cannot be mistaken for a new folder.
        folders.clear();
        idByDir.clear();
        Collection rootCollection(nextCollectionId++);
        // The root "/" has no file name, so its whole path becomes the name.
        rootCollection.setName(QFileInfo(absolute).fileName().isEmpty() ? absolute : QFileInfo(absolute).fileName());
        folders.insert(rootCollection.id(), Folder{rootPath, rootCollection, true});
        idByDir.insert(rootPath, rootCollection.id());
    }

    // `parent` by value: registering a child may grow the table it came from.
    bool listChildren(Folder parent, QList<Collection>* children, QString* error) const;

    // The keyword letters of the folder `dir` by its keywords file (none when there is
    // none); false when it is there but cannot be read.
    static bool readKeywords(const QByteArray& dir, KeywordLetters* keywords, QString* error)
    {
        const QByteArray path = dir + '/' + KeywordsFile;
        QByteArray contents;
        int err = 0;
        if (!readFile(path, &contents, &err)) {
            keywords->clear();
            // A folder without the file simply has no keyword letters, which counts as success;
            // any other read error is reported.
            return err == ENOENT || fail(error, systemError("open", path, err));
        }
        *keywords = parseKeywordsFile(contents);
        return true;
    }

    // Gives every keyword of `flags` that a letter may stand for and that has none in
    // `folder` yet a free letter, writing the folder's keywords file anew (whole, by a
    // rename) before any message names the letter. Once the 26 letters are taken,
    // further keywords are in the flags file alone (where every keyword is kept).
    bool assignLetters(Folder& folder, const QSet<QByteArray>& flags, QString* error)
    {
        if (!folder.keywordsRead) {
            if (!readKeywords(folder.dir, &folder.keywords, error)) {
                return false;
            }
            folder.keywordsRead = true;
        }
        // Works on a copy: `folder.keywords` changes only after the rename, so after a failed
        // write the memory still agrees with the file.
        KeywordLetters table = folder.keywords;
        QList<QByteArray> wanted;
        for (const QByteArray& flag : flags) {
            if (isLetterKeyword(flag) && !table.contains(flag)) {
                wanted.append(flag);
            }
        }
        if (wanted.isEmpty()) {
            return true;
        }
        // A set has no fixed order; sorting makes the same new keywords get their letters in the
        // same order.
        std::sort(wanted.begin(), wanted.end());
        bool added = false;
        for (const QByteArray& keyword : std::as_const(wanted)) {
            // An empty entry is an unused slot and is filled first; otherwise the table grows.
            // With the entries x, empty, z and the new keywords p and q, p takes slot 1 and q is
            // appended as slot 3. Entries in use keep their place, because the names of stored
            // messages depend on it.
            qsizetype slot = table.indexOf(QByteArray());
            if (slot < 0 && table.size() < MaxKeywordLetters) {
                slot = table.size();
                table.append(QByteArray());
            }
            if (slot < 0) {
                break;
            }
            table[slot] = keyword;
            added = true;
        }
        if (!added) {
            return true;
        }
        const QByteArray contents = encodeKeywordsFile(table);
        const QByteArray path = folder.dir + '/' + KeywordsFile;
        // Written under a unique name in the folder's own tmp/ and then renamed over the old file,
        // so a reader sees either the old table or the new one, not a part of it.
        const QByteArray scratchPath = folder.dir + "/tmp/" + uniqueNames.next() + ".keywords";
        int err = 0;
        if (!writeNewFile(scratchPath, contents.constData(), contents.size(), &err)) {
            return fail(error, systemError("write", scratchPath, err));
        }
        if (::rename(scratchPath.constData(), path.constData()) != 0) {
            err = errno;
            ::unlink(scratchPath.constData());
            return fail(error, systemError("rename", path, err));
        }
        written(path);
        touched(folder.dir);
        folder.keywords = table;
        return true;
    }
};

bool MaildirBackend::Private::listChildren(Folder parent, QList<Collection>* children, QString* error) const
{
    children->clear();
    const QByteArray base = tree.containerOf(parent.dir);
    QList<QByteArray> entries;
    int err = 0;
    if (!listDirectory(base, true, &entries, &err, tree.listsHiddenEntries())) {
        return err == ENOENT || fail(error, systemError("opendir", base, err));
    }
    auto* self = const_cast<Private*>(this); // registering ids is bookkeeping, not a change of the store
    for (const QByteArray& entry : std::as_const(entries)) {
        const std::optional<QByteArray> part = tree.childPart(parent.dir, entry);
        if (!part) {
            continue;
        }
        self->serverEscapes = serverEscapes || tree.hasServerEscapes(*part);
        const QByteArray dir = base + '/' + entry;
        children->append(self->registerFolder(dir, nameOf(dir, *part), parent.collection));
    }
    return true;
}

void MaildirBackend::Private::removeStaleScratch(const QByteArray& base) const
{
    QList<QByteArray> names;
    int err = 0;
    if (!listDirectory(base, true, &names, &err)) {
        return;
    }
    for (const QByteArray& name : std::as_const(names)) {
        // The lock file must stay, since the caller holds its lock through it.
        if (!name.startsWith(ScratchPrefix) || name == ScratchLockFile) {
            continue;
        }
        const QByteArray path = base + '/' + name;
        // O_DIRECTORY and O_NOFOLLOW keep a plain file or a symbolic link of such a name from
        // being taken for a scratch directory.
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Locked by a run that still goes on: not ours to remove.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Getting the lock at once means its holder has ended, as the system drops a flock
            // when its last descriptor is closed.
            QDir(QFile::decodeName(path)).removeRecursively();
        }
        ::close(fd);
    }
}

// Stores a message without copying it, by linking the caller's scratch file into cur/. False with
// `refused` unset means that the file does not qualify or could not be linked, and storeItem()
// copies instead. False with `refused` set means that `beforeLink` failed and left the error, so
// no other way is tried.
bool MaildirBackend::Private::linkFromScratch(const Item& item, const QByteArray& dir, const QByteArray& info,
                                              const std::function<bool(const QByteArray&)>& beforeLink,
                                              QByteArray* unique, QByteArray* curPath, bool* refused)
{
    const TarnMime::Message& payload = *item.payload();
    if (scratch.isEmpty() || !item.isSourceScratch()) {
        return false;
    }
    // Only a file of our own scratch directory, on the store's file system, of exactly
    // the payload's size, with no name that anyone could change it by later: an
    // unnamed file, or one the importer named in the scratch directory. Never a file
    // of the source.
    const int fd = payload.contentDescriptor();
    // Filled only when `open` is true, and the tests below look at it only then.
    struct stat st;
    // One the caller made without a name needs no look: it can be nothing else.
    const bool told = item.isSourceUnnamed() && fd >= 0;
    const bool open = !told && fd >= 0 && ::fstat(fd, &st) == 0;
    QByteArray from;
    // A link count of 0 means that the open file has no name. A file the caller declared unnamed
    // skips the device and size tests.
    const bool unnamed = told
        || (open && S_ISREG(st.st_mode) && st.st_nlink == 0 && st.st_dev == scratchDevice
            && st.st_size == payload.contentSize());
    if (!unnamed) {
        const QByteArray path = QFile::encodeName(item.sourceFile());
        struct stat named;
        // The last slash must come right after the scratch path, so the file lies directly in that
        // directory: for "/m/tmp/s", 8 characters long, "/m/tmp/s/7" has it at index 8, but
        // "/m/tmp/s/a/7" at 10. A link count of 1 rules out a second name, and the inode must be
        // that of the payload's open file, if there is one.
        if (path.lastIndexOf('/') != scratch.size() || !path.startsWith(scratch)
            || ::lstat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_nlink != 1
            || named.st_dev != scratchDevice || named.st_size != payload.contentSize()
            || (open && named.st_ino != st.st_ino)) {
            return false;
        }
        from = path;
    }
    int timeErr = 0;
    // Done before the link, so the message appears in cur/ with its date. A date that cannot be
    // set is only warned about and does not stop the storing.
    if (!setFileTime(unnamed ? fd : -1, from, item, &timeErr)) {
        qWarning().noquote() << systemError("futimens", unnamed ? QByteArray("(scratch file)") : from, timeErr);
    }
    // Each try takes a new unique name, which helps only against a name already taken. Any other
    // error, such as a link across file systems, ends the loop, and the caller copies.
    for (int attempt = 0; attempt < MaxLinkAttempts; ++attempt) {
        *unique = uniqueNames.next();
        *curPath = dir + "/cur/" + *unique + info;
        if (!beforeLink(*unique)) {
            *refused = true;
            return false;
        }
        // A link is complete at once and never replaces a message already there.
        int err = 0;
        if (unnamed ? Ferry::Platform::linkOpenFile(fd, *curPath, &err) : ::link(from.constData(), curPath->constData()) == 0) {
            return true;
        }
        if ((unnamed ? err : errno) != EEXIST) {
            break;
        }
    }
    return false;
}

namespace {

// The usual maildir delivery: written under a fresh name in tmp/, then renamed into
// cur/ once complete.
bool storeNamed(int source, const QByteArray& bytes, qint64 size, const Item& item, const QByteArray& folderDir,
                const QByteArray& info, const std::function<bool(const QByteArray&)>& beforeLink,
                UniqueNames& names, QByteArray* unique, QByteArray* curPath, QString* error)
{
    QByteArray tmpPath;
    int err = 0;
    bool written = false;
    for (int attempt = 0; attempt < MaxLinkAttempts && !written; ++attempt) {
        *unique = names.next();
        tmpPath = folderDir + "/tmp/" + *unique;
        written = source < 0 ? writeNewFile(tmpPath, bytes.constData(), bytes.size(), &err)
                             : copyNewFile(tmpPath, source, size, &err);
        // Only a taken name is worth another try; a full disk, for one, would fail again.
        if (!written && err != EEXIST) {
            break;
        }
    }
    if (!written) {
        return fail(error, systemError("write", tmpPath, err));
    }
    if (!setFileTime(-1, tmpPath, item, &err)) {
        qWarning().noquote() << systemError("utimensat", tmpPath, err);
    }
    *curPath = folderDir + "/cur/" + *unique + info;
    // The flags go in before the rename. If that fails, the file in tmp/ is removed and the error
    // is the one `beforeLink` left.
    if (!beforeLink(*unique)) {
        ::unlink(tmpPath.constData());
        return false;
    }
    // Does not overwrite a message of the same name: the rename fails instead, and the file in
    // tmp/ is removed.
    if (!renameNoReplace(tmpPath, *curPath, &err)) {
        ::unlink(tmpPath.constData());
        return fail(error, systemError("rename", *curPath, err));
    }
    return true;
}

} // namespace

// The note in the layout file decides first, then the folders found, then `wanted`, then Skiff.
// When note or folders disagree with `wanted`, the store is refused unless it is empty. An empty
// store noted as Skiff and opened with MaildirPlusPlus wanted thus takes the new layout, and with
// `write` its note is replaced.
bool MaildirBackend::Private::settleLayout(bool write, QString* why)
{
    const QByteArray path = root + '/' + LayoutFile;
    // The second pass is for another run that puts its note in place first: the rename below then
    // fails with EEXIST, and that note is read and weighed like one found at the start.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QByteArray contents;
        int err = 0;
        std::optional<Layout> stored;
        const bool noted = readFile(path, &contents, &err);
        if (noted) {
            stored = parseLayoutFile(contents);
            if (!stored) {
                return fail(why, i18n("its %1 names a layout this version does not know (%2).",
                                          QString::fromLatin1(LayoutFile), QString::fromUtf8(contents.trimmed())));
            }
        } else if (err != ENOENT) {
            return fail(why, systemError("open", path, err));
        }
        QList<QByteArray> entries;
        if (!listDirectory(root, true, &entries, &err, true)) {
            if (!write && err == ENOENT) {
                // Reading a store that does not exist is no error; it counts as one without
                // folders.
                tree = FolderLayout(wanted.value_or(Layout::Skiff), root); // no store yet
                return true;
            }
            return fail(why, systemError("opendir", root, err));
        }
        if (!stored) {
            // A store of before the layouts were noted is judged by its folders.
            stored = layoutOfTree(entries, [this](const QByteArray& entry) {
                return isDirectory(root + '/' + entry + "/cur");
            });
        }
        if (stored && wanted && *stored != *wanted) {
            // Nothing stored yet: the store is still free to take another layout.
            const bool empty = std::all_of(entries.cbegin(), entries.cend(), [](const QByteArray& e) {
                // Only the root's own message directories, with no entries in cur/ and new/, count
                // as nothing stored.
                return isMessageDirectory(e);
            }) && countEntries(root + "/cur") == 0 && countEntries(root + "/new") == 0;
            if (!empty) {
                return fail(why, QStringLiteral("its folders are in the %1 layout, so it cannot take the %2 "
                                                "layout; choose another store for that one.")
                                     .arg(QString::fromLatin1(layoutName(*stored)),
                                          QString::fromLatin1(layoutName(*wanted))));
            }
            stored.reset();
        }
        const Layout layout = stored.value_or(wanted.value_or(Layout::Skiff));
        tree = FolderLayout(layout, root);
        if ((noted && stored) || !write) {
            return true;
        }
        const QByteArray line = layoutFileContents(layout);
        // The old note was overruled by `wanted`. It has to go first, as the rename below does not
        // replace it.
        if (noted) {
            ::unlink(path.constData());
        }
        // Written under a name of this run's own and then moved into place, never
        // replacing: a run starting at the same moment reads the whole line or no
        // file at all, never the empty file of a note still being written.
        const QByteArray scratch = path + ".tmp." + QByteArray::number(::getpid());
        ::unlink(scratch.constData());
        if (!writeNewFile(scratch, line.constData(), line.size(), &err)) {
            return fail(why, systemError("write", scratch, err));
        }
        if (renameNoReplace(scratch, path, &err)) {
            written(path);
            touched(root);
            return true;
        }
        ::unlink(scratch.constData());
        if (err != EEXIST) {
            return fail(why, systemError("rename", path, err));
        }
        // Another run noted it meanwhile: read what it wrote.
    }
    return fail(why, i18n("its layout could not be settled."));
}

MaildirBackend::MaildirBackend(const QString& rootPath, std::optional<Layout> layout)
    : d(std::make_unique<Private>())
{
    d->rootPath = rootPath;
    d->wanted = layout;
}

MaildirBackend::~MaildirBackend()
{
    // A failed sync can only be warned about here; a caller who must know the outcome calls sync()
    // first.
    if (d->opened && d->dirty) {
        QString error;
        if (!sync(&error)) {
            qWarning().noquote() << "Mail store at" << d->rootPath << "not synced:" << error;
        }
    }
    if (d->scratchLock >= 0) {
        // The directory is removed while its lock is still held; closing the descriptor afterwards
        // lets the lock go.
        QDir(QFile::decodeName(d->scratch)).removeRecursively();
        ::close(d->scratchLock);
    }
}

// Makes this run's scratch directory on the first call and gives the same one afterwards; an empty
// string means failure. A lock on a shared file covers the clean-up, the making and the locking of
// the new directory. Without it another run could find the directory between mkdtemp() and
// flock(), see it unlocked and remove it.
QString MaildirBackend::scratchDirectory(QString* error)
{
    if (!d->scratch.isEmpty()) {
        return QFile::decodeName(d->scratch);
    }
    if (!d->opened) {
        fail(error, i18n("The mail store is not open."));
        return QString();
    }
    const QByteArray base = d->root + "/tmp";
    const QByteArray lockPath = base + '/' + ScratchLockFile;
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        fail(error, systemError("flock", lockPath, errno));
        if (lock >= 0) {
            ::close(lock);
        }
        return QString();
    }
    d->removeStaleScratch(base);

    QByteArray made = base + '/' + ScratchPrefix + "XXXXXX";
    int fd = -1;
    struct stat st;
    char* resolved = nullptr;
    if (!::mkdtemp(made.data())) {
        fail(error, systemError("mkdtemp", made, errno));
    } else if ((fd = ::open(made.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0
               || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0
               || !(resolved = ::realpath(made.constData(), nullptr))) {
        fail(error, systemError("open", made, errno));
        if (fd >= 0) {
            ::close(fd);
        }
        ::rmdir(made.constData());
    } else {
        // The path with its symbolic links resolved. linkFromScratch() compares source paths with
        // it byte by byte, so callers must build their file names on the path returned here.
        d->scratch = QByteArray(resolved);
        d->scratchDevice = st.st_dev;
        // Keeps the descriptor, and with it the lock, until the destructor. This lock is what
        // makes removeStaleScratch() in other runs leave the directory alone.
        d->scratchLock = fd;
    }
    // Null when realpath() failed or was not reached, which free() accepts.
    std::free(resolved);
    ::close(lock);
    return QFile::decodeName(d->scratch);
}

// Makes the store ready for writing: creates a missing root and its message directories, settles
// and notes the layout, then registers the root. `opened` is set last, so after a refused first
// open the destructor syncs nothing and calls such as sync() still answer that the store is not
// open.
bool MaildirBackend::open(QString* error)
{
    const QString absolute = QDir::cleanPath(QFileInfo(d->rootPath).absoluteFilePath());
    const QByteArray root = QFile::encodeName(absolute);
    auto refuse = [&](const QString& why) {
        return fail(error, i18n("Cannot open the mail store at %1: %2", absolute, why));
    };
    struct stat st;
    if (::stat(root.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            return refuse(i18n("it is not a directory."));
        }
    } else if (errno != ENOENT) {
        return refuse(systemError("stat", root, errno));
    } else if (!QDir().mkpath(absolute)) {
        return refuse(systemError("mkdir", root, errno ? errno : EACCES));
    }
    if (::access(root.constData(), W_OK | X_OK) != 0) {
        return refuse(i18n("the directory is not writable (%1).", systemError("access", root, errno)));
    }
    for (const char* sub : MessageDirectories) {
        const QByteArray path = root + '/' + sub;
        int err = 0;
        if (!makeDirectory(path, &err) && !(err == EEXIST && isDirectory(path))) {
            return refuse(systemError("mkdir", path, err));
        }
    }

    d->root = root;
    QString why;
    if (!d->settleLayout(true, &why)) {
        return refuse(why);
    }
    d->registerRoot(root, absolute);
    d->touched(root);
    d->opened = true;
    return true;
}

Layout MaildirBackend::layout() const
{
    return d->tree.layout();
}

bool MaildirBackend::hasServerEscapes() const
{
    return d->serverEscapes;
}

// Opens the store without creating or writing anything. A missing root is accepted and gives a
// store that holds only its root folder. `dirty` is not set here, so opening alone leaves the
// destructor nothing to sync.
bool MaildirBackend::openReadOnly(QString* error)
{
    const QString absolute = QDir::cleanPath(QFileInfo(d->rootPath).absoluteFilePath());
    const QByteArray root = QFile::encodeName(absolute);
    struct stat st;
    if (::stat(root.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            return fail(error, i18n("Cannot open the mail store at %1: it is not a directory.", absolute));
        }
    } else if (errno != ENOENT) {
        return fail(error, i18n("Cannot open the mail store at %1: %2", absolute, systemError("stat", root, errno)));
    }
    d->root = root;
    QString why;
    if (!d->settleLayout(false, &why)) {
        return fail(error, i18n("Cannot open the mail store at %1: %2", absolute, why));
    }
    d->registerRoot(root, absolute);
    d->opened = true;
    return true;
}

// Hands `visit` the name and SHA-256 digest of the regular files in new/ and cur/. With a `size`
// of 0 or more only files of exactly that size are hashed, which spares reading the rest; a
// negative one takes files of any size. Symbolic links are passed over.
bool MaildirBackend::visitDigests(const Collection& collection, qint64 size,
                                  const std::function<void(const QString&, const QByteArray&)>& visit, QString* error)
{
    const Folder* f = d->folder(collection);
    if (!f) {
        return fail(error, i18n("The folder is not part of the mail store."));
    }
    const QByteArray dir = f->dir;
    // new/ comes before cur/: a message that a mail program moves on meanwhile is then still met
    // in cur/, at worst a second time.
    for (const char* sub : {"new", "cur"}) {
        const QByteArray subdir = dir + '/' + sub;
        QString readError;
        int err = 0;
        const bool listed = forEachEntry(
            subdir,
            [&](const char* name) {
                const QByteArray path = subdir + '/' + name;
                const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                struct stat st;
                if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (size >= 0 && st.st_size != size)) {
                    if (fd >= 0) {
                        ::close(fd);
                    }
                    return;
                }
                int hashErr = 0;
                const QByteArray digest = Ferry::Platform::Sha256::hashFile(fd, 0, st.st_size, &hashErr);
                ::close(fd);
                if (digest.isEmpty()) {
                    // Keeps the first read error and goes on with the other files; the error is
                    // reported once the directory is done.
                    if (readError.isEmpty()) {
                        readError = systemError("read", path, hashErr);
                    }
                    return;
                }
                visit(QFile::decodeName(name), digest);
            },
            &err);
        if (!listed && err != ENOENT) {
            return fail(error, systemError("opendir", subdir, err));
        }
        if (!readError.isEmpty()) {
            return fail(error, readError);
        }
    }
    return true;
}

// Looks for the exact name first, which takes at most two lstat() calls, and only then reads the
// directories for a name with the same unique part.
bool MaildirBackend::containsItem(const Collection& collection, const QString& remoteId, bool* contains,
                                  QString* error)
{
    *contains = false;
    const Folder* f = d->folder(collection);
    if (!f) {
        return fail(error, i18n("The folder is not part of the mail store."));
    }
    const QByteArray name = QFile::encodeName(remoteId);
    if (name.isEmpty() || name.contains('/')) {
        // Such a name cannot be that of a file in cur/ or new/, so the answer is a plain no, not
        // an error.
        return true;
    }
    const QByteArray dir = f->dir;
    for (const char* sub : {"cur", "new"}) {
        struct stat st;
        if (::lstat((dir + '/' + sub + '/' + name).constData(), &st) == 0) {
            *contains = true;
            return true;
        }
    }
    // A mail program may have renamed it for new flags, or moved it between new/ and cur/.
    const QByteArray unique = uniquePart(name);
    for (const char* sub : {"cur", "new"}) {
        int err = 0;
        const bool listed = forEachEntry(
            dir + '/' + sub, [&](const char* entry) { *contains = *contains || uniquePart(QByteArray(entry)) == unique; },
            &err);
        if (!listed && err != ENOENT) {
            return fail(error, systemError("opendir", dir + '/' + sub, err));
        }
    }
    return true;
}

QString MaildirBackend::stateDirectory(bool create, QString* error)
{
    if (!d->opened) {
        fail(error, i18n("The mail store is not open."));
        return QString();
    }
    const QByteArray path = d->root + '/' + RunStateDirectory;
    if (create) {
        int err = 0;
        if (!makeDirectory(path, &err) && !(err == EEXIST && isDirectory(path))) {
            fail(error, systemError("mkdir", path, err));
            return QString();
        }
        // Still EEXIST when the directory was there before; only a newly made one changes the root
        // and needs a sync.
        if (err != EEXIST) {
            d->touched(d->root);
        }
    }
    return QFile::decodeName(path);
}

// Found by its mark, as the root has no fixed id: registerRoot() takes the next free one. Before
// opening this gives an empty collection.
Collection MaildirBackend::rootCollection() const
{
    for (const Folder& f : d->folders) {
        if (f.isRoot) {
            return f.collection;
        }
    }
    return Collection();
}

QString MaildirBackend::pathOf(const Collection& collection) const
{
    const Folder* f = d->folder(collection);
    return f ? QFile::decodeName(f->dir) : QString();
}

bool MaildirBackend::listChildren(const Collection& parent, QList<Collection>* children, QString* error)
{
    const Folder* p = d->folder(parent);
    if (!p) {
        return fail(error, i18n("The folder is not part of the mail store."));
    }
    return d->listChildren(Folder(*p), children, error);
}

// Finds out whether the store still takes data by writing one block to a scratch file and dropping
// it. Only errors that isStoreError() accepts become a fault; other failures of this trial are let
// go. Returns the fault's text, which is empty when there is none.
QString MaildirBackend::checkWritable()
{
    if (!fault().isEmpty() || !d->opened) {
        return fault();
    }
    const QByteArray dir = d->scratch.isEmpty() ? d->root + "/tmp" : d->scratch;
    QString path;
    QByteArray name;
    int err = 0;
    const int fd = Ferry::Platform::createScratchFile(dir, &path, &name, &err);
    bool written = fd >= 0;
    if (written) {
        // A block: a full disk has no room for one, whatever bytes it still takes.
        const QByteArray block(4096, '\0');
        written = writeFully(fd, block.constData(), block.size(), &err);
        ::close(fd);
        // A scratch file without a name is already gone with the close above.
        if (!name.isEmpty()) {
            ::unlink(name.constData());
        }
    }
    if (!written && isStoreError(err)) {
        noteFault(systemError(fd < 0 ? "open" : "write", dir, err));
    }
    return fault();
}

// Makes the container where the layout needs one, then the folder with its message directories and
// extra files, and registers it last. A child that turns out to have the name already is given
// back in `created` as a success, without noteCreated().
bool MaildirBackend::createChild(const Collection& parent, const QString& name, Collection* created, QString* error)
{
    if (!fault().isEmpty() || !lockIsHeld()) {
        return fail(error, fault());
    }
    const Folder* found = d->folder(parent);
    if (!found) {
        return fail(error, i18n("The parent folder is not part of the mail store."));
    }
    if (name.isEmpty()) {
        return fail(error, i18n("A folder needs a name."));
    }
    // A copy, since the listing below may register folders and so move the table that `found`
    // points into.
    const Folder p = *found;
    const FolderLayout& tree = d->tree;
    const QByteArray base = tree.containerOf(p.dir);
    int err = 0;
    if (tree.containerIsMadeForChildren(p.dir)) {
        if (!makeDirectory(base, &err)) {
            if (err != EEXIST || !isDirectory(base)) {
                return fail(error, systemError("mkdir", base, err));
            }
        } else {
            // The new container is an entry of the directory above it, so that directory has to be
            // synced.
            d->touched(base.left(base.lastIndexOf('/')));
        }
    }

    QByteArray encoded;
    QByteArray dir;
    bool made = false;
    // Tries at most eight spellings, starting with variant 0. An empty entry for variant 0 means
    // that the name does not fit the layout at all; for a later one it means that the spellings
    // have run out.
    for (int variant = 0; variant < MaxNameVariants && !made; ++variant) {
        encoded = tree.childEntry(p.dir, name, variant);
        if (encoded.isEmpty()) {
            if (variant == 0) {
                return fail(error, i18n("The folder name %1 is too long for the %2 layout of the store.", name,
                                            QString::fromLatin1(layoutName(tree.layout()))));
            }
            break; // no further spelling of it
        }
        dir = base + '/' + encoded;
        if (makeDirectory(dir, &err)) {
            made = true;
            break;
        }
        if (err != EEXIST) {
            return fail(error, systemError("mkdir", dir, err));
        }
        // Taken: either the very folder (made meanwhile by someone else), or another one
        // that this file system does not tell apart from it (case folding, Unicode
        // normalisation); then the next spelling of the same name is tried.
        QList<Collection> children;
        if (!d->listChildren(p, &children, error)) {
            return false;
        }
        for (const Collection& child : std::as_const(children)) {
            if (child.name() == name) {
                *created = child;
                return true;
            }
        }
    }
    if (!made) {
        return fail(error, systemError("mkdir", dir, EEXIST));
    }
    for (const char* sub : MessageDirectories) {
        const QByteArray path = dir + '/' + sub;
        if (!makeDirectory(path, &err)) {
            return fail(error, systemError("mkdir", path, err));
        }
        d->touched(path);
    }
    if (tree.layout() == Layout::MaildirPlusPlus) {
        const QByteArray path = dir + '/' + MaildirFolderFile;
        if (!writeNewFile(path, "", 0, &err)) {
            return fail(error, systemError("write", path, err));
        }
        d->written(path);
        d->serverEscapes = d->serverEscapes || tree.hasServerEscapes(*tree.childPart(p.dir, encoded));
    }
    // The directory's name alone does not give back the full name; nameOf() reads it from this
    // file.
    if (tree.needsLongName(encoded)) {
        const QByteArray path = dir + '/' + LongNameFile;
        const QByteArray full = name.toUtf8();
        if (!writeNewFile(path, full.constData(), full.size(), &err)) {
            return fail(error, systemError("write", path, err));
        }
        d->written(path);
    }
    d->touched(dir);
    d->touched(base);
    *created = d->registerFolder(dir, name, p.collection);
    noteCreated();
    return true;
}

bool MaildirBackend::listItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                               QList<Item>* items, QString* error)
{
    items->clear();
    return visitItems(collection, withHeaders, headerFields, true, [items](const Item& item) { items->append(item); },
                      error);
}

// Goes through new/ and then cur/ and makes one item per file. Flags are joined from two places:
// the letters of the file name, read by the folder's keywords file, and the flags file, looked up
// by the unique part. Without `withFlags` neither file is read and no list of names is held, which
// keeps memory small for a large folder.
bool MaildirBackend::visitItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                                bool withFlags, const std::function<void(const Item&)>& visit, QString* error)
{
    const Folder* f = d->folder(collection);
    if (!f) {
        return fail(error, i18n("The folder is not part of the mail store."));
    }
    const QByteArray dir = f->dir;

    QHash<QByteArray, QSet<QByteArray>> extraFlags;
    KeywordLetters keywords;
    int err = 0;
    if (withFlags && !d->readKeywords(dir, &keywords, error)) {
        return false;
    }
    if (withFlags) {
        const QByteArray flagsPath = dir + '/' + FlagsFile;
        QByteArray flagsData;
        if (readFile(flagsPath, &flagsData, &err)) {
            FlagsFileContents contents = parseFlagsFile(flagsData);
            // The last line can be cut short when a run ended in the middle of an append. It is
            // skipped with a warning, and the flags of the other lines still count.
            if (!contents.tornLine.isEmpty()) {
                qWarning().noquote() << "Skipped the incomplete last line of" << QFile::decodeName(flagsPath) << ":"
                                     << contents.tornLine;
            }
            extraFlags = std::move(contents.flags);
        } else if (err != ENOENT) {
            return fail(error, systemError("open", flagsPath, err));
        }
    }

    for (const char* sub : {"new", "cur"}) {
        const QByteArray subdir = dir + '/' + sub;
        auto visitFile = [&](const QByteArray& fileName) {
            // Ids are counted up on each visit, so the same file gets another id next time; the
            // remote id is what ties an item to its file.
            Item item(d->nextItemId++);
            item.setMimeType(QStringLiteral("message/rfc822"));
            item.setRemoteId(QFile::decodeName(fileName));
            if (withFlags) {
                QSet<QByteArray> flags = flagsFromFileName(fileName, keywords);
                flags.unite(extraFlags.value(uniquePart(fileName)));
                item.setFlags(flags);
            }
            if (withHeaders) {
                QByteArray headers;
                int readErr = 0;
                // A header block that cannot be read does not end the visit: the item is handed
                // out without a payload.
                if (readHeaderBlock(subdir + '/' + fileName, MaxHeaderBytes, &headers, &readErr)) {
                    auto message = std::make_shared<TarnMime::Message>();
                    message->setContent(headers);
                    message->parse();
                    if (!headerFields.isEmpty()) {
                        message->keepOnlyHeaders(headerFields);
                    }
                    item.setPayload(message);
                }
            }
            visit(item);
        };
        bool listed;
        if (withFlags) {
            // A listing, in the order of the names.
            QList<QByteArray> names;
            listed = listDirectory(subdir, false, &names, &err);
            for (const QByteArray& fileName : std::as_const(names)) {
                visitFile(fileName);
            }
        } else {
            // A look through, as the directory gives them, holding no list of names.
            listed = forEachEntry(subdir, [&](const char* name) { visitFile(QByteArray(name)); }, &err);
        }
        if (!listed && err != ENOENT) {
            return fail(error, systemError("opendir", subdir, err));
        }
    }
    return true;
}

// Stores one message in cur/ by the first way that works: linking the caller's scratch file, else
// filling an unnamed file and linking that, else, where no unnamed file can be opened, writing in
// tmp/ and renaming. Each way runs `beforeLink` before the message becomes visible. Each exit with
// false calls noteRefused() once, and a success calls noteStored(), so a new exit has to do the
// same.
bool MaildirBackend::storeItem(const Collection& collection, const Item& item, Item* stored, QString* error)
{
    if (!fault().isEmpty() || !lockIsHeld()) {
        noteRefused();
        return fail(error, fault());
    }
    // Points to the entry itself, not to a copy, because assignLetters() updates the keywords
    // cached in it.
    const auto found = d->folders.find(collection.id());
    Folder* f = found == d->folders.end() ? nullptr : &*found;
    if (!f) {
        noteRefused();
        return fail(error, i18n("The folder is not part of the mail store."));
    }
    if (!item.hasPayload()) {
        noteRefused();
        return fail(error, i18n("The item has no message."));
    }
    const TarnMime::Message& payload = *item.payload();
    const QSet<QByteArray> flags = item.flags();
    // Has to come before lettersFor(), which needs the letters that new keywords are given here.
    if (!d->assignLetters(*f, flags, error)) {
        noteRefused();
        return false;
    }
    const QByteArray info = InfoSeparator + lettersFor(flags, f->keywords);
    const QSet<QByteArray> extra = flagsWithoutLetter(flags);
    const QByteArray folderDir = f->dir; // `f` may not outlive what follows
    // Called anew for each name tried, as the flags line is keyed by it. Without extra flags it
    // writes nothing and succeeds.
    auto beforeLink = [&](const QByteArray& unique) {
        return extra.isEmpty() || d->appendFlags(folderDir, unique, extra, error);
    };

    QByteArray unique;
    QByteArray curPath;
    bool refused = false;
    if (!d->linkFromScratch(item, folderDir, info, beforeLink, &unique, &curPath, &refused)) {
        if (refused) {
            noteRefused();
            return false;
        }
        // A message held in a file is copied from it, never read into memory whole.
        const int source = payload.contentDescriptor();
        const QByteArray bytes = source < 0 ? payload.encodedContent() : QByteArray();
        // Best unnamed in the folder's tmp/ and then linked: one directory entry made.
        int err = 0;
        const int unnamedFd = Ferry::Platform::openUnnamed(folderDir + "/tmp", &err);
        if (unnamedFd >= 0) {
            const bool written = source < 0 ? writeFully(unnamedFd, bytes.constData(), bytes.size(), &err)
                                            : copyInto(unnamedFd, source, payload.contentSize(), &err);
            int timeErr = 0;
            // The date is set after the write, which would otherwise give the file a new
            // modification time.
            if (written && !setFileTime(unnamedFd, QByteArray(), item, &timeErr)) {
                qWarning().noquote() << systemError("futimens", folderDir + "/tmp", timeErr);
            }
            bool linked = false;
            // Tries up to three names, and goes on only while the failure is a name already taken.
            for (int attempt = 0; written && attempt < MaxLinkAttempts && !linked; ++attempt) {
                unique = d->uniqueNames.next();
                curPath = folderDir + "/cur/" + unique + info;
                if (!beforeLink(unique)) {
                    ::close(unnamedFd);
                    noteRefused();
                    return false;
                }
                linked = Ferry::Platform::linkOpenFile(unnamedFd, curPath, &err);
                if (!linked && err != EEXIST) {
                    break;
                }
            }
            ::close(unnamedFd);
            if (!linked) {
                noteRefused();
                return fail(error, written ? systemError("link", curPath, err)
                                           : systemError("write", folderDir + "/tmp", err));
            }
        } else {
            // Reached when no unnamed file could be opened, for instance because the file system
            // has none. If tmp/ itself is at fault, the error comes up again here and is reported.
            if (!storeNamed(source, bytes, payload.contentSize(), item, folderDir, info, beforeLink, d->uniqueNames,
                            &unique, &curPath, error)) {
                noteRefused();
                return false;
            }
        }
    }
    const QByteArray fileName = unique + info;

    d->written(curPath);
    d->touched(folderDir + "/cur");
    noteStored(collection.id());
    if (stored) {
        *stored = item;
        stored->setId(d->nextItemId++);
        stored->setRemoteId(QFile::decodeName(fileName));
    }
    return true;
}

// Makes durable what was stored so far and ends the background write-back, which has to be begun
// again if it is wanted further. After an error it still goes on with the remaining file systems,
// and the first error is the one reported.
bool MaildirBackend::sync(QString* error)
{
    d->writeback.reset();
    if (!d->opened) {
        return fail(error, i18n("The mail store is not open."));
    }
    bool ok = true;
#ifdef __linux__
    // One syncfs per file system writes back every file and directory of the run in a
    // single pass, however many messages it stored.
    QSet<dev_t> devices;
    QList<QByteArray> firstOnDevice;
    for (const QByteArray& dir : std::as_const(d->unsyncedDirs)) {
        struct stat st;
        // With the cur/ directories of three folders on one disk, only the first path is kept and
        // syncfs runs once.
        if (::stat(dir.constData(), &st) == 0 && !devices.contains(st.st_dev)) {
            devices.insert(st.st_dev);
            firstOnDevice.append(dir);
        }
    }
    for (const QByteArray& dir : std::as_const(firstOnDevice)) {
        const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int err = errno;
        if (fd < 0 || !Ferry::Platform::syncFileSystem(fd, &err)) {
            if (ok) {
                ok = fail(error, systemError("syncfs", dir, err));
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
#else
    QString syncError;
    if (!syncAll(d->unsyncedFiles, QList<QByteArray>(d->unsyncedDirs.begin(), d->unsyncedDirs.end()), &syncError)
        && ok) {
        ok = fail(error, syncError);
    }
#endif
    d->unsyncedFiles.clear();
    d->unsyncedFileSet.clear();
    d->unsyncedDirs.clear();
    d->dirty = false;
    return ok;
}

// Does nothing before the store is opened or when a write-back is already on. written() passes it
// the files stored from now on, until sync() ends it.
void MaildirBackend::beginBackgroundWriteback()
{
    if (d->opened && !d->writeback) {
        d->writeback = std::make_unique<Ferry::Platform::Writeback>();
    }
}

// Counts directory entries without reading any message; -1 tells an unknown folder from an empty
// one.
int MaildirBackend::itemCount(const Collection& collection) const
{
    const Folder* f = d->folder(collection);
    if (!f) {
        return -1;
    }
    return countEntries(f->dir + "/cur") + countEntries(f->dir + "/new");
}

} // namespace Cellar
