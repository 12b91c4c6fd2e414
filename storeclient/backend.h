// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include "collection.h"
#include "item.h"

#include <QList>
#include <QSet>
#include <QString>

#include <QByteArray>

#include <functional>

namespace Cellar {

// Where the jobs keep their data. One backend is in force at a time (registry.h).
//
// Every operation reports failure by returning false with a reason in `*error`
// (which may be null). An invalid or unknown collection is a failure, never a crash.
class STORECLIENT_EXPORT Backend
{
public:
    // What was done since the backend was opened.
    struct Statistics {
        int itemsStored = 0;
        int itemsRefused = 0;
        int collectionsCreated = 0;
        QSet<Collection::Id> collectionsWritten; // received at least one item
        Collection::Id firstWritten = -1;        // the first of them
    };

    // What became of an item that storeItem() took in (returned true for), once the
    // store knows for sure. A store that writes as it is asked knows at once and tells
    // at once, from within storeItem(); one that gathers items and hands them over
    // together (a server taking many messages in one transaction) tells later, at the
    // latest in sync(), and may then say that an item it took in was not stored after
    // all. A receipt about no item (ticket 0, `fatal`) says that the store can take
    // nothing more, whatever it said of each item.
    struct Receipt {
        quint64 ticket = 0;    // the id of the item storeItem() gave back in `*stored`
        Collection collection; // where it was to go
        bool stored = false;
        QString error;         // why not, when not stored
        QString label;         // names the message for the user
        qint64 size = 0;       // the payload's size, as it was handed over
        // Where the store keeps it, when the store tells: an IMAP server's
        // UIDVALIDITY and UID (both 0 when unknown).
        quint32 uidValidity = 0;
        quint32 uid = 0;
        // The store can take nothing more (the server is gone for good): a run should
        // stop, since every further item would fail too.
        bool fatal = false;
        // Not known to be stored, but perhaps it was: the connection was lost after the
        // item was handed over in full and before the server said so, and could not be
        // had again to look.
        bool uncertain = false;
    };
    using ReceiptHandler = std::function<void(const Receipt&)>;
    // Lines for the user about how the store goes on (a connection made anew, a
    // keyword the store cannot keep), each said once.
    using NoticeHandler = std::function<void(const QString&)>;

    Backend();
    virtual ~Backend();

    // The top folder of the store: valid once the backend is usable.
    virtual Collection rootCollection() const = 0;

