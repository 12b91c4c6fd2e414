// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "imapbackend.h"

#include "imapconnection_p.h"
#include "imapnames.h"
#include "tarnmimemessage.h"

#include <tarni18n.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Cellar {

namespace {

// A batch is ended at whichever comes first. Big enough that the server's cost per
// transaction (its index, its fsync) is spread thin, small enough that a batch sent
// again after a lost connection costs little and memory stays flat.
constexpr int BatchMessages = 500;
// Also the largest message that joins a batch: storeItem() sends one above 16777216 bytes alone,
// so the sum checked in add() stays within the limit.
constexpr qsizetype BatchBytes = 16 * 1024 * 1024;
// Messages read per FETCH when a folder is looked through.
constexpr quint32 FetchChunk = 1000;

// The folder names by which a source means a folder of special use, lower case.
struct SpecialUse {
    QByteArray attribute;
    QList<QByteArray> names;
};
// The names must be in lower case, because specialUseOf() looks for an exact match after lowering
// what it is given. The attributes must be spelt as they stand in ListEntry::attributes, where
// open() looks them up.
const QList<SpecialUse>& specialUses()
{
    static const QList<SpecialUse> table = {
        {"\\sent", {"sent", "sent items", "sent messages", "sent mail"}},
        {"\\drafts", {"drafts", "draft"}},
        {"\\trash", {"trash", "deleted items", "deleted messages", "deleted"}},
        {"\\junk", {"junk", "spam", "junk e-mail", "junk mail", "bulk mail"}},
    };
    return table;
}

// Gives the attribute whose names hold `name` once it is trimmed and lowered: " Sent Items " gives
// \sent. Only whole names match, so "Sent 2023" gives an empty array, which callers take as no
// special use.
QByteArray specialUseOf(const QString& name)
{
    const QByteArray lower = name.trimmed().toLower().toUtf8();
    for (const SpecialUse& use : specialUses()) {
        if (use.names.contains(lower)) {
            return use.attribute;
        }
    }
    return QByteArray();
}

// A missing Message-ID and an empty one both give an empty array, so two messages without one
// compare as equal in batchLanded() and their size decides.
QByteArray messageIdOf(const TarnMime::Message& message)
{
    const std::optional<TarnMime::Header> id = message.messageID();
    return id && !id->isEmpty() ? id->asUnicodeString().trimmed().toUtf8() : QByteArray();
}

// The Message-ID of a fetched "Message-ID:" header field, as messageIdOf() gives it.
QByteArray messageIdOfHeader(const QByteArray& header)
{
    if (header.trimmed().isEmpty()) {
        return QByteArray();
    }
    // The field goes through the same parser as a whole message, so that folding and spacing come
    // out as in messageIdOf() and batchLanded() can compare the two results byte by byte.
    TarnMime::Message message;
    message.setContent(header);
    message.parse();
    return messageIdOf(message);
}

} // namespace

// Holds the one connection, the folders learnt so far and the batch in hand. Messages enter
// through add() and leave through commit(), which ends in settleBatch() or failBatch() and so in a
// receipt for each. Other requests go through run(), which commits first, because an APPEND still
// open on the connection must end before another command can begin.
class ImapBackend::Private
{
public:
    // Known by a local id, with idByServer leading back from the server name. `state` keeps its
    // last values when stateKnown turns false; batchLanded() compares their UIDVALIDITY with the
    // server's after a reconnect.
    struct Folder {
        QByteArray server; // full server name; empty for a root that is the account's top
        QString name;
        Collection::Id parent = -1;
        QSet<QByteArray> attributes;
        bool stateKnown = false; // `state` read since the connection was made
        ImapConnection::MailboxState state;
    };

    // A message taken in and not yet answered for by the server.
    struct Pending {
        // Names the message in its receipt. storeItem() hands tickets out from 1, so the default 0
        // belongs to no message.
        quint64 ticket = 0;
        QByteArray bytes;
        QList<QByteArray> flags;
        QDateTime date;
        QString label;
        // The size of the content as the source gave it, for the receipt; `wire` is the size as
        // sent, which batchLanded() compares with the one the server reports.
        qint64 size = 0;
        quint32 wire = 0;
        QByteArray messageId;
    };

    explicit Private(ImapBackend* q, const ImapSettings& settings)
        : q(q)
        , settings(settings)
        , connection(settings)
    {
    }

    ImapBackend* const q;
    const ImapSettings settings;
    ImapConnection connection;
    bool opened = false;
    // Set when the connection could not be had again: the reason every later request fails with.
    QString brokenReason;

    QHash<Collection::Id, Folder> folders;
    QHash<QByteArray, Collection::Id> idByServer;
    // Starts at 1 because open() gives id 0 to the root.
    Collection::Id nextId = 1;
    quint64 nextTicket = 1;
    QHash<QByteArray, Collection::Id> specialFolders; // attribute to folder
    QSet<QByteArray> keywordsNamed;                   // each said once

    QList<Pending> batch;
    Collection::Id batchFolder = -1;
    qsizetype batchBytes = 0;
    // Messages that arrive after this was read have a UID of at least this value, which is how
    // batchLanded() tells them from older mail.
    quint32 batchUidNext = 0; // the folder's UIDNEXT before the batch, 0 when unknown
    // When false, commit() sends the batch in full from the bytes kept in it.
    bool batchStreamed = false; // every message of the batch is on the wire of the connection in hand
    // While storeItem() waits for one message alone: its receipt, kept for the answer.
    std::optional<Receipt>* capture = nullptr;
    quint64 captureTicket = 0;

    char separator() const { return connection.separator(); }
    QByteArray mailboxOf(const Folder& folder) const { return folder.server.isEmpty() ? QByteArrayLiteral("INBOX") : folder.server; }
    QString pathOf(Collection::Id id) const;
    Collection collectionOf(Collection::Id id) const;
    Collection::Id folderFor(const QByteArray& server, const QString& name, Collection::Id parent,
                             const QSet<QByteArray>& attributes);

    // Runs `request` on a live connection, making it anew (and waiting when the server
    // throttles) as the settings allow. False, with the reason, when it cannot be done.
    bool run(const std::function<bool()>& request, QString* error);
    // Makes the connection anew after it was lost; false (and broken) when every try failed.
    bool reconnect(const QString& why);
    void wait(int attempt) const;
    // The connection is gone for good: every later request fails with `reason`, and a
    // receipt about no item says so at once.
    void giveUp(const QString& reason);

