// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterpst.h"

#include "filedialogs.h"
#include "filterinfo.h"
#include "outlookitemfile_p.h"
#include "itemmime_p.h"
#include "progress.h"
#include "pstreader_p.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QMap>

namespace Ferry {

namespace {

// A folder tree of a file seen as deep as this is damage or a loop; not followed.
constexpr int MaxFolderDepth = 64;

// A folder's name as one level of a folder path.
QString levelName(const QString& name)
{
    QString level = name;
    level.replace(QLatin1Char('/'), QLatin1Char('_'));
    return level.trimmed().isEmpty() ? i18n("Unnamed folder") : level;
}

} // namespace

class FilterPst::Private
{
public:
    explicit Private(FilterPst* q)
        : q(q)
    {
    }

    void importFolder(const PstFolder& folder, const QString& folderPath, int depth);
    void importItem(const PstFolder& folder, int index, const QString& folderPath,
                    QMap<ItemMime::Kind, int>& notMail);

    FilterPst* const q;
    SourceWalk* walk = nullptr;
    QString path; // the file in hand, as the user named it
};

void FilterPst::Private::importItem(const PstFolder& folder, int index, const QString& folderPath,
                                    QMap<ItemMime::Kind, int>& notMail)
{
    MessageDelivery& delivery = walk->delivery();
    const QString label = i18n("item %1 of folder %2 in %3", index + 1, folderPath, path);
    QString error;
    const std::unique_ptr<Outlook::Item> item = folder.item(index, &error);
    if (!item) {
        delivery.reportFailedMessage(i18n("Could not read %1: %2", label, error));
        return;
    }
    const ItemMime::Kind kind =
        ItemMime::kindOf(item->text(Outlook::MessageClass, item->codepage()).value_or(QString()));
    if (kind != ItemMime::Kind::Mail) {
        ++notMail[kind];
        return;
    }
    deliverOutlookItem(delivery, q->filterInfo(), *item, folderPath, label);
}

void FilterPst::Private::importFolder(const PstFolder& folder, const QString& folderPath, int depth)
{
    FilterInfo* info = q->filterInfo();
    MessageDelivery& delivery = walk->delivery();
    info->setTo(folderPath);
    QString error;
    const int items = folder.itemCount(&error);
    if (items < 0) {
        delivery.reportFailedSource(i18n("Could not read the items of folder %1 in %2: %3", folderPath, path, error));
    } else if (const std::optional<int> recorded = folder.recordedItemCount(); recorded && *recorded > items) {
        // The folder's record keeps its own count: items it names that the list of its
        // items no longer leads to are lost to damage, and each is counted.
        delivery.reportFailedMessages(*recorded - items,
                                      i18n("Folder %1 in %2 holds %3 items by its own count, but only %4 of them "
                                           "could be found: the file is damaged there.",
                                           folderPath, path, QString::number(*recorded), QString::number(items)));
    }
    QMap<ItemMime::Kind, int> notMail;
    for (int i = 0; i < items; ++i) {
        importItem(folder, i, folderPath, notMail);
        info->setCurrent(Progress::filePercent(i + 1, items));
        if (walk->shouldStop()) {
            return;
        }
    }
    if (!notMail.isEmpty()) {
        QStringList counts;
        for (auto it = notMail.cbegin(); it != notMail.cend(); ++it) {
            counts << ItemMime::kindCount(it.key(), it.value());
        }
        info->addInfoLogEntry(i18n("Not imported from folder %1, as they are not e-mail: %2", folderPath,
                                   counts.join(QStringLiteral(", "))));
    }

    const int subfolders = folder.subfolderCount(&error);
    if (subfolders < 0) {
        delivery.reportFailedSource(i18n("Could not read the subfolders of folder %1 in %2: %3", folderPath, path,
                                         error));
        return;
    }
    for (int i = 0; i < subfolders && !walk->shouldStop(); ++i) {
        const std::unique_ptr<PstFolder> sub = folder.subfolder(i, &error);
        if (!sub) {
            delivery.reportFailedSource(i18n("Could not read subfolder %1 of folder %2 in %3: %4", i + 1, folderPath,
                                             path, error));
            continue;
        }
        if (depth + 1 >= MaxFolderDepth) {
            delivery.reportFailedSource(i18n("Folder %1 in %2 lies too deep to be read.", folderPath, path));
            return;
        }
        const QString name = levelName(sub->name());
        importFolder(*sub, folderPath + QLatin1Char('/') + name, depth + 1);
    }
}

FilterPst::FilterPst()
    : Filter(i18n("Import Outlook Data Files (PST, OST)"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>Outlook data file import filter</b></p>"
                  "<p>This filter imports the e-mail of Microsoft Outlook's data files: personal folders "
                  "(.pst) and offline folders (.ost), password-protected ones too. The folders are kept "
                  "as they are in Outlook, below a folder named after the file, prefixed with PST-; read, "
                  "replied, forwarded, flagged and draft messages keep their state.</p>"
                  "<p>Contacts, appointments, tasks and notes are counted in the log but not imported.</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterPst::~FilterPst() = default;

void FilterPst::import()
{
    importMails(FileDialogs::instance()->getOpenFileNames(
        filterInfo()->parentWidget(), QString(), QDir::homePath(),
        QStringLiteral("%1 (*.pst *.ost *.PST *.OST)").arg(i18n("Outlook Data Files")), QFileDialog::Options()));
}

void FilterPst::importMails(const QStringList& paths)
{
    SourceWalk walk(this);
    if (!walk.beginFiles(paths)) {
        return;
    }
    d->walk = &walk;
    FilterInfo* info = filterInfo();
    info->setOverall(0);
    const QStringList folderNames = SourceWalk::folderNamesOf(paths);
    for (int index = 0; index < paths.size() && !walk.shouldStop(); ++index) {
        d->path = paths.at(index);
        const QString top = QStringLiteral("PST-%1").arg(folderNames.at(index));
        info->setFrom(d->path);
        info->setCurrent(0);
        info->addInfoLogEntry(i18n("Importing emails from %1...", d->path));
        // The file is the source its items are named by, by their number in it.
        QFile source(d->path);
        if (source.open(QIODevice::ReadOnly)) {
            walk.delivery().setSource(d->path, &source);
        } else {
            walk.delivery().setSource(d->path);
        }
        PstFile file;
        QString error;
        std::unique_ptr<PstFolder> root;
        if (file.open(QFile::encodeName(d->path), &error)) {
            root = file.mailFolders(&error);
        }
        if (!root) {
            walk.delivery().reportFailedSource(i18n("Could not open %1 as an Outlook data file: %2", d->path, error));
            continue;
        }
        d->importFolder(*root, top, 0);
        root.reset();
        info->setOverall(Progress::filePercent(index + 1, paths.size()));
        walk.finishMailbox(d->path, top);
    }
    d->walk = nullptr;
    walk.writeCanceled();
    walk.endProgress();
}

} // namespace Ferry
