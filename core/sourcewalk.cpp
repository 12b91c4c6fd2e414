// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "sourcewalk.h"

#include "ferry_debug.h"
#include "filter.h"
#include "filterinfo.h"
#include "messagerecord.h"
#include "progress.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>


namespace Ferry {

namespace {

// Deeper than any mail program nests its folders; a folder below this many levels is
// not walked but named and counted, so that a hostile tree costs bounded stack.
constexpr int MaxDepth = 1000;

} // namespace

// State of one run, shared by the walk's methods. `visited` is filled by markVisited() and answers
// whether something was handled; `listed` is filled by list() and lets admit() recognise a link
// that loops back. Both hold identities rather than paths, so another name for the same folder
// changes nothing. `source` and `haveSource` are set by beginDirectory() and decide whether
// listings are held to the chosen directory.
class SourceWalk::Private
{
public:
    explicit Private(Filter* filter)
        : filter(filter)
        , delivery(filter)
    {
    }

    // Levels of `dir` below the mail directory.
    int depthOf(const QByteArray& dir, const QByteArray& root) const;
    // Whether `entry` of a listing is walked: a link that leads out of the source,
    // or back to a directory listed before (a loop), is named once and left out.
    bool admit(const SourceEntry& entry);
    // The folders below `dir` as countFolders() counts them; `ancestry` holds the
    // directories on the way down.
    int countBelow(const QByteArray& dir, int depth, QSet<SourceTree::FileIdentity>& ancestry);
    // What a listing is told to hold links to. It is null when the run has no identified source
    // directory, as in a run over picked files, and when the relay asks to follow links. The
    // pointer leads into this object, so it must not be kept beyond the walk.
    const SourceTree::FileIdentity* guardedSource() const
    {
        return haveSource && !filter->filterInfo()->followLinks() ? &source : nullptr;
    }

