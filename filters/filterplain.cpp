// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterplain.h"

#include "ferry_debug.h"
#include "filedialogs.h"
#include "filekind.h"
#include "outlookitemfile_p.h"
#include "filterinfo.h"
#include "messagestatus.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>

namespace Ferry {

namespace {

// Stores the message files of one directory, without its subdirectories, in a single folder
// prefixed with PLAIN-. importMails lists the directory, keeps the files whose names pass this
// test and gives them one by one to deliverMessageFile, which goes by the content to hand a file
// over, read it as an Outlook item or refuse it. A stop takes effect between two files.
bool isMessageFileName(const QByteArray& name)
{
    const QByteArray lower = name.toLower();
    return lower.endsWith(".eml") || lower.endsWith(".txt") || lower.endsWith(".msg");
}

// What becomes of a file of the folder: a text message is handed over where it lies;
// a file whose first bytes show it is something else is named and counted as a
// failed source, and nothing of it is stored.
void deliverMessageFile(SourceWalk& walk, const SourceEntry& file, const QString& folderName)
{
    // The extension only got the file this far. A ".txt" file that holds a PDF is refused, and a
    // ".msg" file that holds plain text goes the same way as an ".eml" file.
    const FileKind::Kind kind = FileKind::ofFile(file.nativePath);
    switch (kind) {
    case FileKind::Kind::Text:
        walk.deliverFile(file, folderName, MessageStatus(), file.name);
        return;
    case FileKind::Kind::OutlookItem:
        // Outlook saved the item in its own format: it is read as the msg filter reads it.
        deliverOutlookItemFile(walk.delivery(), walk.info(), file.nativePath, SourceTree::displayName(file.nativePath),
                               folderName);
        return;
    // Named one by one and not under a default, so a compiler can warn when a new kind is not
    // handled. They all leave the switch for the refusal below.
    case FileKind::Kind::CompoundDocument:
    case FileKind::Kind::Zip:
    case FileKind::Kind::Pdf:
    case FileKind::Kind::Image:
    case FileKind::Kind::Gzip:
        break;
    }
    walk.delivery().reportFailedSource(FileKind::notMailLine(kind, SourceTree::displayName(file.nativePath)));
}

} // namespace

// Empty, because the state of a run is local to importMails.
class FilterPlain::Private
{
};

FilterPlain::FilterPlain()
    : Filter(i18n("Import Plain Text Emails"),
             QStringLiteral("Ferry developers"),
             i18n("<p>Select the directory containing the emails on your system. The emails are placed in a folder "
                  "with the same name as the directory they were in, prefixed by PLAIN-</p>"
                  "<p>This filter will import all .msg, .eml and .txt emails.</p>"))
    , d(std::make_unique<Private>())
{
}

FilterPlain::~FilterPlain() = default;

void FilterPlain::import()
{
    importMails(FileDialogs::instance()->getExistingDirectory(filterInfo()->parentWidget(), QString(),
                                                              QDir::homePath(), QFileDialog::ShowDirsOnly));
}

void FilterPlain::importMails(const QString& maildir)
{
    FilterInfo* info = filterInfo();
    SourceWalk walk(this);
    if (!walk.beginDirectory(maildir)) {
        return;
    }
    QList<SourceEntry> entries;
    // Tells an unreadable directory from an empty one: only the empty one gets the line that no
    // files were found.
    const bool listed = walk.list(walk.root(), &entries);
    // In byte order of their names, as listed.
    QList<SourceEntry> files;
    for (const SourceEntry& entry : std::as_const(entries)) {
        if (entry.isHidden() || entry.kind == SourceEntry::Kind::Directory || !isMessageFileName(entry.nativeName)) {
            continue;
        }
        // Asked after the name, so something that is no regular file is reported only if its name
        // marks it as a message; other entries are passed over silently.
        if (entry.kind == SourceEntry::Kind::Other) {
            walk.delivery().reportFailedSource(
                i18n("%1 is not a regular file and was not imported.", SourceTree::displayName(entry.nativePath)));
            continue;
        }
        files << entry;
    }
    const int total = files.count();
    info->addInfoLogEntry(i18n("Counting files..."));
    if (listed && total == 0) {
        info->addErrorLogEntry(i18n("No files found for import."));
    } else if (listed) {
        info->addInfoLogEntry(i18n("Importing new mail files..."));
        // Choosing /home/me/letters gives PLAIN-letters.
        const QString folderName = QStringLiteral("PLAIN-%1").arg(QDir(maildir).dirName());
        int index = 0;
        for (const SourceEntry& file : std::as_const(files)) {
            ++index;
            info->setFrom(SourceTree::displayName(file.nativePath));
            info->setTo(folderName);
            info->setCurrent(0);
            deliverMessageFile(walk, file, folderName);
            info->setCurrent(100);
            // With three files the steps are 33, 66 and 100. total cannot be zero here, since the
            // first branch has taken that case.
            info->setOverall(100 * index / total);
            if (walk.shouldStop()) {
                break;
            }
        }
        walk.finishRun(maildir);
    }
    // Stands outside the branches, so the count does not carry over into a later run, even if
    // nothing was listed or found.
    clearCountDuplicate();
}

} // namespace Ferry
