// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterarchive.h"

#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterimporterbase.h"
#include "filterinfo.h"
#include "maildirformat.h"
#include "maildirtree_p.h"
#include "messagestatus.h"
#include "sourcewalk.h"

#include <tarnarchive.h>
#include <tarni18n.h>

#include <QFileInfo>
#include <QMimeDatabase>

namespace Ferry {

namespace {

namespace Format = Cellar::MaildirFormat;

const QLatin1String ContainerPrefix(Format::ContainerPrefix);
const QLatin1String ContainerSuffix(Format::ContainerSuffix);
// A folder's name or flags file larger than these is none of our store's: a name is a
// line, a flags file a line per message.
constexpr qint64 MaxLongNameFile = 64 * 1024;
constexpr qint64 MaxFlagsFile = 64 * 1024 * 1024;

// Whether a file directly in a folder (not in its cur/ or new/) is one of our store's
// own, which the walk reads or may ignore.
bool isStoreFile(const QString& name)
{
    for (const Format::Marker& mark : Format::StoreMarkers) {
        if (!mark.subdirectory && name == QLatin1String(mark.name)) {
            return true;
        }
    }
    return false;
}

const TarnArchiveDirectory* subdirectory(const TarnArchiveDirectory* dir, const QString& name)
{
    const TarnArchiveEntry* entry = dir->entry(name);
    return entry && entry->isDirectory() ? static_cast<const TarnArchiveDirectory*>(entry) : nullptr;
}

const TarnArchiveFile* fileEntry(const TarnArchiveDirectory* dir, const QString& name)
{
    const TarnArchiveEntry* entry = dir ? dir->entry(name) : nullptr;
    return entry && entry->isFile() ? static_cast<const TarnArchiveFile*>(entry) : nullptr;
}

// Whether a directory of the archive was written by our own store (see the maildir
// walk): it holds one of the store's marker files.
bool hasStoreMarks(const TarnArchiveDirectory* dir)
{
    for (const Format::Marker& mark : Format::StoreMarkers) {
        const TarnArchiveDirectory* in = mark.subdirectory ? subdirectory(dir, QLatin1String(mark.subdirectory)) : dir;
        if (fileEntry(in, QLatin1String(mark.name))) {
            return true;
        }
    }
    return false;
}

} // namespace

class Q_DECL_HIDDEN FilterSkiffArchive::Private
{
public:
    explicit Private(FilterSkiffArchive* q)
        : q(q)
    {
    }

    int countArchiveFiles(const TarnArchiveDirectory* directory) const;
    bool importArchiveDirectory(const TarnArchiveDirectory* directory, const QString& path, bool storeSpelling);
    // The folder or container `name` of `directory`, below `path`; false ends the walk.
    bool importChild(const TarnArchiveDirectory* directory, const QString& name, const QString& path,
                     bool storeSpelling);
    // Imports the messages of `folder` into `folderPath`, then the subfolders it holds
    // itself (as our store's root does) below `childrenPath`.
    bool importArchiveFolder(const TarnArchiveDirectory* folder, const QString& folderPath,
                             const QString& childrenPath, bool storeSpelling);
    // The folder name of a directory entry; `folder` is the directory whose name file
    // completes a cut name.
    QString folderName(const QString& name, const TarnArchiveDirectory* folder, bool storeSpelling) const;
    static QString joined(const QString& path, const QString& name)
    {
        return path.isEmpty() ? name : path + QLatin1Char('/') + name;
    }