    bool readStateOnce(Folder& folder, QString* error);
    bool flagsFor(const Item& item, Folder& folder, QList<QByteArray>* flags);

    // Counts a receipt and hands it on (or keeps it, for the message storeItem() waits for).
    void report(const Receipt& receipt);

    // The batch: each message is put on the wire as it comes; commit() ends the command
    // and answers for every message of it. False when the connection is gone for good.
    bool add(Pending pending, Collection::Id folder);
    bool commit();
    bool sendBatch(ImapConnection::AppendResult* result);
    // After a lost connection: whether the server holds the batch already (then its
    // UIDs are in `uids`).
    bool batchLanded(QList<quint32>* uids);
    void settleBatch(const QList<quint32>& uids, quint32 uidValidity);
    void failBatch(const QString& reason, bool fatal, bool uncertain = false);
    void appendOneByOne();
};

// Walks up from the folder and stops at the one without a parent, so the root's own name is left
// out: a folder 2024 inside Work gives "Work/2024". The root itself, like an unknown id, gives
// "INBOX". The slash is for people to read; the server's separator may be another.
QString ImapBackend::Private::pathOf(Collection::Id id) const
{
    QStringList parts;
    for (auto it = folders.constFind(id); it != folders.constEnd() && it->parent >= 0; it = folders.constFind(it->parent)) {
        parts.prepend(it->name);
    }
    return parts.isEmpty() ? QStringLiteral("INBOX") : parts.join(QLatin1Char('/'));
}

Collection ImapBackend::Private::collectionOf(Collection::Id id) const
{
    const auto it = folders.constFind(id);
    if (it == folders.constEnd()) {
        return Collection();
    }
    Collection c(id);
    c.setName(it->name);
    if (it->parent >= 0) {
        // The recursion ends at the root, whose parent is -1, so the collection carries its whole
        // chain of parents.
        c.setParentCollection(collectionOf(it->parent));
    }
    return c;
}

// One server name keeps one id: a name already known keeps its id, name and parent and only gains
// attributes. This lets open() register special folders early and listChildren() meet them again
// later under the same id.
Collection::Id ImapBackend::Private::folderFor(const QByteArray& server, const QString& name, Collection::Id parent,
                                               const QSet<QByteArray>& attributes)
{
    const auto known = idByServer.constFind(server);
    if (known != idByServer.constEnd()) {
        Folder& f = folders[*known];
        f.attributes |= attributes;
        return *known;
    }
    const Collection::Id id = nextId++;
    Folder f;
    f.server = server;
    f.name = name;
    f.parent = parent;
    f.attributes = attributes;
    folders.insert(id, f);
    idByServer.insert(server, id);
    return id;
}

void ImapBackend::Private::wait(int attempt) const
{
    // The pause doubles with each attempt and is capped at one minute: with a backoff of 500 ms,
    // attempts 0, 1 and 2 wait 500, 1000 and 2000 ms, while attempt 7 would be 64000 and is cut to
    // 60000. The shift stops at 10, so a high attempt number cannot overflow.
    const qint64 ms = qint64(settings.backoffMilliseconds) << std::min(attempt, 10);
    QThread::msleep(ulong(std::min<qint64>(ms, 60 * 1000)));
}

void ImapBackend::Private::giveUp(const QString& reason)
{
    // The first reason stands and its fatal receipt goes out once. Messages still in the batch are
    // not answered for here; commit() does that through failBatch().
    if (!brokenReason.isEmpty()) {
        return;
    }
    brokenReason = reason;
    Receipt receipt;
    receipt.error = reason;
    receipt.fatal = true;
    q->settle(receipt);
}

bool ImapBackend::Private::reconnect(const QString& why)
{
    if (!brokenReason.isEmpty()) {
        return false;
    }
    // Each try waits first, the opening one too, so a server that has just dropped the connection
    // is not asked again at once. With no reconnects allowed the loop is skipped and the
    // connection is given up.
    for (int attempt = 0; attempt < settings.reconnects; ++attempt) {
        wait(attempt);
        if (connection.open()) {
            q->notice(i18n("%1; connected again (try %2 of %3).", why, attempt + 1, settings.reconnects));
            // Nothing is selected on the new connection, and the folders may have changed
            // meanwhile, so each state has to be read again. Only the mark is cleared, because
            // batchLanded() still needs the old UIDVALIDITY.
            for (Folder& f : folders) {
                f.stateKnown = false;
            }
            return true;
        }
        const ImapConnection::Failure failure = connection.failure();
        if (failure == ImapConnection::Failure::Login || failure == ImapConnection::Failure::Certificate
            || failure == ImapConnection::Failure::Plaintext) {
            break; // trying again changes nothing
        }
    }
    giveUp(i18n("%1, and it could not be made again: %2", why, connection.errorText()));
    return false;
}

// Repeats `request` until it succeeds, fails in a way that repeating does not mend, or has used up
// its tries. The request may therefore run several times.
bool ImapBackend::Private::run(const std::function<bool()>& request, QString* error)
{
    if (!brokenReason.isEmpty()) {
        return fail(error, brokenReason);
    }
    // The messages taken in so far are answered for first, so that a listing or count made by the
    // request can include them. A message the server refuses does not stop the request; a
    // connection gone for good does.
    if (!commit()) {
        return fail(error, brokenReason);
    }
    int throttled = 0;
    int lost = 0;
    for (;;) {
        // A connection lost earlier is made anew before the request runs, and this does not count
        // towards `lost`.
        if (!connection.isOpen() && !reconnect(i18n("The connection to %1 was lost", q->address()))) {
            return fail(error, brokenReason);
        }
        if (request()) {
            return true;
        }
        switch (connection.failure()) {
        case ImapConnection::Failure::Lost:
            // With 3 reconnects allowed, the first three losses each bring a new connection and
            // another go, and the fourth gives up. The count is apart from the tries inside
            // reconnect(), and keeps a request that breaks the connection every time from looping
            // for ever.
            if (++lost > settings.reconnects) {
                giveUp(i18n("%1 (lost %2 times on the same request)", connection.errorText(), lost));
                return fail(error, brokenReason);
            }
            if (!reconnect(connection.errorText())) {
                return fail(error, brokenReason);
            }
            continue;
        case ImapConnection::Failure::Throttled:
            // The code LIMIT is waited out once, other throttling up to `reconnects` times; after
            // that the server's words become the error.
            if (throttled < (connection.errorCode() == "LIMIT" ? 1 : settings.reconnects)) {
                q->notice(i18n("%1; waiting before asking again.", connection.errorText()));
                wait(throttled++);
                continue;
            }
            break;
        default:
            break;
        }
        // Only this request fails here: brokenReason stays empty, so later requests can still use
        // the connection.
        return fail(error, connection.errorText());
    }
}

