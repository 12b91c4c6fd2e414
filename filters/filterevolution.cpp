// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterevolution.h"

#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "progress.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>

namespace Ferry {

namespace {
const QLatin1String mailboxName("mbox");
const QLatin1String subFoldersName("subfolders");
} // namespace

class FilterEvolution::Private
{
public:
    explicit Private(FilterEvolution* q)
        : q(q)
    {
    }

    // The folder's own mailbox, then its subfolders, depth first.
    void walkMboxTree(const QByteArray& dir, const QString& rootFolder, const QString& subFolder);
    void splitMailbox(const QByteArray& path, const QString& rootFolder, const QString& subFolder);
    // The folder directories of `dir`; false, reported, when it cannot be read.
    bool listFolders(const QByteArray& dir, QList<SourceEntry>* folders);

    FilterEvolution* const q;
    SourceWalk* walk = nullptr;
};

bool FilterEvolution::Private::listFolders(const QByteArray& dir, QList<SourceEntry>* folders)
{
    QList<SourceEntry> entries;
    if (!walk->list(dir, &entries)) {
        return false;
    }
    for (const SourceEntry& entry : std::as_const(entries)) {
        if (entry.kind != SourceEntry::Kind::Directory) {
            continue;
        }
        if (entry.isHidden()) {
            q->filterInfo()->addInfoLogEntry(
                i18n("Skipped hidden folder %1.", SourceTree::displayName(entry.nativePath)));
            continue;
        }
        *folders << entry;
    }
    return true;
}

void FilterEvolution::Private::walkMboxTree(const QByteArray& dir, const QString& rootFolder,
                                            const QString& subFolder)
{
    if (walk->shouldStop() || !walk->markVisited(dir)) {
        return;
    }
    QList<SourceEntry> entries;
    if (!walk->list(dir, &entries)) {
        return;
    }
    const SourceEntry* mailbox = nullptr;
    const SourceEntry* subFolders = nullptr;
    for (const SourceEntry& entry : std::as_const(entries)) {
        if (entry.nativeName == mailboxName.data()) {
            mailbox = &entry;
        } else if (entry.nativeName == subFoldersName.data()) {
            subFolders = &entry;
        }
    }
    if (mailbox && walk->markVisited(mailbox->nativePath)) {
        splitMailbox(mailbox->nativePath, rootFolder, subFolder);
    }
    if (!subFolders || q->filterInfo()->shouldTerminate()) {
        return;
    }
    QList<SourceEntry> folders;
    if (!listFolders(subFolders->nativePath, &folders)) {
        return;
    }
    for (const SourceEntry& folder : std::as_const(folders)) {
        if (q->filterInfo()->shouldTerminate()) {
            return;
        }
        const QString newSubFolder = subFolder.isNull() ? folder.name : subFolder + QLatin1Char('/') + folder.name;
        walkMboxTree(folder.nativePath, rootFolder, newSubFolder);
    }
}

void FilterEvolution::Private::splitMailbox(const QByteArray& path, const QString& rootFolder,
                                            const QString& subFolder)
{
    FilterInfo* info = q->filterInfo();
    const QString filePath = SourceTree::displayName(path);
    QFile source;
    if (!walk->openMailbox(path, source, filePath)) {
        return;
    }
    const qint64 size = source.size();
    info->setCurrent(0);

    QString shown = filePath;
    if (shown.length() > 20) {
        shown.replace(q->mailDir(), QStringLiteral(".."));
        shown.remove(QLatin1String("subfolders/"));
    }
    info->setFrom(shown);
    info->setTo(subFolder.isNull() ? QString() : QString(subFolder).remove(QLatin1String("subfolders/")));
    info->addInfoLogEntry(i18n("Importing emails from %1...", shown));

    QString folderPath = QStringLiteral("Evolution-Import/") + rootFolder;
    if (!subFolder.isNull()) {
        folderPath += QLatin1Char('/') + subFolder;
    }

    MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
    const auto end = walk->delivery().deliverMailbox(splitter, source, folderPath, filePath, [&](MailboxSplitter& cut) {
        info->setCurrent(Progress::filePercent(cut.position(), size));
    });
    if (end == MessageDelivery::MailboxEnd::Stopped) {
        return;
    }
    walk->writeDuplicates();
    q->clearCountDuplicate();
}

FilterEvolution::FilterEvolution()
    : Filter(i18n("Import Evolution 1.x Local Mails and Folder Structure"),
             i18n("Ferry developers"),
             i18n("<p><b>Evolution 1.x import filter</b></p>"
                  "<p>Select the base directory of Evolution's mails (usually ~/evolution/local).</p>"
                  "<p>Since it is possible to recreate the folder structure, the folders"
                  " will be stored under: \"Evolution-Import\".</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterEvolution::~FilterEvolution() = default;

QString FilterEvolution::defaultSettingsPath()
{
    return QDir::homePath() + QLatin1String("/evolution/local");
}

QString FilterEvolution::isMailerFound()
{
    if (QDir(defaultSettingsPath()).exists()) {
        return i18nc("name of evolution application", "Evolution");
    }
    return QString();
}

void FilterEvolution::import()
{
    importMails(FileDialogs::instance()->getExistingDirectory(filterInfo()->parentWidget(), QString(),
                                                              SourceWalk::startDirectory(defaultSettingsPath()),
                                                              QFileDialog::ShowDirsOnly));
}

void FilterEvolution::importMails(const QString& maildir)
{
    FilterInfo* info = filterInfo();
    SourceWalk walk(this);
    if (!walk.beginDirectory(maildir)) {
        return;
    }
    d->walk = &walk;
    if (!walk.refuseHome()) {
        info->setOverall(0);
        QList<SourceEntry> folders;
        d->listFolders(walk.root(), &folders);
        const int count = folders.count();
        int index = 0;
        for (const SourceEntry& folder : std::as_const(folders)) {
            if (info->shouldTerminate()) {
                break;
            }
            ++index;
            d->walkMboxTree(folder.nativePath, folder.name, QString());
            info->setOverall(Progress::filePercent(index, count));
        }
    }
    d->walk = nullptr;
    walk.writeFinished(mailDir());
    walk.writeCanceled();
    walk.endProgress();
}

} // namespace Ferry
