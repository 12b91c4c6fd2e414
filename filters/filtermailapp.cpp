// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filtermailapp.h"

#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "progress.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>

#include <algorithm>

namespace Ferry {

// Gathers the mailbox files below a directory first and imports them afterwards, so that the
// number of mailboxes is known before the first message is delivered and overall progress can be
// worked out. The search fills a list of paths with folder names; the import then goes through
// that list in order, cutting each file into messages. Both stages use the same walk, which the
// private part only borrows for the length of one import.
class FilterMailApp::Private
{
public:
    explicit Private(FilterMailApp* q)
        : q(q)
    {
    }

    // Appends the "mbox" files below `dir` in the order the user sees them: entries
    // sorted by name regardless of case, directories searched where they stand.
    void findMailboxes(const QByteArray& dir, const QString& dirName);

    struct Mailbox {
        QByteArray nativePath;
        QString folderName; // the name of the directory holding it
    };

    FilterMailApp* const q;
    SourceWalk* walk = nullptr;
    QList<Mailbox> found;
};

void FilterMailApp::Private::findMailboxes(const QByteArray& dir, const QString& dirName)
{
    QList<SourceEntry> entries;
    // A directory that cannot be listed adds nothing, and the search goes on with its siblings.
    if (!walk->list(dir, &entries)) {
        return;
    }
    // Stable, so that names differing only in case, such as "Inbox" and "INBOX", keep the order in
    // which they were listed.
    std::stable_sort(entries.begin(), entries.end(), [](const SourceEntry& a, const SourceEntry& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    for (const SourceEntry& entry : std::as_const(entries)) {
        // Leaves out hidden directories with all that is below them, as well as hidden files.
        if (entry.isHidden()) {
            continue;
        }
        if (entry.kind == SourceEntry::Kind::Directory) {
            // Each directory is entered once; without this, a link leading back up the tree could
            // make the recursion endless.
            if (walk->markVisited(entry.nativePath)) {
                // The entry's own name goes down as the folder name: for "Work/Inbox/mbox" the
                // folder is "Inbox", with no trace of "Work". Directories of the same name in
                // different places therefore share a folder name.
                findMailboxes(entry.nativePath, entry.name);
            }
        } else if (entry.nativeName == "mbox") {
            qCDebug(FERRY_LOG) << "adding the file" << entry.name;
            found.append({entry.nativePath, dirName});
        }
    }
}

FilterMailApp::FilterMailApp()
    : Filter(i18n("Import From OS X Mail"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>OS X Mail Import Filter</b></p>"
                  "<p>This filter imports e-mails from the Mail client in Apple Mac OS X.</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterMailApp::~FilterMailApp() = default;

void FilterMailApp::import()
{
    importMails(FileDialogs::instance()->getExistingDirectory(filterInfo()->parentWidget(), QString(),
                                                              QDir::homePath(), QFileDialog::ShowDirsOnly));
}

void FilterMailApp::importMails(const QString& maildir)
{
    FilterInfo* info = filterInfo();
    SourceWalk walk(this);
    if (!walk.beginDirectory(maildir, i18n("No files selected."))) {
        return;
    }
    d->walk = &walk;
    info->setOverall(0);
    // Each run finds its own mailboxes.
    d->found.clear();
    // An "mbox" file lying directly in the chosen directory has no entry name to go by, so the
    // directory's own name is passed in.
    d->findMailboxes(walk.root(), QDir(mailDir()).dirName());

    const int count = d->found.count();
    int index = 0;
    for (const Private::Mailbox& mailbox : std::as_const(d->found)) {
        // Raised before anything can skip the mailbox, so unreadable ones count towards overall
        // progress too.
        ++index;
        // Polled before a mailbox is opened; leaving the loop still reaches the clean-up below.
        if (info->shouldTerminate()) {
            break;
        }
        const QString path = SourceTree::displayName(mailbox.nativePath);
        QFile source;
        // Opened by the native bytes, while the decoded path serves for messages only, so a name
        // that does not decode cleanly can still be opened.
        if (!walk.openMailbox(mailbox.nativePath, source, path)) {
            continue;
        }
        qCDebug(FERRY_LOG) << "importing filename" << path;
        const qint64 size = source.size();
        info->setCurrent(0);
        info->addInfoLogEntry(i18n("Importing emails from %1...", path));
        info->setFrom(path);
        info->setTo(mailbox.folderName);

        MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
        walk.delivery().deliverMailbox(splitter, source, mailbox.folderName, path, [&](MailboxSplitter& cut) {
            const int current = Progress::filePercent(cut.position(), size);
            info->setCurrent(current);
            info->setOverall(Progress::overallPercent(index, count, current));
        });

        walk.finishMailbox(path, mailbox.folderName);
    }
    d->walk = nullptr;
    walk.writeCanceled();
}

} // namespace Ferry