bool ImapBackend::Private::readStateOnce(Folder& folder, QString* error)
{
    // Once the state is known, storing further messages in the folder needs no SELECT for each.
    // When it has to be read, run() also commits the batch in hand.
    if (folder.stateKnown) {
        return true;
    }
    const QByteArray mailbox = mailboxOf(folder);
    ImapConnection::MailboxState state;
    if (!run([&] { return connection.select(mailbox, &state); }, error)) {
        return false;
    }
    // The state is read into a local first, so a failed read leaves the folder's older values as
    // they were.
    folder.state = state;
    folder.stateKnown = true;
    return true;
}

// Passes on the flags the server can take and drops the others, with one notice each: for a name
// that is no valid flag once in all, for a keyword the folder does not keep once per folder. Flags
// with a leading backslash are not checked against the folder's list. A dropped flag does not stop
// the message from being stored.
bool ImapBackend::Private::flagsFor(const Item& item, Folder& folder, QList<QByteArray>* flags)
{
    QList<QByteArray> all = item.flags().values();
    // A set gives its values in no fixed order; sorting makes the flags, and the notices about
    // them, come in the same order each time.
    std::sort(all.begin(), all.end());
    for (const QByteArray& flag : std::as_const(all)) {
        if (!ImapConnection::isFlagAtom(flag)) {
            if (!keywordsNamed.contains(flag)) {
                keywordsNamed.insert(flag);
                q->notice(i18n("The keyword %1 cannot be given to an IMAP server; messages are stored without it.",
                               QString::fromUtf8(flag)));
            }
            continue;
        }
        if (flag.startsWith('\\')) {
            flags->append(flag);
            continue;
        }
        if (folder.state.anyKeyword || folder.state.permanentFlags.contains(flag.toLower())) {
            flags->append(flag);
            continue;
        }
        // Flag and folder together make the key, so the same keyword is told again for another
        // folder. The line break parts the two and keeps the key apart from the bare flag names in
        // the same set.
        const QByteArray key = flag + '\n' + folder.server;
        if (!keywordsNamed.contains(key)) {
            keywordsNamed.insert(key);
            q->notice(i18n("The server keeps no keyword %1 in %2; messages there are stored without it.",
                           QString::fromUtf8(flag), pathOf(idByServer.value(folder.server, 0))));
        }
    }
    return true;
}

bool ImapBackend::Private::add(Pending pending, Collection::Id folder)
{
    // A batch is for one folder and ends before a message that would take it over a limit. With
    // 16000000 bytes held, a message of 1000000 makes 17000000, above 16777216, so it opens the
    // next batch. The 500th message still joins; the 501st does not.
    if (!batch.isEmpty() && (folder != batchFolder || batch.size() >= BatchMessages
                             || batchBytes + pending.bytes.size() > BatchBytes)) {
        // The batch is empty afterwards even when the connection was given up; the new message
        // then starts a batch that the next commit() fails with brokenReason.
        commit();
    }
    if (batch.isEmpty()) {
        batchFolder = folder;
        batchBytes = 0;
        const Folder& f = folders[folder];
        // Noted before anything is sent, since afterwards the server's UIDNEXT may already include
        // this batch. With 0, batchLanded() says no without asking the server.
        batchUidNext = f.stateKnown ? f.state.uidNext : 0;
        // Sending begins with the first message and does not wait for commit(), so the server
        // receives data while the next messages are being read.
        batchStreamed = connection.isOpen() && connection.beginAppend(mailboxOf(f));
    }
    if (batchStreamed) {
        ImapConnection::AppendMessage message{pending.flags, pending.date, pending.bytes.constData(),
                                              size_t(pending.bytes.size())};
        // A write that fails leaves the batch to be sent again on a new connection.
        batchStreamed = connection.appendNext(message);
    }
    // The bytes are kept after they were sent, because only the answer to the whole command tells
    // whether they must go again.
    batchBytes += pending.bytes.size();
    batch.append(std::move(pending));
    return true;
}

// Sends the batch in full, for when streaming failed or never began. False may mean a refusal as
// well as a lost connection; commit() tells them apart by connection.failure().
bool ImapBackend::Private::sendBatch(ImapConnection::AppendResult* result)
{
    const QByteArray mailbox = mailboxOf(folders[batchFolder]);
    if (!connection.canAppendMany()) {
        // One message at a time (see storeItem()), with the library's own APPEND.
        const Pending& p = batch.first();
        const ImapConnection::AppendMessage message{p.flags, p.date, p.bytes.constData(), size_t(p.bytes.size())};
        return connection.appendOne(mailbox, message, result);
    }
    if (!connection.beginAppend(mailbox)) {
        return false;
    }
    for (const Pending& p : std::as_const(batch)) {
        const ImapConnection::AppendMessage message{p.flags, p.date, p.bytes.constData(), size_t(p.bytes.size())};
        if (!connection.appendNext(message)) {
            return false;
        }
    }
    return connection.endAppend(result);
}

void ImapBackend::Private::report(const Receipt& receipt)
{
    // storeItem() does its own counting for the message it waits for, so counting it here as well
    // would count it twice.
    if (capture && receipt.ticket == captureTicket) {
        *capture = receipt;
        return;
    }
    if (receipt.stored) {
        q->noteStored(receipt.collection.id());
    } else {
        q->noteRefused();
    }
    q->settle(receipt);
}

void ImapBackend::Private::settleBatch(const QList<quint32>& uids, quint32 uidValidity)
{
    // UIDs are used only when there is one for each message. Otherwise the messages still count as
    // stored, but their receipts carry no UID, since it would not be clear which belongs to which.
    const bool known = uids.size() == batch.size();
    const Collection collection = collectionOf(batchFolder);
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const Pending& p = batch.at(i);
        Receipt receipt;
        receipt.ticket = p.ticket;
        receipt.collection = collection;
        receipt.stored = true;
        receipt.label = p.label;
        receipt.size = p.size;
        if (known) {
            receipt.uidValidity = uidValidity;
            receipt.uid = uids.at(i);
        }
        report(receipt);
    }
    Folder& f = folders[batchFolder];
    // The batch itself has moved the folder's UIDNEXT on: with 101 noted before and UIDs 101 to
    // 103 given, it is now 104, and the folder need not be selected again. Under another
    // UIDVALIDITY the numbers could not be compared.
    if (known && !uids.isEmpty() && f.stateKnown && f.state.uidValidity == uidValidity) {
        f.state.uidNext = std::max(f.state.uidNext, uids.last() + 1);
    } else {
        f.stateKnown = false; // the next batch learns the folder's state anew
    }
    batch.clear();
    batchBytes = 0;
}

