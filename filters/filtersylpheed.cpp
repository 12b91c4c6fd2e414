// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filtersylpheed.h"

#include "binaryreader.h"
#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "messagestatus.h"
#include "progress.h"
#include "sourcewalk.h"
#include "sylpheedmarks_p.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Ferry {

// Walks a directory tree and hands each message file to the walk's delivery, with a status taken
// from the folder's mark file. importMails() creates a SourceWalk on its stack and lends it to
// Private, whose methods work only while that run lasts. importFolder() lists a directory once and
// uses the listing for both the files and the subfolders it descends into. importFolderFiles()
// gathers and sorts the files, has readMarks() fetch their flags, and only then delivers. File
// names and the target prefix come from virtual methods called through `q`, so a derived filter
// can change them.
class FilterSylpheed::Private
{
public:
    explicit Private(FilterSylpheed* q)
        : q(q)
    {
    }

    // Imports the folder `native`, then its subfolders; `relative` is its path below
    // the mail directory, beginning with "/".
    void importFolder(const QByteArray& native, const QString& relative);
    void importFolderFiles(const QList<SourceEntry>& entries, const QByteArray& native, const QString& relative);
    QHash<quint32, quint32> readMarks(const QList<SourceEntry>& entries, const QByteArray& native,
                                      const QSet<quint32>& numbers);
    // False, with a log line, for a directory this run has been in already (a link
    // back into the tree).

    FilterSylpheed* const q;
    // Points to a local of importMails() and is not owned; null outside a run, and the methods
    // here use it unchecked.
    SourceWalk* walk = nullptr;
};

void FilterSylpheed::Private::importFolder(const QByteArray& native, const QString& relative)
{
    QList<SourceEntry> entries;
    if (!walk->list(native, &entries)) {
        return;
    }
    if (!relative.isEmpty()) {
        importFolderFiles(entries, native, relative);
    }
    for (const SourceEntry& entry : std::as_const(entries)) {
        if (entry.kind != SourceEntry::Kind::Directory || entry.isHidden()) {
            continue;
        }
        if (walk->shouldStop()) {
            return;
        }
        // Marking comes before the descent; a link back to a parent would otherwise recurse
        // without end. From "/inbox", the subfolder "work" is entered as "/inbox/work".
        if (walk->markVisited(entry.nativePath)) {
            importFolder(entry.nativePath, relative + QLatin1Char('/') + entry.name);
        }
        walk->folderDone();
    }
}

// Returns the mark flags by message number. Trouble with the mark file does not stop the folder:
// it is logged, the hash comes back empty or with what was read, and importFolderFiles() takes a
// missing number as flags 0.
QHash<quint32, quint32> FilterSylpheed::Private::readMarks(const QList<SourceEntry>& entries,
                                                           const QByteArray& native, const QSet<quint32>& numbers)
{
    QHash<quint32, quint32> marks;
    const QByteArray name = QFile::encodeName(q->markFile());
    // The search needs the full listing, since importFolderFiles() drops hidden entries from its
    // own list. Entries are matched by their native names, so the wanted name is encoded first.
    const auto found = std::find_if(entries.cbegin(), entries.cend(),
                                    [&](const SourceEntry& e) { return e.nativeName == name; });
    // Without a numbered file no flag could be used, so the mark file is not even opened.
    if (found == entries.cend() || numbers.isEmpty()) {
        return marks;
    }
    FilterInfo* info = q->filterInfo();
    const QString shown = SourceTree::displayName(found->nativePath);
    QFile file;
    QString error;
    if (found->kind != SourceEntry::Kind::File
        || !SourceTree::openMailbox(found->nativePath, file, walk->delivery(), &error)) {
        qCWarning(FERRY_LOG).noquote() << error;
        info->addErrorLogEntry(
            i18n("Unable to read the mark file %1; the messages of this folder are imported as read.", shown));
        return marks;
    }
    BinaryReader reader(&file);
    // The first callback accepts only numbers that have a file here, so records of messages long
    // gone stay out of the hash; the second lets a long read notice a stop request.
    const MarkFileReport report = readMarkFile(
        reader, &marks, [&](quint32 number) { return numbers.contains(number); },
        [this] { return walk->shouldStop(); });
    switch (report.kind) {
    case MarkFileReport::Kind::Read:
        break;
    case MarkFileReport::Kind::TooShort:
    case MarkFileReport::Kind::Unknown:
        info->addErrorLogEntry(i18n("The mark file %1 is damaged or of an unknown version; the messages of this "
                                    "folder are imported as read.",
                                    shown));
        break;
    }
    if (report.truncated) {
        info->addErrorLogEntry(
            i18n("The mark file %1 ends inside a record; that record was left out.", shown));
    }
    return marks;
}

