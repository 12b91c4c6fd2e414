// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "imapsettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

struct clist_s;
struct mailimap_fetch_type;

namespace Cellar {

// One logged-in connection to an IMAP server, over libetpan: its parser, its TLS and its
// commands. Every command runs to its end before the call returns and waits at most the
// settings' timeout for the server.
//
// A failed call leaves what went wrong in failure() and errorText(); errorText() never
// holds the password. A connection whose stream failed (the server went away, closed it
// with BYE or did not answer in time) is dead: every later command fails the same way,
// and only a new connection goes on.
class ImapConnection
{
public:
    enum class Failure {
        None,
        Connect,     // no connection could be made (refused, no such host, no route)
        Certificate, // the server's certificate is not one to trust
        Plaintext,   // the server offers no TLS, and the settings do not allow a login without it
        Login,       // the server refused the user and password
        Lost,        // the connection went away or the server did not answer in time
        Throttled,   // the server asked to be left alone for a while ([LIMIT], [INUSE], [UNAVAILABLE])
        Refused,     // the server answered NO or BAD to the command
        Protocol,    // the server's answer could not be read
    };

    struct ListEntry {
        QByteArray name;           // the full server name
        char separator = 0;        // 0 for none
        QSet<QByteArray> attributes; // lower case, with their backslash: "\\noselect", "\\sent"
    };

    struct MailboxState {
        quint32 uidValidity = 0;
        quint32 uidNext = 0;
        quint32 messages = 0;
        // Flags the mailbox keeps for good; `anyKeyword` when it takes new keywords (\*).
        QSet<QByteArray> permanentFlags; // lower case
        bool anyKeyword = false;
    };

    struct FetchedMessage {
        quint32 uid = 0;
        quint32 size = 0;
        QSet<QByteArray> flags; // as the server spells them
        QByteArray header;      // the header fields asked for
    };

    struct AppendMessage {
        QList<QByteArray> flags; // each a flag the server takes (see isFlagAtom)
        QDateTime internalDate;  // invalid for the server's own time
        const char* data = nullptr; // the message as stored (LF or CR LF line ends)
        size_t size = 0;
    };

    // What the server said to a finished APPEND.
    struct AppendResult {
        quint32 uidValidity = 0;  // 0 when the server does not tell (no UIDPLUS)
        QList<quint32> uids;      // one per message, in order, when it tells
    };

    explicit ImapConnection(const ImapSettings& settings);
    // Logs out when still connected.
    ~ImapConnection();
    ImapConnection(const ImapConnection&) = delete;
    ImapConnection& operator=(const ImapConnection&) = delete;

    // Connects, makes the connection private (TLS from the start, or STARTTLS where the
    // server offers it), checks the server's certificate, logs in, and learns what the
    // server can do and how it names folders.
    bool open();
    bool isOpen() const { return mOpen; }

    Failure failure() const { return mFailure; }
    QString errorText() const { return mError; }
    // The response code of the server's last refusal, upper case ("OVERQUOTA").
    QByteArray errorCode() const { return mErrorCode; }

    bool hasCapability(const char* name) const;
    // The largest message the server takes (APPENDLIMIT), 0 when it sets none.
    quint64 appendLimit() const { return mAppendLimit; }
    // Whether several messages can go in one APPEND without waiting for the server
    // between them (MULTIAPPEND with LITERAL+).
    bool canAppendMany() const;
    // The personal namespace: the prefix of the user's own folders ("" or "INBOX.")
    // and the hierarchy separator (0 for a flat server).
    QByteArray personalPrefix() const { return mPrefix; }
    char separator() const { return mSeparator; }

    // LIST "" `pattern`.
    bool list(const QByteArray& pattern, QList<ListEntry>* entries);
    // The mailboxes of a special use (RFC 6154): LIST (SPECIAL-USE) where the server
    // has it; empty otherwise.
    bool listSpecialUse(QList<ListEntry>* entries);
    // CREATE; true also when the mailbox exists already.
    bool create(const QByteArray& mailbox);
    // STATUS (MESSAGES UIDNEXT UIDVALIDITY).
    bool status(const QByteArray& mailbox, MailboxState* state);
    // SELECT, for the mailbox's state and the flags it keeps for good (EXAMINE would
    // show none: a mailbox opened read-only keeps nothing).
    bool select(const QByteArray& mailbox, MailboxState* state);
    // FETCH of the messages `first`..`last` (sequence numbers) of the mailbox selected
    // last: uid, size, flags (with `withFlags`) and the header fields `fields` (all with
    // none), each handed to `visit`.
    bool fetch(quint32 first, quint32 last, bool withFlags, const QList<QByteArray>& fields,
               const std::function<void(const FetchedMessage&)>& visit);

    // FETCH of the whole of the messages `first`..`last` of the mailbox selected last,
    // each handed to `visit` with its UID.
    bool fetchMessages(quint32 first, quint32 last,
                       const std::function<void(quint32 uid, const char* data, size_t size)>& visit);
    // UID FETCH of the message `uid` of the mailbox selected last: `visit` gets its
    // UID when the mailbox holds it.
    bool fetchUids(quint32 uid, const std::function<void(quint32 uid)>& visit);

    // One message by APPEND, waiting for the server as the protocol asks.
    bool appendOne(const QByteArray& mailbox, const AppendMessage& message, AppendResult* result);
    // Several messages by one APPEND (canAppendMany() only): begun, each message sent at
    // once as it comes, and ended, when the server stores them all or none.
    bool beginAppend(const QByteArray& mailbox);
    bool appendNext(const AppendMessage& message);
    bool endAppend(AppendResult* result);
    bool isAppending() const { return mAppending; }
    // Whether the last APPEND was sent in full: when its answer is then lost, the server
    // may have stored it.
    bool appendSentInFull() const { return mAppendSent; }

    void logout();

    // Whether `flag` can be sent as a flag: a system flag or a keyword atom.
    static bool isFlagAtom(const QByteArray& flag);
    // The size of `data` on the wire, its line ends made CR LF.
    static size_t wireSize(const char* data, size_t size);

private:
    class Private;
    std::unique_ptr<Private> d;
    const ImapSettings mSettings;
    bool mOpen = false;
    bool mAppending = false;
    bool mAppendSent = false;
    Failure mFailure = Failure::None;
    QString mError;
    QByteArray mErrorCode;
    quint64 mAppendLimit = 0;
    QByteArray mPrefix;
    char mSeparator = '/';
    QSet<QByteArray> mCapabilities; // upper case

    bool fail(Failure failure, const QString& text, const QByteArray& code = QByteArray());
    // Sets the failure of a libetpan call that returned `r` for `what`.
    bool failCall(int r, const QString& what);
    bool verifyCertificate();
    // What a server that hung up said last (its BYE), when it is still to be read.
    QString lastWords();
    bool readCapabilities();
    bool readNamespace();
    // FETCH (UID FETCH with `byUid`) of `first`..`last` for the items of `type`, which it
    // takes; the answer's list, the caller's to free, in `result`.
    bool runFetch(mailimap_fetch_type* type, quint32 first, quint32 last, bool byUid, clist_s** result);
};

} // namespace Cellar