// Gives every message of the batch the same reason and then empties it. commit() sets `fatal` when
// the connection was given up, and `uncertain` when the server may hold the messages although its
// answer never came.
void ImapBackend::Private::failBatch(const QString& reason, bool fatal, bool uncertain)
{
    const Collection collection = collectionOf(batchFolder);
    for (const Pending& p : std::as_const(batch)) {
        Receipt receipt;
        receipt.ticket = p.ticket;
        receipt.collection = collection;
        receipt.stored = false;
        receipt.error = reason;
        receipt.label = p.label;
        receipt.size = p.size;
        receipt.fatal = fatal;
        receipt.uncertain = uncertain;
        report(receipt);
    }
    batch.clear();
    batchBytes = 0;
}

// Works through the batch member, since commit() takes its messages from there: each is put back
// as a batch of one. A single message that is refused ends in failBatch() and does not come here
// again, so the recursion goes one level deep.
void ImapBackend::Private::appendOneByOne()
{
    // The server refused the batch as a whole; message by message, only those it
    // refuses fail, each with its reason.
    const QList<Pending> messages = std::exchange(batch, {});
    const Collection::Id folderId = batchFolder;
    for (const Pending& p : messages) {
        // The connection was given up over an earlier message, so the remaining ones fail without
        // being tried, each with its own receipt.
        if (!brokenReason.isEmpty()) {
            batch = {p};
            failBatch(brokenReason, true);
            continue;
        }
        Folder& f = folders[folderId];
        // The UIDNEXT before this message is what tells, after a lost connection, whether it
        // arrived. If the folder cannot be selected, the message is still tried, with 0 for
        // unknown.
        if (!f.stateKnown) {
            ImapConnection::MailboxState state;
            if (connection.isOpen() && connection.select(mailboxOf(f), &state)) {
                f.state = state;
                f.stateKnown = true;
            }
        }
        batch = {p};
        batchFolder = folderId;
        batchUidNext = f.stateKnown ? f.state.uidNext : 0;
        batchStreamed = false;
        // commit() starts its counts of throttling and losses at zero, so each message has its own
        // tries.
        commit();
    }
}

bool ImapBackend::Private::batchLanded(QList<quint32>* uids)
{
    // One entry per message, in the batch's order. 0 is never a UID, so it marks a message that
    // was not found.
    uids->fill(0, batch.size());
    const Folder& f = folders[batchFolder];
    if (batchUidNext == 0) {
        return false; // nothing to tell by; a folder whose state was never read cannot have had this batch before
    }
    const QByteArray mailbox = mailboxOf(f);
    ImapConnection::MailboxState now;
    // With 101 noted before the batch, a UIDNEXT of 101 says that nothing arrived, and 104 that
    // there may be something to look at. A changed UIDVALIDITY means that the UIDs noted earlier
    // no longer compare.
    if (!connection.status(mailbox, &now) || now.uidValidity != f.state.uidValidity || now.uidNext <= batchUidNext) {
        return false;
    }
    // Messages came in since the batch began: which of them are of the batch? The
    // server's size of each and its Message-ID tell. A batch is stored whole or not at
    // all while the server runs; a server that went down in the middle of storing one
    // may keep some of its messages (a maildir whose files were in place, not yet
    // counted), so each message is looked for on its own, in the batch's order.
    QList<ImapConnection::FetchedMessage> arrived;
    ImapConnection::MailboxState selectedState;
    if (!connection.select(mailbox, &selectedState)) {
        return false;
    }
    const quint32 count = selectedState.messages;
    // Only the end of the folder is read, where new messages stand. Twice the batch and 50 more
    // leave room for mail that others delivered: with 10000 messages and a batch of 500, that is
    // 8950 to 10000. A folder of 1050 messages or fewer is then read whole.
    const quint32 first = count > quint32(batch.size()) * 2 + 50 ? count - quint32(batch.size()) * 2 - 50 : 1;
    if (count == 0
        || !connection.fetch(first, count, false, {QByteArrayLiteral("Message-ID")},
                             [&](const ImapConnection::FetchedMessage& m) {
                                 // The range is chosen by position and may reach back to older
                                 // mail, so the UID decides what is new.
                                 if (m.uid >= batchUidNext) {
                                     arrived.append(m);
                                 }
                             })) {
        return false;
    }
    // The matching below only moves forward, so the arrivals must be in the order of their UIDs.
    std::sort(arrived.begin(), arrived.end(), [](const auto& a, const auto& b) { return a.uid < b.uid; });
    bool any = false;
    qsizetype next = 0;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const Pending& p = batch.at(i);
        // The search starts behind the last match, so two messages alike in size and Message-ID
        // get different UIDs. For a batch A, B, C and arrivals A, X, C with UIDs 101, 102, 103,
        // the result is 101, 0, 103: the search for B finds nothing and leaves `next` where it
        // was.
        for (qsizetype j = next; j < arrived.size(); ++j) {
            const ImapConnection::FetchedMessage& m = arrived.at(j);
            if (m.size == p.wire && messageIdOfHeader(m.header) == p.messageId) {
                (*uids)[i] = m.uid;
                next = j + 1;
                any = true;
                break;
            }
        }
    }
    // One message found is enough for true; the caller reads from `uids` which ones are there.
    return any;
}

