// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "backend.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

#include <tarni18n.h>

namespace Cellar {

// Holds what stores have in common: default answers for optional operations, counters, the
// handlers for receipts and notices, and the state of faults and the run's lock. Several defaults
// lean on other virtual methods, so a store that overrides listing gets visiting and lookup from
// it. A fault, once noted, stays for the object's lifetime.
Backend::Backend() = default;
Backend::~Backend() = default;

void Backend::noteStored(Collection::Id collection)
{
    ++mStatistics.itemsStored;
    mStatistics.collectionsWritten.insert(collection);
    // Ids of written collections are taken to be non-negative, as -1 marks that nothing was
    // written yet.
    if (mStatistics.firstWritten < 0) {
        mStatistics.firstWritten = collection;
    }
}

bool Backend::visitItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields, bool,
                         const std::function<void(const Item&)>& visit, QString* error)
{
    QList<Item> items;
    if (!listItems(collection, withHeaders, headerFields, &items, error)) {
        return false;
    }
    // Visiting starts only after the listing succeeded, so on failure no item has been handed out.
    for (const Item& item : std::as_const(items)) {
        visit(item);
    }
    return true;
}

bool Backend::settlesLater() const
{
    return false;
}

QString Backend::pendingRemoteId(quint64 ticket)
{
    return QStringLiteral("pending:%1").arg(ticket);
}

quint64 Backend::pendingTicket(const QString& remoteId)
{
    if (!remoteId.startsWith(QLatin1String("pending:"))) {
        return 0;
    }
    bool ok = false;
    // Skips the 8 characters of the prefix: "pending:42" gives 42, while "pending:x" does not
    // parse and gives 0. A real ticket must therefore not be 0.
    const quint64 ticket = remoteId.mid(8).toULongLong(&ok);
    return ok ? ticket : 0;
}

void Backend::settle(const Receipt& receipt)
{
    if (mReceiptHandler) {
        mReceiptHandler(receipt);
    }
}

void Backend::notice(const QString& line)
{
    if (mNoticeHandler) {
        mNoticeHandler(line);
    }
}

QString Backend::scratchDirectory(QString*)
{
    return QString();
}

bool Backend::open(QString*)
{
    return true;
}

bool Backend::openReadOnly(QString* error)
{
    return open(error);
}

bool Backend::visitDigests(const Collection&, qint64, const std::function<void(const QString&, const QByteArray&)>&,
                           QString* error)
{
    return fail(error, i18n("This kind of store cannot tell its messages by their content."));
}

bool Backend::containsItem(const Collection& collection, const QString& remoteId, bool* contains, QString* error)
{
    *contains = false;
    // A visit cannot be stopped early, so every item is passed even after a match. On failure
    // `*contains` stays false, so the return value must be checked first.
    return visitItems(collection, false, {}, false,
                      [&](const Item& item) {
                          if (item.remoteId() == remoteId) {
                              *contains = true;
                          }
                      },
                      error);
}

QString Backend::stateDirectory(bool, QString* error)
{
    fail(error, i18n("This kind of store keeps no state of its own."));
    return QString();
}

void Backend::beginBackgroundWriteback()
{
}

QString Backend::checkWritable()
{
    return mFault;
}

void Backend::setLock(int fd, const QByteArray& path)
{
    mLockFd = fd;
    mLockPath = path;
}

bool Backend::isStoreError(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
    // A store directory that vanished shows up as a missing path, so ENOENT and ENOTDIR count too.
    case ENOENT:
    case ENOTDIR:
    case ESTALE:
    case ENODEV:
    case ENXIO:
        return true;
    default:
        return false;
    }
}

bool Backend::noteFault(const QString& reason)
{
    // Later faults are often consequences of the first, so the first reason is kept.
    if (mFault.isEmpty()) {
        mFault = reason;
    }
    return false;
}

bool Backend::lockIsHeld()
{
    if (mLockFd < 0) {
        return true;
    }
    struct stat held;
    struct stat named;
    // The same device and inode mean that the path still names the locked file. A new file under
    // the old name has another inode, though the old descriptor stays open and locked.
    if (::fstat(mLockFd, &held) == 0 && ::stat(mLockPath.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino) {
        return true;
    }
    // The directory holding the lock file is tried next, to report a vanished store apart from a
    // lost lock: for "/a/b/lock" that is "/a/b".
    const QByteArray root = mLockPath.left(mLockPath.lastIndexOf('/'));
    struct stat st;
    if (::stat(root.constData(), &st) != 0) {
        return noteFault(
            i18n("%1 was removed while the import ran (%2)", QFile::decodeName(root), qt_error_string(errno)));
    }
    return noteFault(QStringLiteral("its lock %1 was removed or replaced while the import ran, so another import "
                                    "may be writing into it")
                         .arg(QFile::decodeName(mLockPath)));
}

bool fail(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

} // namespace Cellar
