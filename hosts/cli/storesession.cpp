/*
 * Ties one Maildir backend to the length of a command: open() readies it and hands it to
 * Cellar::setBackend, and the destructor takes it back and lets go of the import lock. Folder
 * lookup, sync, figures and tree printing all go to that same backend. Failures come back as false
 * or an invalid collection with the reason in *error, except that a stopped wait for the lock
 * leaves *error alone.
 */
#include "storesession.h"

#include "clisink.h"

#include <maildirbackend.h>
#include <registry.h>

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

StoreSession::StoreSession(const QString& rootPath)
    : mRootPath(rootPath)
    , mBackend(std::make_shared<Cellar::MaildirBackend>(rootPath))
{
}

StoreSession::~StoreSession()
{
    Cellar::setBackend(nullptr);
    // Closing the descriptor is what releases the flock; the lock file itself stays in the store.
    if (mLock >= 0) {
        ::close(mLock);
    }
}

bool StoreSession::lockForImport(const std::function<bool()>& stopped, const std::function<void()>& waiting,
                                 QString* error)
{
    const QByteArray path = QFile::encodeName(mRootPath + QStringLiteral("/.ferry-lock"));
    mLock = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (mLock < 0) {
        *error = QStringLiteral("Cannot lock the mail store: open(%1) failed: %2")
                     .arg(QFile::decodeName(path), qt_error_string(errno));
        return false;
    }
    bool told = false;
    // LOCK_NB keeps the wait in this loop: a blocking flock would leave no chance to run events or
    // to ask stopped().
    while (::flock(mLock, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *error = QStringLiteral("Cannot lock the mail store: flock(%1) failed: %2")
                         .arg(QFile::decodeName(path), qt_error_string(errno));
            return false;
        }
        if (!told) {
            waiting();
            told = true;
        }
        // Events run before the question, since a stop request such as Ctrl-C only arrives through
        // the event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        if (stopped()) {
            return false;
        }
        // processEvents returns as soon as nothing is pending, so this sleep is what keeps the
        // loop from spinning.
        QThread::msleep(100);
    }
    return true;
}

bool StoreSession::open(QString* error)
{
    if (!mBackend->open(error)) {
        return false;
    }
    Cellar::setBackend(mBackend);
    return true;
}

Cellar::Collection StoreSession::rootCollection() const
{
    return mBackend->rootCollection();
}

Cellar::Collection StoreSession::folder(const QString& path, QString* error)
{
    Cellar::Collection current = mBackend->rootCollection();
    // Empty parts are dropped: "/a//b/" gives a and b, while "" or "/" gives nothing and is
    // refused below.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        *error = QStringLiteral("no folder name in '%1'").arg(path);
        return Cellar::Collection();
    }
    for (const QString& part : parts) {
        QList<Cellar::Collection> children;
        if (!mBackend->listChildren(current, &children, error)) {
            return Cellar::Collection();
        }
        Cellar::Collection next;
        for (const Cellar::Collection& child : children) {
            if (child.name() == part) {
                next = child;
                break;
            }
        }
        // Creates only what the search did not find: for "a/b" with "a" present, just "b" is made,
        // inside the existing "a".
        if (!next.isValid() && !mBackend->createChild(current, part, &next, error)) {
            return Cellar::Collection();
        }
        current = next;
    }
    return current;
}

bool StoreSession::sync(QString* error)
{
    return mBackend->sync(error);
}

QString StoreSession::scratchDirectory(QString* error)
{
    return mBackend->scratchDirectory(error);
}

StoreSession::Figures StoreSession::figures() const
{
    const Cellar::Backend::Statistics s = mBackend->statistics();
    Figures f;
    f.stored = s.itemsStored;
    f.refused = s.itemsRefused;
    f.foldersWritten = s.collectionsWritten.size();
    return f;
}

namespace {

void printChildren(Cellar::Backend& backend, const Cellar::Collection& parent, int depth, FILE* out)
{
    QList<Cellar::Collection> children;
    QString error;
    if (!backend.listChildren(parent, &children, &error)) {
        // "%*s" with an empty string pads to the given width, so depth 1 indents by 2 spaces and
        // depth 2 by 4. A folder that cannot be listed gets this line in place of its children,
        // and its siblings are still printed.
        std::fprintf(out, "%*s(cannot list: %s)\n", depth * 2, "", qPrintable(error));
        return;
    }
    for (const Cellar::Collection& child : children) {
        std::fprintf(out, "%*s%s (%d)\n", depth * 2, "", qPrintable(CliSink::terminalText(child.name())),
                     backend.itemCount(child));
        printChildren(backend, child, depth + 1, out);
    }
}

} // namespace

void StoreSession::printTree(FILE* out)
{
    printChildren(*mBackend, mBackend->rootCollection(), 1, out);
}
