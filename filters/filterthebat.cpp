// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterthebat.h"

#include "binaryreader.h"
#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "messagestatus.h"
#include "progress.h"
#include "receiveddate.h"
#include "sourcewalk.h"
#include "thebatreader_p.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Ferry {

namespace {

// Cuts container files into messages and delivers them to a folder tree that mirrors the
// directories they came from. importMails() lists the chosen directory and passes the listing to
// walkFolderTree(), which calls importFolderFiles() for the subdirectories; that one imports the
// containers there and calls walkFolderTree() again, so the two descend by mutual recursion.
// importContainerFile() opens one container, works out its target and sends its messages one by
// one to the walk's delivery. The methods share the `walk` pointer, which is set only while
// importMails() runs.
QString topFolder()
{
    return i18nc("Define folder where we will import thebat mails", "TheBat-Import");
}

// Rules out directories but not other special entries: one named like a container reaches
// importContainerFile(), which reports it. Case does not matter, so "MESSAGES.TBB" counts.
bool isContainer(const SourceEntry& entry)
{
    return entry.kind != SourceEntry::Kind::Directory && entry.name.endsWith(QLatin1String(".tbb"), Qt::CaseInsensitive);
}

} // namespace

class FilterTheBat::Private
{
public:
    explicit Private(FilterTheBat* q)
        : q(q)
    {
    }

    // The subfolders of `native`, whose path below the mail directory is `relative`.
    void walkFolderTree(const QList<SourceEntry>& entries, const QString& relative);
    // The containers of the folder `entry`, then its subfolders.
    void importFolderFiles(const SourceEntry& entry, const QString& relative);
    void importContainerFile(const SourceEntry& entry, const QString& relative);

    FilterTheBat* const q;
    SourceWalk* walk = nullptr;
};

void FilterTheBat::Private::walkFolderTree(const QList<SourceEntry>& entries, const QString& relative)
{
    for (const SourceEntry& entry : entries) {
        if (entry.kind != SourceEntry::Kind::Directory || entry.isHidden()) {
            continue;
        }
        if (walk->shouldStop()) {
            return;
        }
        // Marking before the descent keeps a link back into the tree from recursing without end.
        // The root passes an empty path, so "Inbox" becomes "/Inbox" and "Old" inside it
        // "/Inbox/Old".
        if (walk->markVisited(entry.nativePath)) {
            importFolderFiles(entry, relative + QLatin1Char('/') + entry.name);
        }
        walk->folderDone();
    }
}

void FilterTheBat::Private::importFolderFiles(const SourceEntry& folder, const QString& relative)
{
    if (walk->shouldStop()) {
        return;
    }
    QList<SourceEntry> entries;
    if (!walk->list(folder.nativePath, &entries)) {
        return;
    }
    for (const SourceEntry& entry : std::as_const(entries)) {
        if (!isContainer(entry)) {
            continue;
        }
        importContainerFile(entry, relative);
        if (walk->shouldStop()) {
            return;
        }
    }
    walkFolderTree(entries, relative);
}

