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

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Ferry {

namespace {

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
    int lock = -1;
};

QString StoreSession::defaultStorePath()
{
    const QString fromEnv = qEnvironmentVariable("FERRY_STORE");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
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
    while (!info.exists() && !info.isRoot() && info.fileName() != QString()) {
        rest.prepend(info.fileName());
        info = QFileInfo(info.absolutePath());
    }
    QString base = info.canonicalFilePath();
    if (base.isEmpty()) {
        base = info.absoluteFilePath();
    }
    return QDir::cleanPath(base + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

StoreSession::StoreSession(const QString& rootPath, const QString& backendName, Mode mode)
    : mRootPath(resolvedPath(rootPath))
    , d(std::make_unique<Private>())
    , mMode(mode)
{
    if (backendName == QLatin1String("maildir")) {
        mBackend = std::make_shared<Cellar::MaildirBackend>(mRootPath);
    }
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
    if (mOpen && Cellar::backend() == mBackend) {
        Cellar::setBackend(nullptr);
    }
    if (d->lock >= 0) {
        ::close(d->lock);
    }
}

bool StoreSession::open(QString* error)
{
    if (!mBackend) {
        *error = QStringLiteral("No kind of mail store is named so; known: %1")
                     .arg(backendNames().join(QStringLiteral(", ")));
        return false;
    }
    if (!mBackend->open(error)) {
        return false;
    }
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
    if (isSameOrInside(resolved, mRootPath) || isSameOrInside(mRootPath, resolved)) {
        *error = QStringLiteral("%1 overlaps the store at %2; choose another store").arg(source, mRootPath);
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
    const QByteArray path = QFile::encodeName(mRootPath) + '/' + Cellar::MaildirFormat::RootLockFile;
    const bool dryRun = mMode == Mode::DryRun;
    if (d->lock < 0) {
        d->lock = ::open(path.constData(), dryRun ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (d->lock < 0 && dryRun && errno == ENOENT) {
            return true; // no import ever ran here
        }
    }
    if (d->lock < 0) {
        *error = QStringLiteral("Cannot lock the mail store: open(%1) failed: %2")
                     .arg(QFile::decodeName(path), qt_error_string(errno));
        return false;
    }
    bool told = false;
    while (::flock(d->lock, (dryRun ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *error = QStringLiteral("Cannot lock the mail store: flock(%1) failed: %2")
                         .arg(QFile::decodeName(path), qt_error_string(errno));
            return false;
        }
        if (!told && waiting) {
            waiting();
            told = true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        if (stopped && stopped()) {
            error->clear();
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

Cellar::Collection StoreSession::rootCollection() const
{
    return mBackend ? mBackend->rootCollection() : Cellar::Collection();
}

Cellar::Collection StoreSession::folder(const QString& path, QString* error)
{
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
    if (!found.isValid()) {
        *error = sink->reasons.isEmpty() ? QStringLiteral("cannot make the folder %1").arg(path)
                                         : sink->reasons.join(QLatin1Char(' '))
                                               .remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    }
    return found;
}

void StoreSession::beginRun()
{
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
    bool ok = true;
    collectFolders(*mBackend, top, 0, folders, error, &ok);
    return ok;
}

} // namespace Ferry