// When this returns, the batch is empty and each of its messages has been reported. True says that
// the connection has not been given up, not that every message was stored: a refusal also ends in
// true and is told in the receipt.
bool ImapBackend::Private::commit()
{
    if (batch.isEmpty()) {
        return brokenReason.isEmpty();
    }
    if (!brokenReason.isEmpty()) {
        failBatch(brokenReason, true);
        return false;
    }
    int throttled = 0;
    int lost = 0;
    for (;;) {
        ImapConnection::AppendResult result;
        // Stands when the connection is found closed, which then takes the same path as a loss
        // while sending.
        ImapConnection::Failure failure = ImapConnection::Failure::Lost;
        QString why = connection.errorText().isEmpty()
                          ? i18n("The connection to %1 was lost", q->address())
                          : connection.errorText();
        if (connection.isOpen()) {
            // If add() has put the whole batch on the wire, only the end of the command is
            // missing. The append must also still be open on this connection; otherwise the batch
            // is sent in full.
            const bool ok = batchStreamed && connection.isAppending() ? connection.endAppend(&result)
                                                                       : sendBatch(&result);
            if (ok) {
                settleBatch(result.uids, result.uidValidity);
                return true;
            }
            failure = connection.failure();
            why = connection.errorText();
        }
        // Whatever was streamed belonged to the attempt that has just failed, so each further
        // round sends the messages again from their bytes.
        batchStreamed = false;
        // [LIMIT] is also what some servers say of a message too large for them: asked
        // again once, then taken as the answer.
        const int throttleTries = connection.errorCode() == "LIMIT" ? 1 : settings.reconnects;
        if (failure == ImapConnection::Failure::Throttled && throttled < throttleTries) {
            q->notice(i18n("%1; waiting before sending again.", why));
            wait(throttled++);
            continue;
        }
        // Throttling that outlasts its tries is treated like a refusal. A single message is
        // answered for with the server's reason, and the store stays in use; several are tried one
        // by one.
        if (failure == ImapConnection::Failure::Refused || failure == ImapConnection::Failure::Throttled) {
            if (batch.size() == 1) {
                failBatch(why, false);
                return true;
            }
            appendOneByOne();
            return brokenReason.isEmpty();
        }
        // Lost, or an answer that could not be read: the batch may or may not be on the server.
        if (++lost > settings.reconnects) {
            giveUp(i18n("%1 (lost %2 times while sending the same messages)", why, lost));
            failBatch(brokenReason, true);
            return false;
        }
        // Asked before reconnect(), because it is about the append on the connection just lost. If
        // that had gone out in full, the server may have stored the messages without its answer
        // getting through, and the receipts then say so.
        const bool inDoubt = connection.appendSentInFull();
        if (!reconnect(why)) {
            failBatch(inDoubt ? brokenReason
                                    + QStringLiteral("; the server may have stored the messages sent last before the "
                                                     "connection was lost")
                              : brokenReason,
                      true, inDoubt);
            return false;
        }
        // The server is looked at before anything is sent again, since the loss may have come
        // after it stored the messages, and sending them blindly would store them twice.
        QList<quint32> uids;
        if (batchLanded(&uids)) {
            // What the server holds is answered for; the rest is sent again.
            const quint32 uidValidity = folders[batchFolder].state.uidValidity;
            QList<Pending> rest;
            QList<Pending> landed;
            QList<quint32> landedUids;
            for (qsizetype i = 0; i < batch.size(); ++i) {
                if (uids.at(i) != 0) {
                    landed.append(batch.at(i));
                    landedUids.append(uids.at(i));
                } else {
                    rest.append(batch.at(i));
                }
            }
            // settleBatch() works on the batch member, so the landed messages are put there first
            // and the rest afterwards. With UIDs 101, 0, 103, the first and third are answered for
            // and the second stays to be sent.
            batch = landed;
            settleBatch(landedUids, uidValidity);
            if (rest.isEmpty()) {
                return true;
            }
            batch = rest;
            // Counted anew, because settleBatch() has just set it to 0 for the messages that
            // landed.
            batchBytes = 0;
            for (const Pending& p : std::as_const(batch)) {
                batchBytes += p.bytes.size();
            }
        }
        if (!connection.isOpen()) {
            continue; // lost again while looking
        }
        // Not there: sent again, from the folder's state as it is now.
        Folder& f = folders[batchFolder];
        ImapConnection::MailboxState state;
        if (connection.select(mailboxOf(f), &state)) {
            f.state = state;
            f.stateKnown = true;
            // Moved on to the present UIDNEXT, so that after a further loss only what arrives from
            // here on is compared with the batch.
            batchUidNext = state.uidNext;
        }
    }
}

ImapBackend::ImapBackend(const ImapSettings& settings)
    : d(std::make_unique<Private>(this, settings))
{
}

ImapBackend::~ImapBackend()
{
    // The messages still waiting are sent and answered for while the connection and the base class
    // are there. Logging out first would leave them without a connection to go to.
    d->commit();
    d->connection.logout();
}

QString ImapBackend::address() const
{
    return d->settings.display();
}

bool ImapBackend::settlesLater() const
{
    // storeItem() may return before the server has the message; its outcome then comes later in a
    // receipt.
    return true;
}

bool ImapBackend::open(QString* error)
{
    // A store already open is left as it is, so the ids given out before keep their folders.
    if (d->opened) {
        return true;
    }
    if (!d->connection.open()) {
        return fail(error, d->connection.errorText());
    }
    // The root: the top of the user's own namespace.
    QByteArray root = d->connection.personalPrefix();
    // listChildren() adds the separator itself, so it is taken off here: "INBOX." becomes "INBOX",
    // whose children are then asked for as "INBOX.%".
    if (d->separator() != 0 && root.endsWith(d->separator())) {
        root.chop(1);
    }
    d->folders.clear();
    d->idByServer.clear();
    Private::Folder top;
    top.server = root;
    top.name = root.isEmpty() ? d->settings.host : ImapNames::lastLevel(root, d->separator());
    d->folders.insert(0, top);
    d->idByServer.insert(root, 0);

    if (d->settings.mapSpecialUse) {
        QList<ImapConnection::ListEntry> entries;
        QString listError;
        if (!d->run([&] { return d->connection.listSpecialUse(&entries); }, &listError)) {
            return fail(error, listError);
        }
        bool any = false;
        for (const ImapConnection::ListEntry& e : std::as_const(entries)) {
            any = any || !e.attributes.isEmpty();
        }
        // If the special-use listing carries no attribute at all, the plain list of folders is
        // read instead, as a server may name them there.
        if (!any && !d->run([&] { return d->connection.list(QByteArrayLiteral("*"), &entries); }, &listError)) {
            return fail(error, listError);
        }
        for (const ImapConnection::ListEntry& e : std::as_const(entries)) {
            for (const SpecialUse& use : specialUses()) {
                // The first folder listed for an attribute keeps it; a second one marked \sent is
                // treated as an ordinary folder.
                if (e.attributes.contains(use.attribute) && !d->specialFolders.contains(use.attribute)) {
                    // Its parent is found when the tree is walked down to it; until then it
                    // hangs below the root.
                    d->specialFolders.insert(use.attribute,
                                             d->folderFor(e.name, ImapNames::lastLevel(e.name, e.separator), 0,
                                                          e.attributes));
                }
            }
        }
    }
    // Set last, so that a failure above leaves the store closed and a later open() does the work
    // again.
    d->opened = true;
    return true;
}

