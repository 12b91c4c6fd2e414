// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filtermbox.h"

#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "progress.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>

namespace Ferry {

// Imports the chosen mbox files one after another, each into a folder of its own. The dialog only
// supplies the list; the rest happens in the method that takes file names, which can also be
// called directly. For each file it opens the source, announces it, lets the delivery pull
// messages from a splitter, and then writes the closing lines. A single walk spans the whole list.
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
    SourceWalk walk(this);
    if (!walk.beginFiles(fileNames)) {
        return;
    }
    FilterInfo* info = filterInfo();
    info->setOverall(0);
    // Worked out from the whole list at once and matched by position, so the list must not be
    // filtered or reordered afterwards.
    const QStringList folderNames = SourceWalk::folderNamesOf(fileNames);
    const int count = fileNames.count();
    int index = 0;
    // The stop flag is polled after each message only: every file picked is still
    // opened, one message of it cut, and its closing lines written.
    for (const QString& path : fileNames) {
        ++index;
        QFile source;
        // The index has already moved on at this point. If the second of three files does not
        // open, the third still takes the name at position 2, its own.
        if (!walk.openMailbox(QFile::encodeName(path), source, path)) {
            continue;
        }

        // A pipe or FIFO has no size: its progress shows only when it ends.
        const bool stream = source.isSequential();
        // The 0 for a stream is a placeholder that is never used as a divisor, since the callback
        // below tests for a stream before working out a percentage.
        const qint64 size = stream ? 0 : source.size();
        const QString folderName = QStringLiteral("MBOX-%1").arg(folderNames.at(index - 1));

        info->setCurrent(0);
        info->addInfoLogEntry(i18n("Importing emails from %1...", path));
        info->setFrom(path);
        info->setTo(folderName);

        MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
        // Called as messages are cut; it captures the size and index by reference, which is sound
        // because delivery finishes before either goes out of scope.
        walk.delivery().deliverMailbox(splitter, source, folderName, path, [&](MailboxSplitter& cut) {
            const int current = stream ? 0 : Progress::filePercent(cut.position(), size);
            info->setCurrent(current);
            info->setOverall(Progress::overallPercent(index, count, current));
        });
        // The callback reported 0 throughout for a stream, so the file is brought to 100 here,
        // whatever the number of messages.
        if (stream) {
            info->setCurrent(100);
            info->setOverall(Progress::overallPercent(index, count, 100));
        }

        walk.finishMailbox(path, folderName);
        // Runs once per opened file, inside the loop; files that did not open skip it along with
        // the closing lines.
        walk.writeCanceled();
        source.close();
    }
}

} // namespace Ferry