void FilterSylpheed::Private::importFolderFiles(const QList<SourceEntry>& entries, const QByteArray& native,
                                                const QString& relative)
{
    FilterInfo* info = q->filterInfo();
    QList<SourceEntry> files;
    QSet<quint32> numbers;
    for (const SourceEntry& entry : entries) {
        // Only directories and hidden entries are dropped; another kind that is not a plain file
        // stays listed, so that one named like a message is reported below instead of vanishing.
        if (entry.kind == SourceEntry::Kind::Directory || entry.isHidden()) {
            continue;
        }
        files << entry;
        const qint64 number = mhMessageNumber(entry.name);
        if (number >= 0) {
            numbers.insert(quint32(number));
        }
    }
    // Messages in the order of their numbers (2 before 10), then any other files by name.
    std::stable_sort(files.begin(), files.end(), [](const SourceEntry& a, const SourceEntry& b) {
        const qint64 na = mhMessageNumber(a.name);
        const qint64 nb = mhMessageNumber(b.name);
        // With exactly one numbered name, that one goes first. Two unnumbered names compare equal,
        // so the stable sort keeps them in the order of the listing: "notes", "10", "2" becomes
        // "2", "10", "notes".
        if ((na < 0) != (nb < 0)) {
            return na >= 0;
        }
        return na >= 0 && na < nb;
    });
    const QHash<quint32, quint32> marks = readMarks(entries, native, numbers);

    const qint64 count = files.size();
    QString target;
    qint64 position = 0;
    for (const SourceEntry& file : std::as_const(files)) {
        // Counted before any skip, so progress reflects the place in the list: if the second of
        // four files is skipped, the third still reports 3 of 4.
        ++position;
        if (walk->shouldStop()) {
            return;
        }
        // Tested before the message name, so the program's own files are passed over without a log
        // line.
        if (q->excludeFile(file.name)) {
            continue;
        }
        const QString shownPath = SourceTree::displayName(file.nativePath);
        // Messages are the files named by their numbers; anything else in a mail
        // folder (a deleted message kept as ",12", a note, a picture) is not one.
        if (!isMhMessageName(file.name)) {
            info->addInfoLogEntry(i18n("Skipped %1: it is not a message file.", shownPath));
            continue;
        }
        // Still null at the first file named like a message, so a folder is announced once, and
        // one without such files not at all.
        if (target.isNull()) {
            target = q->defaultInstallFolder() + relative;
            const QString shown = target.mid(q->defaultInstallFolder().length() - 1);
            info->addInfoLogEntry(i18n("Import folder %1...", shown));
            info->setFrom(shown);
            info->setTo(target);
            target = SourceWalk::folderPath(target);
        }
        if (file.kind != SourceEntry::Kind::File) {
            walk->delivery().reportFailedSource(i18n("%1 is not a regular file and was not imported.", shownPath));
            continue;
        }
        const qint64 number = mhMessageNumber(file.name);
        // The sign is tested first because -1 cast to quint32 would look up 4294967295. A message
        // without a record gets flags 0.
        const quint32 flags = number >= 0 ? marks.value(quint32(number), 0) : 0;
        // The mark file is the folder's record of the state, an unread message's too.
        MessageMetadata metadata = MessageMetadata::fromStatus(statusFromMarkFlags(flags));
        metadata.statusRecorded = true;
        walk->delivery().deliverNativeFile(target, file.nativePath, shownPath, metadata);
        info->setCurrent(Progress::filePercent(position, count));
    }
}

FilterSylpheed::FilterSylpheed()
    : Filter(i18n("Import Sylpheed Maildirs and Folder Structure"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>Sylpheed import filter</b></p>"
                  "<p>Select the base directory of the Sylpheed mailfolder you want to import "
                  "(usually: ~/Mail ).</p>"
                  "<p>Since it is possible to recreate the folder structure, the folders "
                  "will be stored under: \"Sylpheed-Import\" in your local folder.</p>"
                  "<p>This filter also recreates the status of message, e.g. new or forwarded.</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterSylpheed::~FilterSylpheed() = default;

QString FilterSylpheed::defaultSettingsPath()
{
    return QDir::homePath() + QLatin1String("/.sylpheed-2.0/");
}

QString FilterSylpheed::isMailerFound()
{
    if (QFileInfo(defaultSettingsPath()).isDir()) {
        return i18nc("name of sylpheed application", "Sylpheed");
    }
    return QString();
}

QString FilterSylpheed::folderListMailboxPath(const QString& file, bool* found)
{
    if (found) {
        *found = false;
    }
    if (!QFileInfo::exists(file)) {
        return QString();
    }
    QFile list(file);
    if (!list.open(QIODevice::ReadOnly)) {
        qCWarning(FERRY_LOG) << "Impossible to open " << file;
        return QString();
    }
    QString path;
    QString error;
    if (!readFolderListMhPath(&list, &path, &error)) {
        if (!error.isEmpty()) {
            qCDebug(FERRY_LOG).noquote() << "Unable to load document.Parse error in" << error;
        }
        return QString();
    }
    if (found) {
        *found = true;
    }
    // A null path after a successful read means the mailbox has no path attribute; the empty,
    // non-null string keeps that apart from the null of a failure.
    return path.isNull() ? QLatin1String("") : path;
}

QString FilterSylpheed::localMailDirPath()
{
    return folderListMailboxPath(defaultSettingsPath() + QLatin1String("/folderlist.xml"));
}

bool FilterSylpheed::excludeFile(const QString& file)
{
    return file.endsWith(QLatin1String(".sylpheed_cache")) || file.endsWith(QLatin1String(".sylpheed_mark"))
        || file.endsWith(QLatin1String(".mh_sequences"));
}

QString FilterSylpheed::defaultInstallFolder() const
{
    return i18nc("define folder name where we will import sylpheed mails", "Sylpheed-Import") + QLatin1Char('/');
}

QString FilterSylpheed::markFile() const
{
    return QStringLiteral(".sylpheed_mark");
}

void FilterSylpheed::import()
{
    QString start = localMailDirPath();
    if (start.isEmpty()) {
        start = QDir::homePath();
    }
    const QString chosen =
        FileDialogs::instance()->getExistingDirectory(nullptr, QString(), start, QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty()) {
        importMails(chosen);
    }
}

void FilterSylpheed::importMails(const QString& maildir)
{
    SourceWalk walk(this);
    if (!walk.beginDirectory(maildir)) {
        return;
    }
    // Set only after beginDirectory() has succeeded, and needed before the tree runs because
    // importFolder() uses it. It is cleared afterwards since the walk ends with this call.
    d->walk = &walk;
    walk.runFolderTree([&] { d->importFolder(walk.root(), QString()); });
    d->walk = nullptr;
}

} // namespace Ferry