    FilterSkiffArchive* const q;
    SourceWalk* walk = nullptr;
    QString archiveFile;
    int total = 0;
    int imported = 0;
    // Once the store refused a message the walk imports nothing more; it goes on only
    // to count the messages left, which one line names at the end.
    bool refused = false;
    int left = 0;
};

int FilterSkiffArchive::Private::countArchiveFiles(const TarnArchiveDirectory* directory) const
{
    int count = 0;
    for (const QString& name : directory->entries()) {
        const TarnArchiveEntry* entry = directory->entry(name);
        if (entry->isFile()) {
            ++count;
        } else if (entry->isDirectory()) {
            count += countArchiveFiles(static_cast<const TarnArchiveDirectory*>(entry));
        }
    }
    return count;
}

QString FilterSkiffArchive::Private::folderName(const QString& name, const TarnArchiveDirectory* folder,
                                                bool storeSpelling) const
{
    QByteArray longName;
    if (storeSpelling) {
        const TarnArchiveFile* file = fileEntry(folder, QLatin1String(Format::LongNameFile));
        if (file && file->size() <= MaxLongNameFile) {
            longName = file->data();
        }
    }
    const QStringList names = MaildirTree::partNames(name.toUtf8(), MaildirTree::Naming::DirectoryContainers,
                                                     storeSpelling, longName);
    return names.value(0);
}

bool FilterSkiffArchive::Private::importArchiveDirectory(const TarnArchiveDirectory* directory, const QString& path,
                                                         bool storeSpelling)
{
    qCDebug(FERRY_LOG) << "Importing directory" << directory->name();
    for (const QString& name : directory->entries()) {
        if (!importChild(directory, name, path, storeSpelling)) {
            return false;
        }
    }
    return true;
}

bool FilterSkiffArchive::Private::importChild(const TarnArchiveDirectory* directory, const QString& name,
                                              const QString& path, bool storeSpelling)
{
    FilterInfo* info = q->filterInfo();
    const TarnArchiveEntry* entry = directory->entry(name);
    if (entry->isFile()) {
        // A file beside the folders, or directly in one, is no message of the layout:
        // named, so that nothing in the archive passes without a word.
        if (!refused && !isStoreFile(name)) {
            info->addInfoLogEntry(i18n("Skipped %1 in %2: only the files in a folder's cur and new are messages.",
                                       QLatin1Char('/') + joined(path, name), archiveFile));
        }
        return true;
    }
    // cur/, new/ and tmp/ are a maildir's own, never folders (an archive may leave out
    // the empty ones, so they are not looked for together).
    if (!entry->isDirectory() || Format::isMessageDirectory(name.toUtf8())) {
        return true;
    }
    const auto* dir = static_cast<const TarnArchiveDirectory*>(entry);
    const bool spelling = storeSpelling || hasStoreMarks(dir);
    if (name.startsWith(ContainerPrefix) && name.endsWith(ContainerSuffix, Qt::CaseInsensitive)
        && name.size() > ContainerPrefix.size() + ContainerSuffix.size()) {
        // ".X.directory" holds the subfolders of X, which lies beside it.
        const QString bare = name.mid(ContainerPrefix.size(), name.size() - ContainerPrefix.size() - ContainerSuffix.size());
        const TarnArchiveDirectory* sibling = subdirectory(directory, bare);
        const QString folder = folderName(bare, sibling, spelling || (sibling && hasStoreMarks(sibling)));
        if (folder.isEmpty()) {
            if (!refused) {
                info->addErrorLogEntry(i18n("Unexpected subdirectory named '%1'.", name));
            }
            return true;
        }
        return importArchiveDirectory(dir, joined(path, folder), spelling);
    }
    const QString folder = folderName(name, dir, spelling);
    if (folder.isEmpty()) {
        if (!refused) {
            info->addErrorLogEntry(i18n("Unexpected subdirectory named '%1'.", name));
        }
        return true;
    }
    return importArchiveFolder(dir, joined(path, folder), joined(path, folder), spelling);
}

bool FilterSkiffArchive::Private::importArchiveFolder(const TarnArchiveDirectory* folder, const QString& folderPath,
                                                      const QString& childrenPath, bool storeSpelling)
{
    FilterInfo* info = q->filterInfo();
    qCDebug(FERRY_LOG) << "Importing folder" << folder->name();
    const QString shownFolder = QLatin1Char('/') + folderPath;
    if (!refused) {
        info->addInfoLogEntry(i18n("Importing folder '%1'...", shownFolder));
        info->setTo(q->filterImporter()->topLevelFolder() + shownFolder);
    }

    QList<const TarnArchiveDirectory*> messageDirs;
    bool hasChildren = false;
    for (const QString& name : folder->entries()) {
        const TarnArchiveEntry* entry = folder->entry(name);
        if (entry->isDirectory() && (name == QLatin1String("cur") || name == QLatin1String("new"))) {
            messageDirs << static_cast<const TarnArchiveDirectory*>(entry);
        } else if (entry->isDirectory() && !Format::isMessageDirectory(name.toUtf8())) {
            hasChildren = true;
        }
    }
    if (messageDirs.isEmpty() && !hasChildren) {
        if (!refused) {
            info->addErrorLogEntry(i18n("No subfolder named 'cur' in folder %1.", folder->name()));
        }
        return true;
    }

    QHash<QByteArray, QSet<QByteArray>> storeFlags;
    if (storeSpelling) {
        const TarnArchiveFile* flags = fileEntry(folder, QLatin1String(Format::FlagsFile));
        if (flags && flags->size() > MaxFlagsFile) {
            info->addInfoLogEntry(i18n("Skipped %1 in %2: it is too large for a folder's flags file.",
                                       shownFolder + QLatin1Char('/') + flags->name(), archiveFile));
        } else if (flags) {
            storeFlags = MaildirTree::parseStoreFlags(
                flags->data(), i18n("%1 in %2", shownFolder + QLatin1Char('/') + flags->name(), archiveFile), info);
            if (!flags->error().isEmpty()) {
                ++info->tally().failedSources;
                info->addErrorLogEntry(i18n("Could not read %1 in %2: %3", shownFolder + QLatin1Char('/') + flags->name(),
                                            archiveFile, flags->error()));
            }
        }
    }
    Format::KeywordLetters keywords;
    if (const TarnArchiveFile* file = fileEntry(folder, QLatin1String(Format::KeywordsFile))) {
        // A few short lines, one for each letter in use: one far larger is no such
        // file, and is not read into memory.
        if (file->size() > MaxLongNameFile) {
            info->addInfoLogEntry(i18n("Skipped %1 in %2: it is too large for a folder's keywords file.",
                                       shownFolder + QLatin1Char('/') + file->name(), archiveFile));
        } else {
            keywords = Format::parseKeywordsFile(file->data());
        }
    }
    int n = 0;
    for (const TarnArchiveDirectory* dir : std::as_const(messageDirs)) {
        n += int(dir->entries().size());
    }
    int c = 1;
    // In the order the archive lists them, messages and subfolders alike (our store's
    // root keeps its children beside cur/ and new/), so that entries are read in the
    // archive's order.
    for (const QString& child : folder->entries()) {
        const TarnArchiveDirectory* dir = messageDirs.contains(subdirectory(folder, child)) ? subdirectory(folder, child)
                                                                                           : nullptr;
        if (!dir) {
            if (!importChild(folder, child, childrenPath, storeSpelling)) {
                return false;
            }
            continue;
        }
        for (const QString& name : dir->entries()) {
            const TarnArchiveEntry* entry = dir->entry(name);
            if (refused) {
                if (entry->isFile() && !name.startsWith(QLatin1Char('.'))) {
                    ++left;
                }
                continue;
            }
            info->setCurrent(n > 0 ? c * 100 / n : 100);
            info->setOverall(total > 0 ? int(qint64(imported) * 100 / total) : 0);
            if (!entry->isFile()) {
                info->addErrorLogEntry(i18n("Unexpected subfolder %1 in folder %2.", name, folder->name()));
                continue;
            }
            if (name.startsWith(QLatin1Char('.'))) {
                --n; // a hidden file is no message
                continue;
            }
            // Lets waiting events through, so that the user's Cancel can arrive.
            if (walk->shouldStop()) {
                return false;
            }
            const QByteArray native = name.toUtf8();
            MessageStatus status = MaildirTree::statusFromFileName(native, keywords);
            const auto flags = storeFlags.constFind(Format::uniquePart(native));
            if (flags != storeFlags.constEnd()) {
                status.setKeywords(status.keywords() | *flags);
            }
            // A maildir's file names record the state, and the archive the time of
            // each message file, its arrival.
            MessageMetadata metadata = MessageMetadata::fromStatus(status);
            metadata.statusRecorded = true;
            metadata.received = static_cast<const TarnArchiveFile*>(entry)->date();
            const QString shown = i18n("%1 in %2", shownFolder + QLatin1Char('/') + dir->name() + QLatin1Char('/') + name,
                                       archiveFile);
            switch (walk->delivery().deliverEntry(static_cast<const TarnArchiveFile*>(entry), folderPath, metadata,
                                                  shown)) {
            case MessageDelivery::Outcome::Imported:
                ++imported;
                ++c;
                break;
            case MessageDelivery::Outcome::Duplicate:
            case MessageDelivery::Outcome::Empty:
                // A skipped message does not hold the progress back.
                --total;
                --n;
                break;
            case MessageDelivery::Outcome::Failed:
            case MessageDelivery::Outcome::NotAttempted:
                // A damaged entry is named and the walk goes on; a refusal of the store ends it.
                refused = static_cast<const TarnArchiveFile*>(entry)->error().isEmpty();
                break;
            }
        }
    }
    return true;
}

FilterSkiffArchive::FilterSkiffArchive()
    : Filter(i18n("Import Skiff Archive File"), QStringLiteral("Ferry developers"),
             i18n("<p><b>Skiff Archive File Import Filter</b></p>"
                  "<p>This filter will import archives files previously exported by Skiff.</p>"
                  "<p>Archive files contain a complete folder subtree compressed into a single file.</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterSkiffArchive::~FilterSkiffArchive() = default;

void FilterSkiffArchive::import()
{
    // Several archives may be picked at once; each is imported in turn.
    const QStringList files = FileDialogs::instance()->getOpenFileNames(
        filterInfo()->parentWidget(), i18n("Select Skiff Archive File to Import"), QString(),
        i18n("%1 (*.tar *.tar.gz *.tar.bz2 *.tar.xz *.zip)", i18n("Skiff Archive Files ")), QFileDialog::Options());
    if (files.isEmpty()) {
        filterInfo()->alert(i18n("Please select an archive file that should be imported."));
        return;
    }
    for (const QString& file : files) {
        if (filterInfo()->shouldTerminate()) {
            break;
        }
        importMails(file);
    }
}

void FilterSkiffArchive::importMails(const QString& archiveFile)
{
    FilterInfo* info = filterInfo();
    if (archiveFile.isEmpty()) {
        info->alert(i18n("No archive selected."));
        return;
    }
    info->setFrom(archiveFile);
    d->archiveFile = archiveFile;
    d->refused = false;
    d->left = 0;

    // The name decides, as the dialog's filter does.
    const QStringList globs = QMimeDatabase().mimeTypeForFile(archiveFile, QMimeDatabase::MatchExtension).globPatterns();
    auto anyGlob = [&globs](const char* word) {
        for (const QString& glob : globs) {
            if (glob.contains(QLatin1String(word), Qt::CaseInsensitive)) {
                return true;
            }
        }
        return false;
    };
    std::unique_ptr<TarnArchive> archive;
    if (anyGlob("tar")) {
        archive = std::make_unique<TarnTar>(archiveFile, QString());
    } else if (anyGlob("zip")) {
        archive = std::make_unique<TarnZip>(archiveFile);
    } else {
        info->alert(i18n("The file '%1' does not appear to be a valid archive.", archiveFile));
        return;
    }
    archive->setSalvaging(true);
    // Entries go from the archive straight to the store, with no copy on disk; the
    // walk below reads them in the archive's own order, so each costs one read.
    archive->setStreaming(true);
    // A folder's keyword names are read before its messages, wherever the archive put them.
    archive->setKeptNames({QLatin1String(Format::KeywordsFile)});
    if (!archive->open(QIODevice::ReadOnly)) {
        qCWarning(FERRY_LOG).noquote() << QStringLiteral("open(%1) failed: %2").arg(archiveFile, archive->errorString());
        ++info->tally().failedSources;
        info->alert(i18n("Unable to open archive file '%1'", archiveFile));
        return;
    }
    for (const TarnArchiveProblem& problem : archive->problems()) {
        ++info->tally().failedSources;
        if (!problem.stopped && problem.path.isEmpty()) {
            info->addErrorLogEntry(i18n("The archive %1 is damaged: %2.", archiveFile, problem.reason));
        } else if (!problem.stopped) {
            info->addErrorLogEntry(i18n("Skipped %1 in %2: %3", problem.path, archiveFile, problem.reason));
        } else if (problem.path.isEmpty()) {
            info->addErrorLogEntry(i18n("The archive %1 could not be read to its end (%2); the entries before the "
                                        "damage are imported.",
                                        archiveFile, problem.reason));
        } else {
            info->addErrorLogEntry(i18n("The archive %1 could not be read to its end (%2 at %3); the entries before "
                                        "it are imported.",
                                        archiveFile, problem.reason, problem.path));
        }
    }

    const TarnArchiveDirectory* root = archive->directory();
    info->setOverall(0);
    info->addInfoLogEntry(i18n("Counting files in archive..."));
    d->total = d->countArchiveFiles(root);
    d->imported = 0;

    SourceWalk walk(this);
    d->walk = &walk;
    const bool spelling = hasStoreMarks(root);
    bool ok = true;
    if (subdirectory(root, QStringLiteral("cur")) || subdirectory(root, QStringLiteral("new"))) {
        // An archive of a maildir's contents: its own messages go to a folder named
        // after the archive, its subfolders below the root as always.
        QString base = QFileInfo(archiveFile).fileName();
        for (const char* ending : {".tar.gz", ".tar.bz2", ".tar.xz", ".tgz", ".tbz2", ".txz", ".tar", ".zip"}) {
            if (base.endsWith(QLatin1String(ending), Qt::CaseInsensitive) && base.size() > int(qstrlen(ending))) {
                base.chop(int(qstrlen(ending)));
                break;
            }
        }
        ok = d->importArchiveFolder(root, base, QString(), spelling);
    } else {
        ok = d->importArchiveDirectory(root, QString(), spelling);
    }
    d->walk = nullptr;
    if (d->left > 0) {
        walk.delivery().reportFailedMessages(
            d->left, i18np("The import of %2 stopped at the message the store refused: 1 more message was not imported.",
                           "The import of %2 stopped at the message the store refused: %1 more messages were not "
                           "imported.",
                           d->left, archiveFile));
    }
    if (ok && !d->refused) {
        info->setOverall(100);
        info->setCurrent(100);
        info->addInfoLogEntry(i18n("Importing the archive file '%1' into the folder '%2' succeeded.", archiveFile,
                                   filterImporter()->topLevelFolder()));
        info->addInfoLogEntry(i18np("1 message was imported.", "%1 messages were imported.", d->imported));
    } else if (info->shouldTerminate()) {
        walk.writeCanceled();
    } else {
        info->addInfoLogEntry(i18n("Importing the archive failed."));
    }
    archive->close();
}

} // namespace Ferry