    // The direct children of `parent`, in a stable order.
    virtual bool listChildren(const Collection& parent, QList<Collection>* children, QString* error) = 0;
    // Makes a child folder `name` of `parent`. `*created` is the new, valid collection.
    virtual bool createChild(const Collection& parent, const QString& name, Collection* created, QString* error) = 0;
    // Every item of `collection` with its flags; with `withHeaders`, each also carries
    // its header block, parsed, as payload (the body is not read), reduced to
    // `headerFields` unless that is empty.
    virtual bool listItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                           QList<Item>* items, QString* error) = 0;
    // The same items handed to `visit` one at a time and then dropped, so that a folder
    // of any size can be looked through in little memory. With `withFlags` false the
    // items may come without flags and in no particular order. The default lists them
    // all first.
    virtual bool visitItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                            bool withFlags, const std::function<void(const Item&)>& visit, QString* error);
    // Stores the payload's exact bytes with the item's flags; `*stored` (may be null)
    // is the item as the store now knows it, its remoteId() the name that the run's
    // report and journal keep for it (a maildir file name; a server's UIDVALIDITY and UID). A payload whose content lies in a file is
    // taken from that file, never loaded whole.
    virtual bool storeItem(const Collection& collection, const Item& item, Item* stored, QString* error) = 0;
    // Makes everything written so far durable (the files, then their directories),
    // and ends the background write-back.
    virtual bool sync(QString* error) = 0;
    // Starts writing the files the store writes from now on back to disk as it goes,
    // on a thread of its own, so that sync() finds little left to wait for; only the
    // store's own files, never the rest of their file system. Ended by sync(). The
    // default has nothing to write back.
    virtual void beginBackgroundWriteback();
    // Number of items in `collection`; -1 when it cannot be told.
    virtual int itemCount(const Collection& collection) const = 0;
    // A directory on the store's own file system for the message files of a run, from
    // which the store can take a file without copying it; empty (the default) when the
    // store has none, and then message files go wherever the caller likes.
    virtual QString scratchDirectory(QString* error);
    // Makes the store ready for use, creating it where needed. The default has
    // nothing to do.
    virtual bool open(QString* error);
    // Makes the store ready to be read, creating and changing nothing; a store that does
    // not exist yet reads as an empty one. The default is open().
    virtual bool openReadOnly(QString* error);

    // Every item of `collection` with the SHA-256 digest of its bytes as the store holds
    // them, one at a time; with `size` >= 0 only the items of that many bytes (a store
    // that can tell sizes cheaply reads no other). `remoteId` names each as storeItem()
    // names the item it stores. The default cannot tell: false, with a reason.
    virtual bool visitDigests(const Collection& collection, qint64 size,
                              const std::function<void(const QString& remoteId, const QByteArray& sha256)>& visit,
                              QString* error);
    // Whether `collection` still holds the item that was stored as `remoteId` (its flags
    // may have changed since). The default looks through listItems().
    virtual bool containsItem(const Collection& collection, const QString& remoteId, bool* contains,
                              QString* error);
    // A directory of the store's own, on the machine, for what a run keeps until it is
    // done (its journal, so that an interrupted run can be resumed); made when missing
    // with `create`. Empty, with a reason, when there is none (the default).
    virtual QString stateDirectory(bool create, QString* error);

    // Why the store as a whole can take nothing more, once an operation found it so:
    // a full disk or quota, a read-only or vanished store, a device that fails, or a
    // lock (setLock) lost. Empty while the store works; once set, it stays.
    QString fault() const { return mFault; }
    // Asked after a write for the store failed, to tell a fault of the store from one
    // of the message: tries a small write where the store writes its messages, and
    // when even that fails for one of the reasons above, that is the store's fault().
    // Returns fault(). The default has nothing to try.
    virtual QString checkWritable();
    // The lock `fd` (open, locked) held on the file at `path` for a run: a store whose
    // lock file is removed or replaced meanwhile (another run may then take a lock of
    // its own) has lost it, and a write finds that out (lockIsHeld).
    void setLock(int fd, const QByteArray& path);

    // Whether a write that failed with the system error `err` may be the store's fault
    // as a whole (ENOSPC, EDQUOT, EROFS, EIO, ENOENT, ...), not the message's.
    static bool isStoreError(int err);

    Statistics statistics() const { return mStatistics; }

    // Receives every receipt from now on; none by default.
    void setReceiptHandler(ReceiptHandler handler) { mReceiptHandler = std::move(handler); }
    void setNoticeHandler(NoticeHandler handler) { mNoticeHandler = std::move(handler); }
    // Whether storeItem() may answer before the store has the item, so that a receipt
    // can still turn it into a failure.
    virtual bool settlesLater() const;
    // The remote id storeItem() gives an item it answered for before the store had it:
    // it names the receipt to come ("pending:<ticket>"), not the stored message.
    static QString pendingRemoteId(quint64 ticket);
    // The ticket of such a remote id; 0 for any other.
    static quint64 pendingTicket(const QString& remoteId);

protected:
    void settle(const Receipt& receipt);
    void notice(const QString& line);
    // Sets fault() (the first reason only); returns false for use in a return statement.
    bool noteFault(const QString& reason);
    // False, with fault() set, when a lock was set and is lost.
    bool lockIsHeld();
    void noteStored(Collection::Id collection);
    void noteRefused() { ++mStatistics.itemsRefused; }
    void noteCreated() { ++mStatistics.collectionsCreated; }

private:
    Q_DISABLE_COPY(Backend)
    Statistics mStatistics;
    ReceiptHandler mReceiptHandler;
    NoticeHandler mNoticeHandler;
    QString mFault;
    int mLockFd = -1;
    QByteArray mLockPath;
};

// Sets `*error` when `error` is not null; returns false for use in a return statement.
STORECLIENT_EXPORT bool fail(QString* error, const QString& text);

} // namespace Cellar
