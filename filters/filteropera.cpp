// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filteropera.h"

#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "progress.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>

#include <cstring>

namespace Ferry {

namespace {

// Finds ".mbs" files and stores their messages in folders prefixed with OPERA-. importMails looks
// in the chosen directory first; only if that could be listed and holds no mailbox file does
// searchDirectory go down the tree, and a subdirectory that has mailbox files is imported without
// being searched deeper. Both ways end in importFiles, which cuts each file with a MailboxSplitter
// and hands the messages to the walk's delivery. Private borrows the walk for one run, and the
// paths marked in it keep a directory or file from being taken twice.
bool isMailboxFile(const SourceEntry& entry)
{
    return entry.kind == SourceEntry::Kind::File && !entry.isHidden()
        && entry.nativeName.toLower().endsWith(".mbs");
}

// Opera's own bookkeeping headers.
bool isOperaHeader(const char* data, qint64 length)
{
    // The length is tested first, so memcmp does not read past the end of a short line. The
    // comparison minds letter case.
    return length >= 8 && std::memcmp(data, "X-Opera-", 8) == 0;
}

} // namespace

class FilterOpera::Private
{
public:
    explicit Private(FilterOpera* q)
        : q(q)
    {
    }

    // The entries of `dir`; false, reported, when it cannot be read.
    bool list(const QByteArray& dir, QList<SourceEntry>* entries);
    // The subdirectories of `dir` that hold ".mbs" files are imported, the others
    // searched in turn.
    void searchDirectory(const QByteArray& dir, const QString& account);
    // `dirName` names the folder when no account does.
    void importFiles(const QString& dirName, const QList<SourceEntry>& files, const QString& account);