Collection ImapBackend::rootCollection() const
{
    // Folder 0 is put in place by open(), so before that the result is an invalid collection.
    return d->opened ? d->collectionOf(0) : Collection();
}

QByteArray ImapBackend::serverName(const Collection& collection) const
{
    const auto it = d->folders.constFind(collection.id());
    // An unknown collection gives an empty name. A root at the account's top, which has no server
    // name of its own, gives INBOX.
    return it == d->folders.constEnd() ? QByteArray() : d->mailboxOf(*it);
}

bool ImapBackend::listChildren(const Collection& parent, QList<Collection>* children, QString* error)
{
    children->clear();
    const auto it = d->folders.constFind(parent.id());
    if (!parent.isValid() || it == d->folders.constEnd()) {
        return fail(error, i18n("The folder is not part of the mail store."));
    }
    // A root at the account's top has no prefix and is listed with "%"; a folder Work with the
    // separator / is listed with "Work/%".
    const QByteArray prefix = it->server.isEmpty() ? QByteArray() : it->server + d->separator();
    if (!prefix.isEmpty() && d->separator() == 0) {
        return true; // a flat server: folders have no children
    }
    QList<ImapConnection::ListEntry> entries;
    if (!d->run([&] { return d->connection.list(prefix + '%', &entries); }, error)) {
        return false;
    }
    // Sorting by the bytes of the name makes the result independent of the order in which the
    // server lists.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    QList<Collection::Id> ids;
    for (const ImapConnection::ListEntry& e : std::as_const(entries)) {
        // "%" and "*" in a parent's own name are wildcards too: only its direct children count.
        if (!e.name.startsWith(prefix) || e.name.size() == prefix.size()
            || (d->separator() != 0 && e.name.indexOf(d->separator(), prefix.size()) >= 0)
            || e.name == it->server) {
            continue;
        }
        const QString name = ImapNames::lastLevel(e.name, d->separator());
        const Collection::Id id = d->folderFor(e.name, name, parent.id(), e.attributes);
        Private::Folder& f = d->folders[id];
        // open() hung the special folders below the root before their place was known; the listing
        // now shows their real parent.
        f.parent = parent.id();
        f.name = name;
        Collection::Id shown = id;
        if (d->settings.mapSpecialUse) {
            // With mapping on, a folder whose name means a special use gives way to the one the
            // server marks for it: "Sent Items" here is shown as the \sent folder.
            const QByteArray use = specialUseOf(name);
            if (!use.isEmpty() && d->specialFolders.contains(use)) {
                shown = d->specialFolders.value(use);
            }
        }
        // "Sent" and "Sent Items" may both lead to the same special folder, which is then listed
        // once.
        if (!ids.contains(shown)) {
            ids.append(shown);
        }
    }
    for (const Collection::Id id : std::as_const(ids)) {
        Collection c = d->collectionOf(id);
        if (id != 0 && d->settings.mapSpecialUse && d->folders.value(id).parent != parent.id()) {
            // A folder of special use shown under the name the source gives it.
            c.setParentCollection(parent);
        }
        children->append(c);
    }
    return true;
}

bool ImapBackend::createChild(const Collection& parent, const QString& name, Collection* created, QString* error)
{
    const auto it = d->folders.constFind(parent.id());
    if (!parent.isValid() || it == d->folders.constEnd()) {
        return fail(error, i18n("The folder is not part of the mail store."));
    }
    if (d->settings.mapSpecialUse) {
        const QByteArray use = specialUseOf(name);
        // The special folder stands in for the new one, so nothing is created or counted. The
        // result has the special folder's id, and so its messages, but the name and parent that
        // were asked for; the entry in `folders` is not changed.
        if (!use.isEmpty() && d->specialFolders.contains(use)) {
            Collection c = d->collectionOf(d->specialFolders.value(use));
            c.setName(name);
            c.setParentCollection(parent);
            *created = c;
            return true;
        }
    }
    const QString level = ImapNames::levelName(name, d->separator());
    const std::optional<QByteArray> full = ImapNames::childName(it->server, level, d->separator());
    if (!full) {
        return fail(error, d->separator() == 0
                               ? i18n("The server keeps no folders inside folders.")
                               : i18n("The folder name %1 cannot be spelt for the server.", name));
    }
    const QByteArray server = *full;
    if (!d->run([&] { return d->connection.create(server); }, error)) {
        return false;
    }
    // A folder listed earlier is given back under the id it already has, so one server name never
    // has two ids.
    const Collection::Id id = d->folderFor(server, level, parent.id(), {});
    noteCreated();
    *created = d->collectionOf(id);
    return true;
}

bool ImapBackend::listItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                            QList<Item>* items, QString* error)
{
    items->clear();
    // If reading fails midway, the items read until then stay in the list, and false tells that it
    // is not complete.
    return visitItems(collection, withHeaders, headerFields, true,
                      [items](const Item& item) { items->append(item); }, error);
}

