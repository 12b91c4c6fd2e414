/*
 * Moves the messages of a mailbox one after the other from a splitter into a delivery, and holds
 * the reports and small helpers that go with such an import. The splitter writes into the device
 * that begin() returns; then commit() hands the message over, or discard() drops it if a read
 * failed on the way. Lost messages and lost sources are reported separately. The tree guard stands
 * apart from the cutting: it remembers canonical paths, so that a walk can ask whether it has been
 * somewhere before.
 */
#include "mailboxcutter_p.h"

#include "ferry_debug.h"
#include "filter.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "messagedelivery.h"
#include "messagestatus.h"
#include "sourcetree.h"

#include <tarni18n.h>

#include <QDir>
#include <QFileInfo>
#include <QIODevice>

namespace Ferry {

MailboxCutter::End MailboxCutter::deliverAll(MailboxSplitter& splitter, MessageDelivery& delivery,
                                             const QString& folderPath, const QString& shownPath,
                                             const QIODevice& source, const std::function<void()>& afterMessage)
{
    // Failed messages count too, so the number in a label is the message's place in the source,
    // not the number delivered.
    int message = 0;
    while (!splitter.atEnd()) {
        ++message;
        const QString label = i18n("message %1 of %2", message, shownPath);
        splitter.writeNextMessage(delivery.begin());
        if (splitter.readFailed()) {
            // The read that failed ended this message, so its end is missing.
            reportCutShort(delivery, label);
        } else {
            delivery.commit(folderPath, MessageStatus(), label);
        }
        if (afterMessage) {
            afterMessage();
        }
        // Polled once the message has been committed or discarded, so a stop does not leave a
        // half-written one on the delivery.
        if (delivery.shouldStop()) {
            return End::Stopped;
        }
    }
    // Tested again after the loop because a read can also fail where no message was being cut. If
    // one was, the user gets two lines: one for the message, one for the source.
    if (splitter.readFailed()) {
        delivery.reportFailedSource(i18n("Could not read %1 past byte %2: %3", shownPath,
                                         QString::number(splitter.position()), source.errorString()));
    }
    return End::Finished;
}

void MailboxCutter::reportCutShort(MessageDelivery& delivery, const QString& label)
{
    delivery.discard();
    delivery.reportFailedMessage(i18n("Could not import %1", i18nc("a message, and why it failed", "%1 (%2)", label,
                                                                   i18n("its end could not be read"))));
}

void MailboxCutter::reportUnopenable(FilterInfo* info, const QString& error, const QString& shownPath)
{
    if (error.isEmpty()) {
        return;
    }
    qCWarning(FERRY_LOG).noquote() << error;
    ++info->tally().failedSources;
    info->alert(i18n("Unable to open %1, skipping", shownPath));
}

bool MailboxCutter::listFolder(const QByteArray& dir, QList<SourceEntry>* entries, MessageDelivery& delivery)
{
    QString error;
    if (SourceTree::list(dir, entries, &error)) {
        return true;
    }
    qCWarning(FERRY_LOG).noquote() << error;
    delivery.reportFailedSource(i18n("Unable to read folder %1, skipping", SourceTree::displayName(dir)));
    return false;
}

QStringList MailboxCutter::folderNamesOf(const QStringList& paths)
{
    // The names are collected before the helper is called, since it has to see them together to
    // find two that would clash.
    QStringList names;
    for (const QString& path : paths) {
        names << QFileInfo(path).fileName();
    }
    return SourceTree::mailboxFolderNames(names);
}

QString MailboxCutter::startDirectory(const QString& dir)
{
    return QDir(dir).exists() ? dir : QDir::homePath();
}

void MailboxCutter::finishMailbox(Filter* filter, const QString& path, const QString& folderName)
{
    FilterInfo* info = filter->filterInfo();
    info->addInfoLogEntry(i18n("Finished importing emails from %1", path));
    if (filter->countDuplicates() > 0) {
        info->addInfoLogEntry(duplicatesLine(filter->countDuplicates(), folderName));
    }
    // Cleared last, after the duplicates line has read the count.
    filter->clearCountDuplicate();
}

QString MailboxCutter::duplicatesLine(int count, const QString& folderName)
{
    return i18np("1 duplicate message not imported to folder %2 in Skiff",
                 "%1 duplicate messages not imported to folder %2 in Skiff", count, folderName);
}

bool TreeGuard::markVisited(const QByteArray& native)
{
    const QByteArray canonical = SourceTree::canonicalPath(native);
    if (canonical.isEmpty()) {
        return true; // nothing to compare; opening it reports the problem
    }
    if (mVisited.contains(canonical)) {
        mInfo->addInfoLogEntry(i18n("Skipping %1: already imported through another path.",
                                    SourceTree::displayName(native)));
        return false;
    }
    // Remembered before the caller reads the place, so a link found inside it that leads back here
    // is recognised.
    mVisited.insert(canonical);
    return true;
}

} // namespace Ferry
