// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filtermsg.h"

#include "filedialogs.h"
#include "filterinfo.h"
#include "msgreader_p.h"
#include "outlookitemfile_p.h"
#include "itemmime_p.h"
#include "progress.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Ferry {

// Turns Outlook items into mail messages and delivers them, one item to a file. The import loop
// names a folder for each file and calls the file-level function, which opens the file, turns away
// items that are not mail and passes the rest to the item-level function. That one builds the
// message bytes and metadata and hands them to the delivery. Parts that could not be read do not
// hold a message back: it is delivered without them and an error line lists them, unless the
// delivery itself failed.
MessageDelivery::Outcome deliverOutlookItem(MessageDelivery& delivery, FilterInfo* info, const Outlook::Item& item,
                                            const QString& folderPath, const QString& label)
{
    const ItemMime::Built built = ItemMime::build(item);
    const MessageDelivery::Outcome outcome =
        delivery.deliverBytes(folderPath, built.bytes, ItemMime::metadata(item), label);
    if (!built.missing.isEmpty() && outcome != MessageDelivery::Outcome::Failed) {
        info->addErrorLogEntry(i18n("%1 was imported without the parts that could not be read: %2", label,
                                    built.missing.join(QStringLiteral("; "))));
    }
    return outcome;
}

// Failed means the file could not be opened as an item file, or its delivery failed; Empty is
// returned for an item that is not mail, which is logged as information and not as an error.
MessageDelivery::Outcome deliverOutlookItemFile(MessageDelivery& delivery, FilterInfo* info,
                                                const QByteArray& nativePath, const QString& shownPath,
                                                const QString& folderPath)
{
    // The file is the source its one message is named by in the run's record.
    QFile source(QFile::decodeName(nativePath));
    // This opening serves only the record; the item is read through its own opening of the path
    // below. Failing here is therefore not reported, and the source is then set by name alone.
    if (source.open(QIODevice::ReadOnly)) {
        delivery.setSource(shownPath, &source);
    } else {
        delivery.setSource(shownPath);
    }
    MsgFile file;
    QString error;
    if (!file.open(nativePath, &error)) {
        delivery.reportFailedSource(i18n("Could not open %1 as an Outlook item file: %2", shownPath, error));
        return MessageDelivery::Outcome::Failed;
    }
    const Outlook::Item& item = file.item();
    // An item without a message class is judged by an empty string, so the choice of kind stays in
    // one place.
    const ItemMime::Kind kind =
        ItemMime::kindOf(item.text(Outlook::MessageClass, item.codepage()).value_or(QString()));
    if (kind != ItemMime::Kind::Mail) {
        info->addInfoLogEntry(i18n("Not imported from %1, as it is not e-mail: %2", shownPath,
                                   ItemMime::kindCount(kind, 1)));
        return MessageDelivery::Outcome::Empty;
    }
    return deliverOutlookItem(delivery, info, item, folderPath, shownPath);
}

class FilterMsg::Private
{
};

FilterMsg::FilterMsg()
    : Filter(i18n("Import Outlook Message Files (.msg)"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>Outlook message file import filter</b></p>"
                  "<p>This filter imports e-mails that Microsoft Outlook saved one to a file (.msg), with "
                  "their attachments and their read, replied, forwarded, flagged and draft state. The "
                  "messages are placed in a folder named after the directory they were in, prefixed with "
                  "MSG-</p>"))
    , d(std::make_unique<Private>())
{
}

FilterMsg::~FilterMsg() = default;

void FilterMsg::import()
{
    importMails(FileDialogs::instance()->getOpenFileNames(
        filterInfo()->parentWidget(), QString(), QDir::homePath(),
        QStringLiteral("%1 (*.msg *.MSG)").arg(i18n("Outlook Message Files")), QFileDialog::Options()));
}

void FilterMsg::importMails(const QStringList& paths)
{
    SourceWalk walk(this);
    if (!walk.beginFiles(paths)) {
        return;
    }
    FilterInfo* info = filterInfo();
    info->setOverall(0);
    for (int index = 0; index < paths.size(); ++index) {
        const QString& path = paths.at(index);
        // Made absolute first, so a bare "a.msg" gets a directory name too. "/home/u/mails/a.msg"
        // goes to "MSG-mails", and files from different directories with the same last name share
        // a folder.
        const QString folderName = QStringLiteral("MSG-%1").arg(QFileInfo(path).absoluteDir().dirName());
        info->setFrom(path);
        info->setTo(folderName);
        // The outcome is not looked at: a file that fails has been reported by then, and the run
        // goes on with the next.
        deliverOutlookItemFile(walk.delivery(), info, QFile::encodeName(path), path, folderName);
        info->setCurrent(100);
        // Counts files and not bytes; index + 1 makes the last file complete the bar.
        info->setOverall(Progress::filePercent(index + 1, paths.size()));
        if (walk.shouldStop()) {
            break;
        }
    }
    // Reached after a stop as well. A single file is named itself, several by the directory of the
    // first, even if the others lie elsewhere; the list must hold at least one path.
    walk.finishRun(paths.size() == 1 ? paths.first() : QFileInfo(paths.first()).absolutePath());
    clearCountDuplicate();
    walk.endProgress();
}

} // namespace Ferry