void FilterTheBat::Private::importContainerFile(const SourceEntry& entry, const QString& relative)
{
    FilterInfo* info = q->filterInfo();
    const QString path = SourceTree::displayName(entry.nativePath);
    MessageDelivery& delivery = walk->delivery();
    if (entry.kind != SourceEntry::Kind::File) {
        delivery.reportFailedSource(i18n("%1 is not a regular file and was not imported.", path));
        return;
    }
    QFile file;
    if (!walk->openMailbox(entry.nativePath, file, path)) {
        return;
    }

    // The folder is the container's directory; a container not named as the program
    // names them is a folder of its own below it, so two never merge.
    QString target = topFolder() + QLatin1Char('/') + relative;
    // "old.tbb" in "/Inbox" goes to "/Inbox/old", while "messages.tbb" goes to "/Inbox" itself.
    // Only the last suffix is cut: "a.b.tbb" gives "a.b".
    if (entry.name.compare(QLatin1String("messages.tbb"), Qt::CaseInsensitive) != 0) {
        target += QLatin1Char('/') + QFileInfo(entry.name).completeBaseName();
    }
    const QString shown = target.mid(topFolder().length() + 1);
    info->addInfoLogEntry(i18n("Import folder %1...", shown));
    info->setTo(target);
    target = SourceWalk::folderPath(target);
    info->setFrom(QLatin1String("../") + shown + QLatin1Char('/') + entry.name);

    // The container records no date of its own per message: the headers date them, and
    // failing those the container's time.
    MessageMetadata metadata;
    metadata.sourceFileTime = ReceivedDate::ofFile(file.handle());
    BinaryReader reader(&file);
    TbbReader container(reader);
    qint64 begin = 0;
    qint64 end = 0;
    int message = 0;
    while (container.next(&begin, &end)) {
        if (delivery.shouldStop()) {
            return;
        }
        ++message;
        const QString label = i18n("message %1 of %2", message, path);
        // May be null; the copy is then skipped, but the message still ends in commit() or
        // reportCutShort(), so that each begin() has its counterpart.
        QIODevice* out = delivery.begin();
        // A message that runs to where a failed read ended the data has lost its end.
        if ((out && reader.copyTo(begin, end - begin, out) != end - begin)
            || (reader.readFailed() && end >= reader.size())) {
            // Reached also when the copy was complete but the data broke off: if a failed read
            // leaves the size at 5000, a message ending at 5000 is cut short, while one ending at
            // 4200 and copied in full is committed.
            delivery.reportCutShort(label, file.errorString());
        } else {
            delivery.commit(target, metadata, label);
        }
        // Measured in bytes, because the number of messages is unknown until the container ends.
        info->setCurrent(Progress::filePercent(end, reader.size()));
    }
    // A read failure can end the loop just as the end of the container does, so the two are told
    // apart here.
    if (reader.readFailed()) {
        delivery.reportUnreadable(path, reader.size(), file.errorString());
    }
    if (message == 0) {
        // A file smaller than the leading block cannot be a container and counts as a failure; a
        // larger one without messages is merely empty and gets an info line.
        if (reader.size() < TbbReader::LeadingBlock) {
            delivery.reportFailedSource(
                i18n("%1 is too short to be a message container (%2 bytes) and holds no messages.", path,
                     QString::number(reader.size())));
        } else {
            info->addInfoLogEntry(i18n("%1 holds no messages.", path));
        }
    }
}

FilterTheBat::FilterTheBat()
    : Filter(i18n("Import The Bat! Mails and Folder Structure"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>The Bat! import filter</b></p>"
                  "<p>Select the base directory of the 'The Bat!' local mailfolder you want to import.</p>"
                  "<p><b>Note:</b> This filter imports the *.tbb-files from 'The Bat!' local folder, e.g. from "
                  "POP accounts, and not from IMAP/DIMAP accounts.</p>"
                  "<p>Since it is possible to recreate the folder structure, the folders will be stored under: ")
                 + QLatin1Char('"') + i18n("TheBat-Import") + QLatin1Char('"') + i18n(" in your local account.</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterTheBat::~FilterTheBat() = default;

void FilterTheBat::import()
{
    const QString chosen =
        FileDialogs::instance()->getExistingDirectory(nullptr, QString(), QDir::homePath(), QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty()) {
        importMails(chosen);
    }
}

void FilterTheBat::importMails(const QString& maildir)
{
    SourceWalk walk(this);
    if (!walk.beginDirectory(maildir)) {
        return;
    }
    d->walk = &walk;
    walk.runFolderTree([&] {
        // The root is listed here instead of through importFolderFiles(), so that containers lying
        // directly in it are left alone.
        QList<SourceEntry> entries;
        if (walk.list(walk.root(), &entries)) {
            d->walkFolderTree(entries, QString());
        }
    });
    d->walk = nullptr;
}

} // namespace Ferry
