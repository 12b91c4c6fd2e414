#include "filtermbox.h"

#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "messagestatus.h"
#include "progress.h"
#include "scratchfile.h"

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
    const QString tempPath = QDir::tempPath();
    const int count = fileNames.count();
    int index = 0;
    for (const QString& path : fileNames) {
        ++index;
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly)) {
            info->alert(i18n("Unable to open %1, skipping", path));
            continue;
        }

        const QFileInfo fileInfo(source);
        const qint64 size = fileInfo.size();
        const QString folderName = QStringLiteral("MBOX-%1").arg(fileInfo.completeBaseName());

        info->setCurrent(0);
        info->addInfoLogEntry(i18n("Importing emails from %1...", path));
        info->setFrom(path);
        info->setTo(folderName);

        MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
        while (!splitter.atEnd()) {
            ScratchFile messageFile(tempPath, QStringLiteral("ferry-mbox-"));
            messageFile.open();
            splitter.writeNextMessage(&messageFile);
            // A message that could not be written in full (a full temporary
            // directory) would reach the store cut short: leave it out.
            const bool written = messageFile.flush();

            if (messageFile.size() < 1) {
                qCWarning(FERRY_LOG) << "Message size is 0 bytes, not importing it.";
            } else if (!written) {
                qCWarning(FERRY_LOG).noquote()
                    << QStringLiteral("write(%1) failed: %2").arg(messageFile.fileName(), messageFile.errorString());
                info->addErrorLogEntry(i18n("Could not import %1", messageFile.fileName()));
            } else if (!importMessage(folderName, messageFile.fileName(), info->removeDupMessage(), MessageStatus())) {
                info->addErrorLogEntry(i18n("Could not import %1", messageFile.fileName()));
            }

            const int current = Progress::filePercent(source.pos(), size);
            info->setCurrent(current);
            info->setOverall(Progress::overallPercent(index, count, current));

            if (info->shouldTerminate()) {
                break;
            }
        }

        info->addInfoLogEntry(i18n("Finished importing emails from %1", path));
        if (countDuplicates() > 0) {
            info->addInfoLogEntry(i18np("1 duplicate message not imported to folder %2 in Skiff",
                                        "%1 duplicate messages not imported to folder %2 in Skiff",
                                        countDuplicates(), folderName));
        }
        if (info->shouldTerminate()) {
            info->addInfoLogEntry(i18n("Finished import, canceled by user."));
        }
        clearCountDuplicate();
        source.close();
    }
}

} // namespace Ferry
