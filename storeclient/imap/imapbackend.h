// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "backend.h"
#include "imapsettings.h"

#include <memory>

namespace Cellar {

// The store on an IMAP server: the user's folders are the server's mailboxes, the
// root is the top of the user's own namespace ("" on most servers, INBOX where the
// user's folders live below it), and a message is APPENDed with its flags, its
// keywords where the mailbox keeps them, and its date.
//
// Folder names travel in modified UTF-7 with the server's hierarchy separator; a
// level of a name that holds the separator or characters no mailbox name can hold is
// spelt so that it stays one level (see ImapNames::levelName).
//
// Where the server takes several messages in one APPEND without waiting between them
// (MULTIAPPEND and LITERAL+), the messages for one folder are sent as they come and
// the command is ended every few hundred messages or megabytes, at a change of folder,
// before any other request, and in sync(): the server then stores a batch in one
// transaction. storeItem() answers for such a message at once, and a receipt
// (Backend::Receipt) says later whether it was stored, with its UID where the server
// has UIDPLUS. A message larger than a batch goes alone, and is answered for when the
// server has it.
//
// A lost connection is made anew up to `reconnects` times, waiting longer each time.
// Then, before anything more is appended, the folder in hand is read again to tell
// whether the batch in flight was stored (a batch is stored whole or not at all), so
// that it is neither lost nor stored twice. A server that asks to be left alone for a
// while ([LIMIT], [INUSE], [UNAVAILABLE]) is waited for in the same way. A batch the
// server refuses is sent again message by message, so that only the messages it
// refuses (over quota, too large) fail, each with the server's reason. When the
// connection cannot be had again, every message still in flight fails and so does
// every later request, with the reason.
class ImapBackend : public Backend
{
public:
    explicit ImapBackend(const ImapSettings& settings);
    // Hands over what is still in flight, then logs out.
    ~ImapBackend() override;

    // Connects and logs in (see ImapConnection::open), and learns the server's folders
    // of special use when the settings map them. False, with the reason, otherwise.
    bool open(QString* error) override;

    Collection rootCollection() const override;
    bool listChildren(const Collection& parent, QList<Collection>* children, QString* error) override;
    bool createChild(const Collection& parent, const QString& name, Collection* created, QString* error) override;
    bool listItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                   QList<Item>* items, QString* error) override;
    // A thousand messages a request, each handed on as it is read: any folder costs
    // the memory of a thousand header blocks at most.
    bool visitItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                    bool withFlags, const std::function<void(const Item&)>& visit, QString* error) override;
    bool storeItem(const Collection& collection, const Item& item, Item* stored, QString* error) override;
    // Ends the batch in flight and waits for the server's answer to it.
    bool sync(QString* error) override;
    int itemCount(const Collection& collection) const override;
    bool settlesLater() const override;
    // Every message of the folder read whole, fifty a request. A server keeps a message
    // with CR LF line ends whatever it was given, so a message is told by the digest of
    // its bytes as the server holds them and also by that of the same bytes with LF
    // line ends (`size` is not used to choose: the server's sizes count CR LF).
    bool visitDigests(const Collection& collection, qint64 size,
                      const std::function<void(const QString& remoteId, const QByteArray& sha256)>& visit,
                      QString* error) override;
    // `remoteId` is "UIDVALIDITY:UID", as the receipts name a stored message.
    bool containsItem(const Collection& collection, const QString& remoteId, bool* contains,
                      QString* error) override;
    // On this machine, one per server address (user, host, port, folder), below
    // "ferry/imap-state" in the user's data folder (~/.local/share).
    QString stateDirectory(bool create, QString* error) override;

    // The server's name of a folder ("Archive/2020", "INBOX.Archive.2020"), empty for
    // one this backend does not know.
    QByteArray serverName(const Collection& collection) const;
    // The address, without any secret.
    QString address() const;

private:
    class Private;
    std::unique_ptr<Private> const d;
};

} // namespace Cellar