    FilterOpera* const q;
    // Set by importMails for the length of a run and null otherwise; the methods here use it
    // unchecked.
    SourceWalk* walk = nullptr;
};

bool FilterOpera::Private::list(const QByteArray& dir, QList<SourceEntry>* entries)
{
    return walk->list(dir, entries);
}

// Goes depth first and hands the account name down. With "store" chosen, files in
// store/account1/2010/05 are found two calls further down, but the account was fixed as "account1"
// at the first level, so they go to OPERA-account1. Files directly in `dir` are not looked at,
// since the caller has already found none there.
void FilterOpera::Private::searchDirectory(const QByteArray& dir, const QString& account)
{
    QList<SourceEntry> entries;
    if (!list(dir, &entries)) {
        return;
    }
    for (const SourceEntry& sub : std::as_const(entries)) {
        if (sub.kind != SourceEntry::Kind::Directory || sub.isHidden()) {
            continue;
        }
        if (q->filterInfo()->shouldTerminate()) {
            return;
        }
        // A directory reached a second time would otherwise be imported again, or searched without
        // end if it leads back to one of its parents.
        if (!walk->markVisited(sub.nativePath)) {
            continue;
        }
        QList<SourceEntry> subEntries;
        // An unreadable subdirectory costs only itself; its siblings are still searched.
        if (!list(sub.nativePath, &subEntries)) {
            continue;
        }
        QList<SourceEntry> files;
        for (const SourceEntry& entry : std::as_const(subEntries)) {
            if (isMailboxFile(entry)) {
                files << entry;
            }
        }
        if (!files.isEmpty()) {
            importFiles(sub.name, files, account);
        } else {
            searchDirectory(sub.nativePath, account.isEmpty() ? sub.name : account);
        }
    }
}

// All files of one call share a folder. The account is empty for files of the chosen directory and
// for those directly in a first-level subdirectory, and `dirName` takes its place.
void FilterOpera::Private::importFiles(const QString& dirName, const QList<SourceEntry>& files,
                                       const QString& account)
{
    FilterInfo* info = q->filterInfo();
    info->addInfoLogEntry(i18n("Importing new mail files..."));
    const QString folderName = QStringLiteral("OPERA-%1").arg(account.isEmpty() ? dirName : account);
    const int count = files.count();
    // Counts the files that could be opened.
    int index = 1;
    for (const SourceEntry& file : files) {
        info->setCurrent(0);
        QFile source;
        if (!walk->markVisited(file.nativePath)) {
            continue;
        }
        // Opening can also fail because the user has cancelled, which ends the loop. Otherwise
        // only this file is left out.
        if (!walk->openMailbox(file.nativePath, source, file.name)) {
            if (info->shouldTerminate()) {
                break;
            }
            continue;
        }
        const qint64 size = source.size();
        info->addInfoLogEntry(i18n("Importing emails from %1...", file.name));
        info->setFrom(file.name);
        info->setTo(folderName);

        // Opera's own header lines are left out, but the line right after each later
        // message's separator is kept whatever it is.
        MailboxSplitter::Policy policy;
        policy.dropLine = isOperaHeader;
        policy.keepFirstLineRead = true;
        MailboxSplitter splitter(&source, policy);
        // The callback turns the position reached in the file into both percentages. index still
        // names the current file here, since it is advanced only after the delivery.
        walk->delivery().deliverMailbox(splitter, source, folderName, SourceTree::displayName(file.nativePath),
                                        [&](MailboxSplitter& cut) {
                                            const int current = Progress::filePercent(cut.position(), size);
                                            info->setCurrent(current);
                                            info->setOverall(Progress::overallPercent(index, count, current));
                                        });

        walk->writeFinished(file.name);
        // Must come before the counter is cleared. The clearing in turn keeps the duplicates of
        // this file out of the next file's line.
        walk->writeDuplicates();
        q->clearCountDuplicate();
        ++index;
        if (info->shouldTerminate()) {
            break;
        }
    }
}

FilterOpera::FilterOpera()
    : Filter(i18n("Import Opera Emails"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>Opera email import filter</b></p>"
                  "<p>This filter will import mails from Opera mail folder. Use this filter if you want to import all "
                  "mails within a account in the Opera maildir.</p>"
                  "<p>Select the directory of the account (usually ~/.opera/mail/store/account*).</p>"
                  "<p><b>Note:</b> Emails will be imported into a folder named after the account they came from, "
                  "prefixed with OPERA-</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterOpera::~FilterOpera() = default;

QString FilterOpera::defaultSettingsPath()
{
    return QDir::homePath() + QLatin1String("/.opera/");
}

QString FilterOpera::isMailerFound()
{
    if (QDir(defaultSettingsPath()).exists()) {
        return i18nc("name of opera application", "Opera");
    }
    return QString();
}

void FilterOpera::import()
{
    const QString chosen = FileDialogs::instance()->getExistingDirectory(
        nullptr, QString(), SourceWalk::startDirectory(defaultSettingsPath() + QLatin1String("mail/store/")),
        QFileDialog::ShowDirsOnly);
    // A cancelled dialog ends here without a message, because importMails does not get to see the
    // empty path.
    if (!chosen.isEmpty()) {
        importMails(chosen);
    }
}

void FilterOpera::importMails(const QString& maildir)
{
    FilterInfo* info = filterInfo();
    SourceWalk walk(this);
    if (!walk.beginDirectory(maildir)) {
        return;
    }
    d->walk = &walk;
    // When the walk refuses the directory, the listing and import are skipped, but the closing
    // calls at the end still run.
    if (!walk.refuseHome()) {
        info->setOverall(0);
        QList<SourceEntry> entries;
        QList<SourceEntry> files;
        // Kept apart from an empty result: a directory that could not be read is not searched a
        // second time.
        const bool listed = d->list(walk.root(), &entries);
        for (const SourceEntry& entry : std::as_const(entries)) {
            if (isMailboxFile(entry)) {
                files << entry;
            }
        }
        info->addInfoLogEntry(i18n("Counting files..."));
        if (!files.isEmpty()) {
            // With no account given, the chosen directory names the folder: choosing
            // store/account1 gives OPERA-account1.
            d->importFiles(QDir(mailDir()).dirName(), files, QString());
        } else if (listed) {
            d->searchDirectory(walk.root(), QString());
        }
    }
    // Cleared before the walk goes out of scope, so that no stale pointer stays behind in a filter
    // that is used again.
    d->walk = nullptr;
    walk.writeCanceled();
    walk.endProgress();
}

} // namespace Ferry
