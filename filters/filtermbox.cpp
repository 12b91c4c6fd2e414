#include "filtermbox.h"

#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxcutter_p.h"
#include "mailboxsplitter.h"
#include "messagedelivery.h"
#include "messagestatus.h"
#include "progress.h"
#include "sourcetree.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Ferry {

class FilterMBox::Private
{
};

FilterMBox::FilterMBox()
    : Filter(i18n("Import mbox Files (UNIX, Evolution)"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>mbox import filter</b></p>"
                  "<p>This filter will import mbox files into Skiff. Use this filter "
                  "if you want to import mails from Ximian Evolution or other mailers "
                  "that use this traditional UNIX format.</p>"
                  "<p><b>Note:</b> Emails will be imported into folders named after the "
                  "file they came from, prefixed with MBOX-</p>"))
    , d(std::make_unique<Private>())
{
}

FilterMBox::~FilterMBox() = default;

void FilterMBox::import()
{
    const QStringList files = FileDialogs::instance()->getOpenFileNames(
        filterInfo()->parentWidget(), QString(), QDir::homePath(),
        QStringLiteral("%1 (*.mbox)").arg(i18n("mbox Files")), QFileDialog::Options());
    importMails(files);
}

void FilterMBox::importMails(const QStringList& fileNames)
{
    FilterInfo* info = filterInfo();
    if (fileNames.isEmpty()) {
        info->alert(i18n("No files selected."));
        return;
    }

    info->setOverall(0);
    MessageDelivery delivery(this);
    QStringList names;
    for (const QString& path : fileNames) {
        names << QFileInfo(path).fileName();
    }
    const QStringList folderNames = SourceTree::mailboxFolderNames(names);
    const int count = fileNames.count();
    int index = 0;
    for (const QString& path : fileNames) {
        ++index;
        QFile source;
        QString error;
        if (!SourceTree::openMailbox(QFile::encodeName(path), source, delivery, &error)) {
            if (error.isEmpty()) {
                continue; // stopped while waiting for a writer
            }
            qCWarning(FERRY_LOG).noquote() << error;
            ++info->tally().failedSources;
            info->alert(i18n("Unable to open %1, skipping", path));
            continue;
        }

        // A pipe or FIFO has no size: its progress shows only when it ends.
        const bool stream = source.isSequential();
        const qint64 size = stream ? 0 : source.size();
        const QString folderName = QStringLiteral("MBOX-%1").arg(folderNames.at(index - 1));

        info->setCurrent(0);
        info->addInfoLogEntry(i18n("Importing emails from %1...", path));
        info->setFrom(path);
        info->setTo(folderName);

        MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
        int message = 0;
        while (!splitter.atEnd()) {
            ++message;
            splitter.writeNextMessage(delivery.begin());
            delivery.commit(folderName, MessageStatus(), i18n("message %1 of %2", message, path));

            const int current = stream ? 0 : Progress::filePercent(splitter.position(), size);
            info->setCurrent(current);
            info->setOverall(Progress::overallPercent(index, count, current));

            if (delivery.shouldStop()) {
                break;
            }
        }
        if (splitter.readFailed()) {
            delivery.reportFailedSource(i18n("Could not read %1 past byte %2: %3", path,
                                             QString::number(splitter.position()), source.errorString()));
        }
        if (stream) {
            info->setCurrent(100);
            info->setOverall(Progress::overallPercent(index, count, 100));
        }

        writeFinishedLines(i18n("Finished importing emails from %1", path),
                           [&folderName](int count) { return MailboxCutter::duplicatesLine(count, folderName); });
        clearCountDuplicate();
        source.close();
    }
}

} // namespace Ferry