    // Not owned: the filter has to outlive the walk.
    Filter* const filter;
    MessageDelivery delivery;
    // Everything handled: the same directory or file reached by another name is
    // still the same.
    QSet<SourceTree::FileIdentity> visited;
    // The directories listed so far, and the links named already.
    QSet<SourceTree::FileIdentity> listed;
    // Keyed by the link's own path, not by its target: two links to one folder are each named, but
    // listing their parent again does not repeat the lines.
    QSet<QByteArray> namedLinks;
    // The directory the user chose, which links may not lead out of.
    SourceTree::FileIdentity source;
    // Stays false in a run over picked files or when the directory cannot be identified; list()
    // then applies neither the link guard nor the depth limit.
    bool haveSource = false;
    // Both are set by countFolders(); folderDone() advances the first against the second.
    int foldersDone = 0;
    int foldersTotal = 0;
};

// Counts the non-empty path parts after the root, so doubled or trailing slashes add nothing: with
// root "/m", the path "/m/a//b/" gives 2 and "/m" itself gives 0.
int SourceWalk::Private::depthOf(const QByteArray& dir, const QByteArray& root) const
{
    if (!dir.startsWith(root)) {
        return 0;
    }
    int depth = 0;
    const QList<QByteArray> parts = dir.mid(root.size()).split('/');
    for (const QByteArray& part : parts) {
        depth += part.isEmpty() ? 0 : 1;
    }
    return depth;
}

bool SourceWalk::Private::admit(const SourceEntry& entry)
{
    // Only links are judged here. A plain folder reached a second time is left to markVisited().
    if (!entry.isLink) {
        return true;
    }
    FilterInfo* info = filter->filterInfo();
    if (entry.leadsOutside) {
        if (!namedLinks.contains(entry.nativePath)) {
            namedLinks.insert(entry.nativePath);
            info->addInfoLogEntry(i18n("Skipping %1: it is a link to %2, outside %3.",
                                       SourceTree::displayName(entry.nativePath),
                                       SourceTree::displayName(entry.linkTarget), filter->mailDir()));
        }
        return false;
    }
    SourceTree::FileIdentity target;
    // `listed` holds directories only, so a link to a file passes. So does a link whose target
    // cannot be identified; the attempt to read it then brings up the problem.
    if (entry.kind == SourceEntry::Kind::Directory && SourceTree::identify(entry.nativePath, &target)
        && listed.contains(target)) {
        if (!namedLinks.contains(entry.nativePath)) {
            namedLinks.insert(entry.nativePath);
            info->addInfoLogEntry(i18n("Skipping %1: already imported through another path.",
                                       SourceTree::displayName(entry.nativePath)));
        }
        return false;
    }
    return true;
}

// A silent rehearsal of the walk that only gives folderDone() its total. For folders a, a/b and c
// it returns 3: one each for a and c, plus one from the call for a. A folder reachable through two
// branches counts in both.
int SourceWalk::Private::countBelow(const QByteArray& dir, int depth, QSet<SourceTree::FileIdentity>& ancestry)
{
    QList<SourceEntry> entries;
    // No error string is asked for, because list() reports an unreadable folder when the walk gets
    // there. The depth test bounds the recursion: a folder on level 1000 is still counted by its
    // parent, but its children are not.
    if (depth >= MaxDepth || !SourceTree::list(dir, &entries, nullptr, guardedSource())) {
        return 0;
    }
    int count = 0;
    for (const SourceEntry& entry : std::as_const(entries)) {
        if (entry.kind != SourceEntry::Kind::Directory || entry.isHidden() || entry.leadsOutside) {
            continue;
        }
        ++count;
        // A link back to a directory on the way down counts as one and is not entered.
        SourceTree::FileIdentity id;
        // A folder that cannot be identified is counted but not entered either, since a loop
        // through it could not be noticed.
        if (!SourceTree::identify(entry.nativePath, &id) || ancestry.contains(id)) {
            continue;
        }
        ancestry.insert(id);
        count += countBelow(entry.nativePath, depth + 1, ancestry);
        // Taken out again so that `ancestry` holds just the current way down; otherwise a sibling
        // branch reaching the same folder would wrongly look like a loop.
        ancestry.remove(id);
    }
    return count;
}

SourceWalk::SourceWalk(Filter* filter)
    : d(std::make_unique<Private>(filter))
{
}

SourceWalk::~SourceWalk() = default;

Filter* SourceWalk::filter() const
{
    return d->filter;
}

FilterInfo* SourceWalk::info() const
{
    return d->filter->filterInfo();
}

MessageDelivery& SourceWalk::delivery()
{
    return d->delivery;
}

bool SourceWalk::shouldStop()
{
    return d->delivery.shouldStop();
}

bool SourceWalk::beginDirectory(const QString& dir, const QString& noSource)
{
    if (dir.isEmpty()) {
        info()->alert(noSource.isEmpty() ? i18n("No directory selected.") : noSource);
        return false;
    }
    // Has to come first: root() is derived from the filter's mail directory, and the two lines
    // below use it.
    d->filter->setMailDir(dir);
    d->haveSource = SourceTree::identify(root(), &d->source);
    // Puts the root itself among the visited, so a link back to it is refused later. Nothing was
    // visited before, so the answer needs no check.
    markVisited(root());
    return true;
}

bool SourceWalk::beginFiles(const QStringList& paths)
{
    if (paths.isEmpty()) {
        info()->alert(i18n("No files selected."));
        return false;
    }
    return true;
}

// Encoded from the filter's mail directory on each call, so it means something only once
// beginDirectory() has set that directory.
QByteArray SourceWalk::root() const
{
    return QFile::encodeName(d->filter->mailDir());
}

// True means refused. The home directory matches with or without one trailing slash; a folder
// below it passes.
bool SourceWalk::refuseHome()
{
    const QString home = QDir::homePath();
    const QString dir = d->filter->mailDir();
    if (dir != home && dir != home + QLatin1Char('/')) {
        return false;
    }
    info()->addErrorLogEntry(i18n("No files found for import."));
    return true;
}

// Test and record in one step: call it only right before handling `native`, after any other
// condition, since asking already marks it as handled.
bool SourceWalk::markVisited(const QByteArray& native)
{
    SourceTree::FileIdentity key;
    // Nothing is remembered in this case, so a later call for the same path may be answered with
    // true again.
    if (!SourceTree::identify(native, &key)) {
        return true;
    }
    if (d->visited.contains(key)) {
        info()->addInfoLogEntry(
            i18n("Skipping %1: already imported through another path.", SourceTree::displayName(native)));
        return false;
    }
    d->visited.insert(key);
    return true;
}

bool SourceWalk::list(const QByteArray& dir, QList<SourceEntry>* entries)
{
    QString error;
    // Checked before reading: a folder 1000 levels down is still listed, one 1001 levels down is
    // not. The entries are cleared so the caller cannot go on with those of an earlier listing.
    if (d->haveSource && d->depthOf(dir, root()) > MaxDepth) {
        entries->clear();
        error = i18n("%1 lies more than %2 levels below %3", SourceTree::displayName(dir), MaxDepth,
                     d->filter->mailDir());
    } else if (SourceTree::list(dir, entries, &error, d->guardedSource())) {
        SourceTree::FileIdentity self;
        if (SourceTree::identify(dir, &self)) {
            // Recorded before the entries are filtered, so that a link to this very directory is
            // already recognised as a loop by admit().
            d->listed.insert(self);
        }
        entries->removeIf([this](const SourceEntry& entry) { return !d->admit(entry); });
        return true;
    }
    // Both kinds of failure meet here: the exact reason goes to the log, while the user gets the
    // general line.
    qCWarning(FERRY_LOG).noquote() << error;
    d->delivery.reportFailedSource(i18n("Unable to read folder %1, skipping", SourceTree::displayName(dir)),
                                   SourceTree::displayName(dir));
    return false;
}

bool SourceWalk::openMailbox(const QByteArray& native, QFile& file, const QString& shown, const QString& errorLine)
{
    QString error;
    if (SourceTree::openMailbox(native, file, d->delivery, &error)) {
        return true;
    }
    // An empty `error` after a failed open means that the run was stopped, and reportUnopenable()
    // then stays silent.
    reportUnopenable(error, shown, errorLine);
    return false;
}

void SourceWalk::reportUnopenable(const QString& reason, const QString& shown, const QString& errorLine)
{
    if (reason.isEmpty()) {
        return; // stopped while waiting for the file
    }
    qCWarning(FERRY_LOG).noquote() << reason;
    if (!errorLine.isEmpty()) {
        d->delivery.reportFailedSource(errorLine, shown);
        return;
    }
    // Without an error line the user gets an alert instead, so the failure is tallied here and
    // passed to the record sink, if there is one, by hand.
    ++info()->tally().failedSources;
    const QString line = i18n("Unable to open %1, skipping", shown);
    info()->alert(line);
    if (MessageRecordSink* records = info()->recordSink()) {
        records->sourceFailed(shown, line);
    }
}

MessageDelivery::Outcome SourceWalk::deliverFile(const SourceEntry& file, const QString& folderPath,
                                                 const MessageStatus& status, const QString& label)
{
    return d->delivery.deliverNativeFile(folderPath, file.nativePath,
                                         label.isEmpty() ? SourceTree::displayName(file.nativePath) : label, status);
}

void SourceWalk::countFolders()
{
    d->foldersDone = 0;
    QSet<SourceTree::FileIdentity> ancestry;
    if (d->haveSource) {
        // The root counts as being on the way down, so a link back to it is counted but not
        // entered.
        ancestry.insert(d->source);
    }
    d->foldersTotal = d->countBelow(root(), 0, ancestry);
}

void SourceWalk::folderDone()
{
    // The share is taken before the count goes up: with four folders, successive calls show 0, 1,
    // 2 and 3 of 4, and endProgress() fills the bar. A total of 0 shows 0 rather than dividing by
    // it.
    info()->setOverall(d->foldersTotal < 1 ? 0 : Progress::filePercent(d->foldersDone, d->foldersTotal));
    ++d->foldersDone;
}

void SourceWalk::writeFinished(const QString& source)
{
    info()->addInfoLogEntry(i18n("Finished importing emails from %1", source));
}

void SourceWalk::writeDuplicates(const QString& folderName)
{
    const int count = d->filter->countDuplicates();
    if (count <= 0) {
        return;
    }
    // The test is for a null name, which the default argument gives; an empty but non-null name
    // would select the wording with a folder.
    info()->addInfoLogEntry(folderName.isNull()
                                ? i18np("1 duplicate message not imported", "%1 duplicate messages not imported", count)
                                : i18np("1 duplicate message not imported to folder %2 in Skiff",
                                        "%1 duplicate messages not imported to folder %2 in Skiff", count, folderName));
}

void SourceWalk::writeCanceled()
{
    // A run stopped by a fault of the store has said so already.
    if (info()->shouldTerminate() && info()->storeFault().isEmpty()) {
        info()->addInfoLogEntry(i18n("Finished import, canceled by user."));
    }
}

// The count is cleared only after its line is written. A finishRun() that follows therefore
// reports just the duplicates found since the last mailbox was closed.
void SourceWalk::finishMailbox(const QString& path, const QString& folderName)
{
    writeFinished(path);
    writeDuplicates(folderName);
    d->filter->clearCountDuplicate();
}

void SourceWalk::finishRun(const QString& source)
{
    writeFinished(source);
    writeDuplicates();
    writeCanceled();
}

void SourceWalk::endProgress()
{
    info()->setCurrent(100);
    info()->setOverall(100);
}

// Folders are counted before `walk` runs because folderDone() measures against that total. `walk`
// may return early, when stopped for instance: the closing lines, the cleared count and the full
// bars follow anyway.
void SourceWalk::runFolderTree(const std::function<void()>& walk)
{
    if (!refuseHome()) {
        info()->setOverall(0);
        countFolders();
        walk();
        writeFinished(d->filter->mailDir());
        writeDuplicates();
    }
    writeCanceled();
    d->filter->clearCountDuplicate();
    endProgress();
}

QString SourceWalk::startDirectory(const QString& dir)
{
    return QDir(dir).exists() ? dir : QDir::homePath();
}

QStringList SourceWalk::folderNamesOf(const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths) {
        names << QFileInfo(path).fileName();
    }
    return SourceTree::mailboxFolderNames(names);
}

// Leading slashes go as well: "/A//b/" becomes "A/b".
QString SourceWalk::folderPath(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

} // namespace Ferry