bool ImapBackend::visitItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                             bool withFlags, const std::function<void(const Item&)>& visit, QString* error)
{
    const auto it = d->folders.find(collection.id());
    if (!collection.isValid() || it == d->folders.end()) {
        return fail(error, i18n("The folder is not part of the mail store."));
    }
    const QByteArray mailbox = d->mailboxOf(*it);
    const Collection::Id id = collection.id();
    // Read anew: what is in the folder now, and its state for the batches to come.
    ImapConnection::MailboxState state;
    if (!d->run([&] { return d->connection.select(mailbox, &state); }, error)) {
        return false;
    }
    d->folders[id].state = state;
    d->folders[id].stateKnown = true;
    // Positions in a folder run from 1 without gaps, so 2500 messages are read as 1 to 1000, 1001
    // to 2000 and 2001 to 2500. An empty folder is not fetched from at all.
    for (quint32 first = 1; first <= state.messages; first += FetchChunk) {
        const quint32 last = std::min(state.messages, first + FetchChunk - 1);
        const bool fetched = d->run(
            [&] {
                // After a lost connection the folder is selected again before reading on.
                ImapConnection::MailboxState again;
                if (!d->connection.isOpen()) {
                    return false;
                }
                if (!d->folders[id].stateKnown) {
                    if (!d->connection.select(mailbox, &again)) {
                        return false;
                    }
                    d->folders[id].state = again;
                    d->folders[id].stateKnown = true;
                }
                return d->connection.fetch(
                    first, last, withFlags, withHeaders ? headerFields : QList<QByteArray>{QByteArrayLiteral("Message-ID")},
                    [&](const ImapConnection::FetchedMessage& m) {
                        Item item(m.uid);
                        item.setMimeType(QStringLiteral("message/rfc822"));
                        item.setRemoteId(QString::number(m.uid));
                        item.setFlags(m.flags);
                        // The payload is parsed from the fetched header fields alone and has no
                        // body. Without headers the item has no payload.
                        if (withHeaders) {
                            auto message = std::make_shared<TarnMime::Message>();
                            message->setContent(m.header);
                            message->parse();
                            item.setPayload(message);
                        }
                        visit(item);
                    });
            },
            error);
        if (!fetched) {
            return false;
        }
    }
    return true;
}

// Checks the message, reads its bytes, settles its date and flags, then adds it to the batch or
// sends it alone. From the batch, true means that it was taken in, with the outcome in a later
// receipt; for a message sent alone, true means stored. Each failure found here is counted with
// noteRefused() before it returns.
bool ImapBackend::storeItem(const Collection& collection, const Item& item, Item* stored, QString* error)
{
    if (!d->brokenReason.isEmpty()) {
        noteRefused();
        return fail(error, d->brokenReason);
    }
    const auto it = d->folders.find(collection.id());
    if (!collection.isValid() || it == d->folders.end()) {
        noteRefused();
        return fail(error, i18n("The folder is not part of the mail store."));
    }
    if (!item.hasPayload()) {
        noteRefused();
        return fail(error, i18n("The item has no message."));
    }
    const Collection::Id folderId = collection.id();
    const TarnMime::Message& payload = *item.payload();

    Private::Pending pending;
    // The ticket is used up even if a check below refuses the message, so numbers may be skipped
    // but none is given twice.
    pending.ticket = d->nextTicket++;
    pending.size = payload.contentSize();
    const int fd = payload.contentDescriptor();
    if (fd >= 0) {
        pending.bytes.resize(pending.size);
        qint64 done = 0;
        while (done < pending.size) {
            // pread() takes the offset from `done`, so the descriptor's own position is neither
            // used nor moved. A short read goes on where it stopped: of 10000 bytes, a first read
            // of 4096 leaves 5904 to be read at offset 4096.
            const ssize_t n = ::pread(fd, pending.bytes.data() + done, size_t(pending.size - done), done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A result of 0 is the end of the file before the announced size was reached; such a
            // message is refused, since it would be stored cut short.
            if (n <= 0) {
                noteRefused();
                return fail(error, i18n("read of the message failed: %1",
                                        n < 0 ? qt_error_string(errno)
                                              : i18nc("a read of a message that failed", "it ended early")));
            }
            done += n;
        }
        struct stat st {};
        // The file's time of last change serves as the date until received() replaces it below. If
        // fstat() fails, the date stays unset.
        if (::fstat(fd, &st) == 0) {
            pending.date = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC);
        }
    } else {
        pending.bytes = payload.encodedContent();
        if (!item.sourceFile().isEmpty()) {
            const QFileInfo info(item.sourceFile());
            if (info.exists()) {
                pending.date = info.lastModified().toUTC();
            }
        }
    }
    // The internal date is when the message was received, as the delivery path decided;
    // without one, the time of its file.
    if (item.received().isValid()) {
        pending.date = item.received().toUTC();
    }
    const size_t wire = ImapConnection::wireSize(pending.bytes.constData(), size_t(pending.bytes.size()));
    // Cut to what 32 bits can hold for the comparison in batchLanded(). The check below uses the
    // uncut figure, so a message too large for the field is refused and never sent with a wrong
    // size.
    pending.wire = quint32(std::min<size_t>(wire, 0xffffffffu));
    const quint64 limit = d->connection.appendLimit();
    // A limit of 0 is taken as none, and then only the bound of 4294967295 bytes holds.
    if ((limit > 0 && wire > limit) || wire > 0xffffffffu) {
        noteRefused();
        return fail(error, i18n("The message is %1 bytes, more than the server takes (%2 bytes).", wire,
                                limit > 0 ? limit : 0xffffffffu));
    }
    pending.messageId = messageIdOf(payload);
    pending.label = pending.messageId.isEmpty()
                        ? i18n("a message of %1 bytes for %2", pending.size, d->pathOf(folderId))
                        : i18n("the message %1 for %2", QString::fromUtf8(pending.messageId), d->pathOf(folderId));

    // The flags the folder keeps; a folder is selected before its first message.
    if (d->batch.isEmpty() || d->batchFolder != folderId) {
        if (!d->commit()) {
            noteRefused();
            return fail(error, d->brokenReason);
        }
    }
    if (!d->readStateOnce(d->folders[folderId], error)) {
        noteRefused();
        return false;
    }
    d->flagsFor(item, d->folders[folderId], &pending.flags);

    // Filled in before `pending` is moved away. The id is the ticket, by which the later receipt
    // names this message.
    if (stored) {
        *stored = Item(Item::Id(pending.ticket));
        stored->setMimeType(item.mimeType());
        stored->setFlags(item.flags());
    }
    if (d->connection.canAppendMany() && pending.bytes.size() <= BatchBytes) {
        if (stored) {
            // The UID is not known until the batch is answered for, so an id made from the ticket
            // stands in for it.
            stored->setRemoteId(pendingRemoteId(pending.ticket));
        }
        return d->add(std::move(pending), folderId);
    }

    // Alone, and answered for when the server has it.
    if (!d->commit()) {
        noteRefused();
        return fail(error, d->brokenReason);
    }
    // Copied out first, because the next line moves `pending` into the batch.
    const quint64 ticket = pending.ticket;
    d->batch = {std::move(pending)};
    d->batchFolder = folderId;
    d->batchUidNext = d->folders[folderId].stateKnown ? d->folders[folderId].state.uidNext : 0;
    d->batchStreamed = false;
    std::optional<Receipt> answer;
    // report() puts the receipt into `answer` while commit() runs below. The pointer is cleared
    // straight afterwards, because `answer` is a local.
    d->capture = &answer;
    d->captureTicket = ticket;
    d->commit();
    d->capture = nullptr;
    if (answer && answer->stored) {
        // A UIDVALIDITY of 0 is taken to mean that no UID came with the answer; the remote id is
        // then left unset.
        if (stored && answer->uidValidity != 0) {
            stored->setRemoteId(QStringLiteral("%1:%2").arg(answer->uidValidity).arg(answer->uid));
        }
        noteStored(folderId);
        // report() kept this receipt back, so it is handed on here.
        settle(*answer);
        return true;
    }
    // A failure is told by the return value alone; the receipt in `answer` is not handed on.
    noteRefused();
    return fail(error, answer ? answer->error : d->brokenReason);
}

