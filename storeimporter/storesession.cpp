// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "storesession.h"

#include "backend.h"
#include "filterimportercellar.h"
#include "filterinfo.h"
#include "filterinfogui.h"
#include "dryrunbackend.h"
#include "maildirbackend.h"
#include "maildirformat.h"
#include "registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <tarni18n.h>

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Ferry {

namespace {

// Compares whole path components, so both paths must already be resolved and cleaned. The slash
// added to `outer` keeps /data/mail2 from counting as inside /data/mail; a root of "/" already
// ends in one and gets no second.
bool isSameOrInside(const QString& inner, const QString& outer)
{
    return inner == outer || inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

// Keeps the alerts of a folder lookup as the reason it failed.
class ReasonSink : public FilterInfoGui
{
public:
    void alert(const QString& message) override { reasons << message; }
    void addErrorLogEntry(const QString& log) override { reasons << log; }
    QStringList reasons;
};

// Appends each folder before its own children, so a reader can rebuild the tree from `depth`
// alone. A listing that fails ends only its own branch: the siblings above it still go on, and
// `out` keeps what was found. `*ok` is only ever cleared here, so the caller must set it to true
// first.
void collectFolders(Cellar::Backend& backend, const Cellar::Collection& parent, int depth,
                    QList<StoreSession::FolderEntry>* out, QString* error, bool* ok)
{
    QList<Cellar::Collection> children;
    if (!backend.listChildren(parent, &children, error)) {
        *ok = false;
        return;
    }
    for (const Cellar::Collection& child : std::as_const(children)) {
        out->append(StoreSession::FolderEntry{child.name(), depth, backend.itemCount(child)});
        collectFolders(backend, child, depth + 1, out, error, ok);
    }
}

} // namespace

class StoreSession::Private
{
public:
    // The descriptor of the lock file, -1 while none is open. It stays open after a wait that was
    // stopped, and the next lockForImport() uses it again.
    int lock = -1;
    QString layoutError; // why the layout asked for is none
    // The maildir store itself, even when mBackend is the dry-run wrapper around it, since
    // layout() and howToOpen() need what only a maildir has. Null for a server and for an unknown
    // kind or layout.
    std::shared_ptr<Cellar::MaildirBackend> maildir;
};

QString StoreSession::defaultStorePath()
{
    // A variable that is set but empty counts as unset.
    const QString fromEnv = qEnvironmentVariable("FERRY_STORE");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
    }
    // The base directory rules take XDG_DATA_HOME only as an absolute path; a relative
    // one is ignored, as if unset.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!dataHome.isEmpty() && !QDir::isAbsolutePath(dataHome)) {
        return QDir::homePath() + QStringLiteral("/.local/share/ferry/mail");
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ferry/mail");
}

QStringList StoreSession::backendNames()
{
    return Cellar::backendKinds();
}

QString StoreSession::resolvedPath(const QString& path)
{
    QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
    QStringList rest;
    // Climbs to the nearest ancestor that exists, keeping the names passed on the way. With
    // /home/a/link pointing to /data, the path /home/a/link/new/box leaves "new" and "box" in
    // `rest`, and the result is /data/new/box.
    while (!info.exists() && !info.isRoot() && info.fileName() != QString()) {
        rest.prepend(info.fileName());
        info = QFileInfo(info.absolutePath());
    }
    // Qt gives an empty canonical path for something that does not exist; the absolute path then
    // stands in for it.
    QString base = info.canonicalFilePath();
    if (base.isEmpty()) {
        base = info.absoluteFilePath();
    }
    // Cleaning also drops the slash left at the end when `rest` is empty, and the double one when
    // `base` is "/". checkSource() compares these strings, so their form matters.
    return QDir::cleanPath(base + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

QString StoreSession::shellQuoted(const QString& word)
{
    // An empty word does not match, and so comes out as a pair of quotes instead of vanishing from
    // the command.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch()) {
        return word;
    }
    QString quoted = word;
    // Nothing can be escaped inside single quotes, so each quote in the word closes the string,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QStringList StoreSession::layoutNames()
{
    QStringList names;
    for (const Cellar::MaildirFormat::Layout layout : Cellar::MaildirFormat::layouts()) {
        names << QString::fromLatin1(Cellar::MaildirFormat::layoutName(layout));
    }
    return names;
}

StoreSession::StoreSession(const QString& rootPath, const QString& backendName, Mode mode, const QString& layout)
    : mRootPath(resolvedPath(rootPath))
    , d(std::make_unique<Private>())
    , mMode(mode)
{
    std::optional<Cellar::MaildirFormat::Layout> wanted;
    if (!layout.isEmpty()) {
        wanted = Cellar::MaildirFormat::layoutNamed(layout.toUtf8());
        if (!wanted) {
            // A constructor cannot return a failure, so the reason is kept for open(). mBackend
            // stays null on this way out.
            d->layoutError = i18n("No layout of a mail store is named %1; known: %2", layout,
                                      layoutNames().join(QStringLiteral(", ")));
            return;
        }
    }
    // With another name mBackend stays null, which open() reports.
    if (backendName == QLatin1String("maildir")) {
        d->maildir = std::make_shared<Cellar::MaildirBackend>(mRootPath, wanted);
        mBackend = d->maildir;
    }
    // The wrapper takes the place of the store in mBackend, so the session's later calls through
    // mBackend pass through it.
    if (mBackend && mode == Mode::DryRun) {
        mBackend = std::make_shared<Cellar::DryRunBackend>(mBackend);
    }
}

StoreSession::StoreSession(const Cellar::ImapSettings& server, Mode mode)
    : mRootPath(server.display())
    , mRemote(true)
    , mBackend(Cellar::createBackend(server))
    , d(std::make_unique<Private>())
    , mMode(mode)
{
    if (mode == Mode::DryRun) {
        mBackend = std::make_shared<Cellar::DryRunBackend>(mBackend);
    }
}

StoreSession::~StoreSession()
{
    // Another session may have made its own store the current one since; that one must be left in
    // place.
    if (mOpen && Cellar::backend() == mBackend) {
        Cellar::setBackend(nullptr);
    }
    // The backend is shared and can outlive the session, so it must forget the descriptor before
    // the number is closed and perhaps given to another file.
    if (mBackend) {
        mBackend->setLock(-1, QByteArray());
    }
    if (d->lock >= 0) {
        ::close(d->lock);
    }
}

bool StoreSession::open(QString* error)
{
    // Tested before mBackend, which is null in this case too: the user would otherwise be told
    // that the kind of store is unknown.
    if (!d->layoutError.isEmpty()) {
        *error = d->layoutError;
        return false;
    }
    if (!mBackend) {
        *error = i18n("No kind of mail store is named so; known: %1", backendNames().join(QStringLiteral(", ")));
        return false;
    }
    if (!mBackend->open(error)) {
        return false;
    }
    // Done only once the store has opened, so a failed open() leaves the current backend as it
    // was.
    Cellar::setBackend(mBackend);
    mOpen = true;
    return true;
}

bool StoreSession::checkSource(const QString& source, QString* error) const
{
    if (mRemote) {
        return true; // nothing on this computer is the store
    }
    const QString resolved = resolvedPath(source);
    // Both directions count. For a store at /home/a/mail, the source /home/a/mail/x fails the
    // first test and the source /home/a the second.
    if (isSameOrInside(resolved, mRootPath) || isSameOrInside(mRootPath, resolved)) {
        *error = i18n("%1 overlaps the store at %2; choose another store", source, mRootPath);
        return false;
    }
    return true;
}

bool StoreSession::lockForImport(const std::function<bool()>& stopped, const std::function<void()>& waiting,
                                 QString* error)
{
    if (mRemote) {
        // The server keeps its mailboxes consistent for every client at once.
        return true;
    }
    // The lock file lies in the store's root, and opening it makes no directory: an import must
    // have the root in place first, so open() comes before this.
    const QByteArray path = QFile::encodeName(mRootPath) + '/' + Cellar::MaildirFormat::RootLockFile;
    const bool dryRun = mMode == Mode::DryRun;
    if (d->lock < 0) {
        // A dry run opens the file without O_CREAT, so that it leaves nothing behind. O_CLOEXEC
        // keeps programs started during the run from inheriting the descriptor and holding the
        // lock after the session has closed it.
        d->lock = ::open(path.constData(), dryRun ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (d->lock < 0 && dryRun && errno == ENOENT) {
            return true; // no import ever ran here
        }
    }
    if (d->lock < 0) {
        *error = i18n("Cannot lock the mail store: open(%1) failed: %2", QFile::decodeName(path), qt_error_string(errno));
        return false;
    }
    bool told = false;
    // Dry runs share the lock with each other, but not with an import, which takes it alone; an
    // import therefore also waits for a dry run. LOCK_NB makes the call return at once, so that
    // the loop can handle events and ask `stopped`.
    while (::flock(d->lock, (dryRun ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        // EWOULDBLOCK means that another run holds the lock, EINTR that a signal came in between;
        // both lead to another try.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *error = i18n("Cannot lock the mail store: flock(%1) failed: %2", QFile::decodeName(path),
                          qt_error_string(errno));
            return false;
        }
        if (!told && waiting) {
            waiting();
            told = true;
        }
        // Lets a host with a window stay responsive and receive the click that makes `stopped`
        // true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        if (stopped && stopped()) {
            // The empty reason is how a caller tells a stop from a failure.
            error->clear();
            return false;
        }
        QThread::msleep(100);
    }
    // The session still owns the descriptor and closes it in its destructor.
    mBackend->setLock(d->lock, path);
    return true;
}

QString StoreSession::layout() const
{
    return d->maildir && mOpen ? QString::fromLatin1(Cellar::MaildirFormat::layoutName(d->maildir->layout()))
                               : QString();
}

QStringList StoreSession::howToOpen() const
{
    if (!d->maildir || !mOpen || mMode == Mode::DryRun) {
        return {};
    }
    using Layout = Cellar::MaildirFormat::Layout;
    const Cellar::Backend::Statistics stats = mBackend->statistics();
    // A negative `firstWritten` means that the run wrote to no folder.
    QString folder = stats.firstWritten >= 0 ? d->maildir->pathOf(Cellar::Collection(stats.firstWritten)) : QString();
    if (folder.isEmpty() && d->maildir->layout() == Layout::Skiff) {
        // The root of this layout is no maildir: a reader pointed at it finds nothing.
        return {i18n("Each folder of the store is a maildir of its own; this run wrote to none.")};
    }
    // In the other layouts the root is a maildir itself, so it can serve as the example folder.
    if (folder.isEmpty()) {
        folder = d->maildir->pathOf(rootCollection());
    }
    // Only the mutt command is quoted, as it goes to a shell; the mail_location lines are Dovecot
    // settings and take the path as it is.
    const QString mutt = i18n("One folder with mutt: mutt -f %1", shellQuoted(folder));
    switch (d->maildir->layout()) {
    case Layout::Skiff:
        return {i18n("Each folder of the store is a maildir of its own. %1", mutt),
                i18n("Dovecot reads one folder at a time (the layouts maildir++ and fs open whole): "
                     "mail_location = maildir:%1",
                     folder)};
    case Layout::MaildirPlusPlus: {
        QStringList lines{
            i18n("Dovecot or Courier opens the whole store: mail_location = maildir:%1", mRootPath)};
        if (d->maildir->hasServerEscapes()) {
            lines << i18n("For the folder names that hold a dot, Dovecot also needs: mail_plugins = $mail_plugins "
                           "listescape, and separator = / in the inbox namespace");
        }
        return lines << mutt;
    }
    case Layout::Fs:
        return {i18n("Dovecot opens the whole store: mail_location = maildir:%1:LAYOUT=fs:UTF-8", mRootPath),
                mutt};
    }
    return {};
}

Cellar::Collection StoreSession::rootCollection() const
{
    return mBackend ? mBackend->rootCollection() : Cellar::Collection();
}

Cellar::Collection StoreSession::folder(const QString& path, QString* error)
{
    // Catches paths such as "" or "//", which name no level at all.
    if (path.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty()) {
        *error = QStringLiteral("no folder name in '%1'").arg(path);
        return Cellar::Collection();
    }
    FilterInfo info;
    auto* sink = new ReasonSink;
    info.setFilterInfoGui(sink);
    FilterImporterCellar importer(&info);
    importer.setRootCollection(rootCollection());
    const Cellar::Collection found = importer.folderForPath(path);
    // The alerts may carry markup for a window; whatever stands between < and > is cut, so
    // "<b>x</b>" is reported as "x".
    if (!found.isValid()) {
        *error = sink->reasons.isEmpty() ? QStringLiteral("cannot make the folder %1").arg(path)
                                         : sink->reasons.join(QLatin1Char(' '))
                                               .remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    }
    return found;
}

void StoreSession::beginRun()
{
    // Needs a backend, as endRun(), totals() and listFolders() do: call them only after open() has
    // succeeded.
    mBackend->beginBackgroundWriteback();
}

bool StoreSession::endRun(QString* error)
{
    return mBackend->sync(error);
}

StoreSession::Totals StoreSession::totals() const
{
    const Cellar::Backend::Statistics s = mBackend->statistics();
    Totals t;
    t.stored = s.itemsStored;
    t.refused = s.itemsRefused;
    t.foldersWritten = s.collectionsWritten.size();
    return t;
}

bool StoreSession::listFolders(QList<FolderEntry>* folders, QString* error, const QString& below) const
{
    folders->clear();
    Cellar::Collection top = mBackend->rootCollection();
    // Goes down one level for each name, matching it exactly, case included. For "a/b" it looks
    // for "a" among the root's children, then for "b" among those of "a". An empty `below` leaves
    // `top` at the root.
    for (const QString& name : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QList<Cellar::Collection> children;
        if (!mBackend->listChildren(top, &children, error)) {
            return false;
        }
        const auto found = std::find_if(children.cbegin(), children.cend(),
                                        [&name](const Cellar::Collection& c) { return c.name() == name; });
        if (found == children.cend()) {
            *error = QStringLiteral("no folder %1 in %2").arg(below, mRootPath);
            return false;
        }
        top = *found;
    }
    // The folder named by `below` is not listed itself; its children get depth 0. On failure
    // `folders` may hold part of the tree.
    bool ok = true;
    collectFolders(*mBackend, top, 0, folders, error, &ok);
    return ok;
}

} // namespace Ferry
