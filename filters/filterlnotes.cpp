// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterlnotes.h"

#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "progress.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>

namespace Ferry {

// Cuts exported text files into messages at form feeds and delivers each file to its own folder
// below one top folder. The import asks for the files, starts a walk over them and lends that walk
// to the private part, whose per-file method opens the file, sets up the splitter and passes it on
// for delivery. The walk pointer is valid only while the import runs, so the per-file method must
// not be called outside it.
class FilterLNotes::Private
{
public:
    explicit Private(FilterLNotes* q)
        : q(q)
    {
    }

    // Imports one export file into `folderPath`.
    void importFile(const QString& path, const QString& folderPath);

    FilterLNotes* const q;
    // Borrowed from the stack of import(), null between runs.
    SourceWalk* walk = nullptr;
    int currentFile = 0;
    int totalFiles = 0;
};

void FilterLNotes::Private::importFile(const QString& path, const QString& folderPath)
{
    FilterInfo* info = q->filterInfo();
    QFile source;
    // A file that does not open is passed over here; the caller still counts it, so overall
    // progress and folder names stay in step.
    if (!walk->openMailbox(QFile::encodeName(path), source, path)) {
        return;
    }
    info->setTo(folderPath);
    const qint64 size = source.size();

    // The messages follow each other as plain text, each ended by a form feed; the
    // export writes CR LF line ends, which become LF.
    MailboxSplitter::Policy policy;
    policy.separator = MailboxSplitter::Separator::FormFeed;
    policy.lineFeedsOnly = true;
    MailboxSplitter splitter(&source, policy);
    // The message about to be cut is announced by the number of those before it.
    int messages = 0;
    // Numbering starts at 0: the first message is announced as "Message 0", and once it is cut the
    // next one as "Message 1". An empty file announces nothing.
    if (!splitter.atEnd()) {
        info->setCurrent(i18n("Message %1", messages));
    }
    walk->delivery().deliverMailbox(splitter, source, folderPath, path, [&](MailboxSplitter& cut) {
        ++messages;
        // The text after the last form feed is the last message; no progress for it.
        if (cut.lastMessageEnd() != MailboxSplitter::MessageEnd::Separator) {
            return;
        }
        // The same setter takes a percentage here and a text below, so the next message's label
        // follows the percentage of the one just finished.
        info->setCurrent(Progress::filePercent(cut.position(), size));
        if (!cut.atEnd()) {
            info->setCurrent(i18n("Message %1", messages));
        }
    });
}

FilterLNotes::FilterLNotes()
    : Filter(i18n("Import Lotus Notes Emails"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>Lotus Notes Structured Text mail import filter</b></p>"
                  "<p>This filter will import Structure Text files from an exported Lotus Notes email client into "
                  "Skiff. Use this filter if you want to import mails from Lotus or other mailers that use Lotus "
                  "Notes' Structured Text format.</p>"
                  "<p><b>Note:</b> Since it is possible to recreate the folder structure, the imported messages will "
                  "be stored in subfolders named by the files they came from under: \"LNotes-Import\" in your local "
                  "folder.</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterLNotes::~FilterLNotes() = default;

void FilterLNotes::import()
{
    FilterInfo* info = filterInfo();
    const QStringList files = FileDialogs::instance()->getOpenFileNames(
        info->parentWidget(), QString(), QDir::homePath(), i18n("All Files (*)"), QFileDialog::Options());
    SourceWalk walk(this);
    if (!walk.beginFiles(files)) {
        return;
    }
    d->walk = &walk;
    d->currentFile = 0;
    d->totalFiles = files.count();
    info->setOverall(0);

    // One name per file, in the same order as the list; the loop raises its counter first, hence
    // the index less one.
    const QStringList folderNames = SourceWalk::folderNamesOf(files);
    const QString top = i18nc("Define folder name where we import lotus note mails", "LNotes-Import");
    for (const QString& path : files) {
        ++d->currentFile;
        info->addInfoLogEntry(i18n("Importing emails from %1", path));
        d->importFile(path, top + QLatin1Char('/') + folderNames.at(d->currentFile - 1));
        // Multiplied before dividing, as integer division the other way round would give 0 until
        // the last file. With four files the steps are 25, 50, 75 and 100.
        info->setOverall(100 * d->currentFile / d->totalFiles);
        if (info->shouldTerminate()) {
            break;
        }
    }
    // The walk dies with this function, so the pointer to it is dropped first.
    d->walk = nullptr;
}

} // namespace Ferry
