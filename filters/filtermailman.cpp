// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filtermailman.h"

#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "progress.h"
#include "sourcewalk.h"

#include <tarncompressiondevice.h>
#include <tarni18n.h>

#include <QDir>
#include <QFileInfo>

namespace Ferry {

namespace {

// The archives write addresses as "user at host"; on a message's first line they are
// turned back. The whole line is kept, zero bytes and all.
void restoreAddresses(QByteArray& line)
{
    line.replace(" at ", "@");
}

} // namespace

class FilterMailmanGzip::Private
{
};

FilterMailmanGzip::FilterMailmanGzip()
    : Filter(i18n("Import mailman gzip Files"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>mailman gzip import filter</b></p>"
                  "<p>This filter will import mailman gzipped files into Skiff.</p>"
                  "<p><b>Note:</b> Emails will be imported into folders named after the "
                  "file they came from, prefixed with MAILMAN-</p>"))
    , d(std::make_unique<Private>())
{
}

FilterMailmanGzip::~FilterMailmanGzip() = default;

void FilterMailmanGzip::import()
{
    const QStringList files = FileDialogs::instance()->getOpenFileNames(
        filterInfo()->parentWidget(), QString(), QDir::homePath(),
        QStringLiteral("%1 (*.txt.gz)").arg(i18n("gzip Files")), QFileDialog::Options());
    importMails(files);
}

void FilterMailmanGzip::importMails(const QStringList& fileNames)
{
    SourceWalk walk(this);
    if (!walk.beginFiles(fileNames)) {
        return;
    }
    FilterInfo* info = filterInfo();
    info->setOverall(0);
    const QStringList folderNames = SourceWalk::folderNamesOf(fileNames);
    const int count = fileNames.count();
    int index = 0;
    for (const QString& path : fileNames) {
        ++index;
        const QFileInfo file(path);
        // A damaged stream fails its read rather than ending: the splitter then knows
        // the archive is cut short.
        TarnCompressionDevice source(path, TarnCompressionDevice::GZip);
        // A member whose check fails at its end holds wrong bytes in some message:
        // none of its messages is taken in as good.
        source.setCheckingMembers(true);
        if (file.isDir() || !source.open(QIODevice::ReadOnly)) {
            const QString why = file.isDir() ? i18nc("why a file could not be read", "a directory") : source.errorString();
            walk.reportUnopenable(QStringLiteral("open(%1) failed: %2").arg(path, why), path);
            continue;
        }
        // Progress is the share of the compressed file read: the decompressed size is
        // not known before the end.
        const qint64 size = file.size();
        const QString folderName = QStringLiteral("MAILMAN-%1").arg(folderNames.at(index - 1));

        info->setCurrent(0);
        info->addInfoLogEntry(i18n("Importing emails from %1...", path));
        info->setFrom(path);
        info->setTo(folderName);

        MailboxSplitter::Policy policy;
        policy.rewriteFirstLine = restoreAddresses;
        MailboxSplitter splitter(&source, policy);
        if (size == 0 || (splitter.atEnd() && splitter.readFailed())) {
            // Nothing came out of it at all: it is no gzip file, or an empty one.
            walk.delivery().reportFailedSource(i18n("Could not read %1 as a gzip-compressed file: %2", path,
                                                    size == 0 ? i18n("the file is empty") : source.errorString()));
        } else {
            walk.delivery().deliverMailbox(
                splitter, source, folderName, path,
                [&](MailboxSplitter& cut) {
                    const int current = cut.atEnd() ? 100 : Progress::filePercent(source.compressedPos(), size);
                    info->setCurrent(current);
                    info->setOverall(Progress::overallPercent(index, count, current));
                },
                file.lastModified().toUTC());
        }

        walk.finishMailbox(path, folderName);
        walk.writeCanceled();
        source.close();
    }
}

} // namespace Ferry