bool ImapBackend::sync(QString* error)
{
    // True means that no message is waiting any more and the connection has not been given up. A
    // message the server refused does not make this fail; its receipt tells of it.
    if (!d->commit()) {
        return fail(error, d->brokenReason);
    }
    return d->brokenReason.isEmpty() ? true : fail(error, d->brokenReason);
}

bool ImapBackend::visitDigests(const Collection& collection, qint64,
                               const std::function<void(const QString& remoteId, const QByteArray& sha256)>& visit,
                               QString* error)
{
    const auto it = d->folders.constFind(collection.id());
    if (!collection.isValid() || it == d->folders.constEnd()) {
        return fail(error, i18n("The folder is not part of the mail store."));
    }
    const QByteArray mailbox = d->mailboxOf(*it);
    ImapConnection::MailboxState state;
    if (!d->run([&] { return d->connection.select(mailbox, &state); }, error)) {
        return false;
    }
    // Whole messages are fetched here and not just header fields, so the steps are much smaller
    // than FetchChunk: 120 messages are read as 1 to 50, 51 to 100 and 101 to 120.
    constexpr quint32 Chunk = 50;
    for (quint32 first = 1; first <= state.messages; first += Chunk) {
        const quint32 last = std::min(state.messages, first + Chunk - 1);
        const bool fetched = d->run(
            [&] {
                ImapConnection::MailboxState again;
                // Selected for each chunk, because run() may have made a new connection in
                // between, on which no folder is selected. It also gives the UIDVALIDITY for the
                // names below.
                if (!d->connection.select(mailbox, &again)) {
                    return false;
                }
                return d->connection.fetchMessages(first, last, [&](quint32 uid, const char* data, size_t size) {
                    const QString name = QStringLiteral("%1:%2").arg(again.uidValidity).arg(uid);
                    // Points at the fetched data without copying it, so it may be used only inside
                    // this call. `lf` gets its own copy when replace() changes it.
                    const QByteArray held = QByteArray::fromRawData(data, qsizetype(size));
                    visit(name, QCryptographicHash::hash(held, QCryptographicHash::Sha256));
                    // A message with CRLF line ends is visited twice under one name, so that a
                    // copy kept with LF ends can be matched too: "a\r\nb" is also hashed as
                    // "a\nb". A visitor must expect two digests for one message.
                    if (held.contains("\r\n")) {
                        QByteArray lf = held;
                        lf.replace("\r\n", "\n");
                        visit(name, QCryptographicHash::hash(lf, QCryptographicHash::Sha256));
                    }
                });
            },
            error);
        if (!fetched) {
            return false;
        }
    }
    return true;
}

bool ImapBackend::containsItem(const Collection& collection, const QString& remoteId, bool* contains, QString* error)
{
    *contains = false;
    const auto it = d->folders.constFind(collection.id());
    if (!collection.isValid() || it == d->folders.constEnd()) {
        return fail(error, i18n("The folder is not part of the mail store."));
    }
    const QStringList parts = remoteId.split(QLatin1Char(':'));
    bool okValidity = false;
    bool okUid = false;
    const quint32 uidValidity = parts.value(0).toUInt(&okValidity);
    const quint32 uid = parts.value(1).toUInt(&okUid);
    // A remote id has the form UIDVALIDITY:UID, such as 7:42. Anything else is an error and not a
    // plain no. A missing part reads as an empty string, which toUInt() turns down, so the parts
    // can be read before their number is checked.
    if (parts.size() != 2 || !okValidity || !okUid || uid == 0) {
        return fail(error, i18n("%1 names no message of an IMAP folder.", remoteId));
    }
    const QByteArray mailbox = d->mailboxOf(*it);
    ImapConnection::MailboxState state;
    return d->run(
        [&] {
            if (!d->connection.select(mailbox, &state)) {
                return false;
            }
            if (state.uidValidity != uidValidity || uid >= state.uidNext) {
                return true; // the folder was made anew since, or never held it
            }
            // The UID that comes back is compared with the one asked for; if none comes back,
            // `contains` stays false and the request still succeeds.
            return d->connection.fetchUids(uid, [&](quint32 found) { *contains = *contains || found == uid; });
        },
        error);
}

QString ImapBackend::stateDirectory(bool create, QString* error)
{
    // Beside the default store, in the user's data folder; one directory per address,
    // spelt as a plain file name.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString name = d->settings.display();
    for (QChar& c : name) {
        // A slash or colon in the address would otherwise become part of the path: "a:b/c" turns
        // into "a_b_c".
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('@')) {
            c = QLatin1Char('_');
        }
    }
    const QString path = base + QStringLiteral("/ferry/imap-state/") + name;
    if (create && !QDir().mkpath(path)) {
        fail(error, i18n("mkdir(%1) failed", path));
        return QString();
    }
    return path;
}

int ImapBackend::itemCount(const Collection& collection) const
{
    const auto it = d->folders.constFind(collection.id());
    // A name marked \noselect cannot be opened and holds no messages to count. -1 stands for a
    // count that is not known, as it does for a failed request below.
    if (it == d->folders.constEnd() || it->attributes.contains("\\noselect")) {
        return -1;
    }
    const QByteArray mailbox = d->mailboxOf(*it);
    ImapConnection::MailboxState state;
    QString error;
    // Even this const call goes through run() and so commits the batch, which lets the messages
    // waiting in it be counted.
    if (!d->run([&] { return d->connection.status(mailbox, &state); }, &error)) {
        return -1;
    }
    return int(state.messages);
}

} // namespace Cellar
