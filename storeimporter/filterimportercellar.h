// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filterimporterbase.h>
#include <Ferry/StoreImporter/ferrycellar_export.h>

#include <Ferry/StoreClient/cellarmessagestatus.h>
#include <Ferry/StoreClient/collection.h>

#include <QHash>
#include <QString>

#include <memory>

namespace TarnMime {
class Message;
}

namespace Ferry {

class DigestTable;
class StoredNames;

// The importer that writes messages into the mail store, below a root folder the
// host chooses. Folder paths are resolved once and cached by their exact text;
// duplicates are recognised per folder path when asked to, by Message-ID or by content.
//
// What it saw and did with each message is kept in messageDetails() for the run's
// report and journal: the Message-ID, the digest of the bytes (when digests are on),
// the flags stored, the store's name of the stored message, and for a duplicate the
// message it repeats (a message of the run by its record number, or one the folder
// held before by the store's name).
class FERRYCELLAR_EXPORT FilterImporterCellar : public FilterImporterBase
{
public:
    // `info` is not owned; it receives every log line and alert. Touches no store.
    explicit FilterImporterCellar(FilterInfo* info);
    ~FilterImporterCellar() override;

    // Reads `messageFile` and stores it in the folder `folderPath`. False when the
    // message was a duplicate or the file gave no bytes; true otherwise, also when the
    // store refused it (the user has been alerted then).
    bool importMessage(const QString& folderPath, const QString& messageFile, bool duplicateCheck,
                       const MessageStatus& status) override;
    // Message files are made in the store's scratch directory where it has one, so a
    // finished message can become the stored file without a copy.
    std::unique_ptr<MessageFile> createMessageFile(QString* error) override;
    // Stores the message as the file holds it, reading only its header block into
    // memory, with the state and date of `metadata`; Failed when the folder or the
    // store refused it (the user has been told).
    ImportResult importMessageFile(const QString& folderPath, MessageFile& file, bool duplicateCheck,
                                   const MessageMetadata& metadata) override;
    // Stores an archive entry; `total` loses one for a duplicate, `imported` gains one
    // for a stored message. False when the folder cannot be had or the store refused.
    bool importMessage(const TarnArchiveFile* file, const QString& folderPath, int& total, int& imported) override;
    // The same, storing the entry with `status` (its keywords included); a status with
    // none of the four states set leaves them to the message's headers
    // (MessageStatus::fromHeaders).
    bool importMessage(const TarnArchiveFile* file, const QString& folderPath, const MessageStatus& status,
                       int& total, int& imported) override;
    // The entry delivery's way in: the same store step, its outcome told directly.
    ImportResult importArchiveEntry(const TarnArchiveFile* file, MessageFile& content, const QString& folderPath,
                                    const MessageMetadata& metadata) override;
    // The store's fault, once a write of it failed and even a small write where its
    // messages go failed too (Cellar::Backend::checkWritable); from then on every
    // message is StoreFailed and no message file is made.
    QString storeFault() override;
    // Forgets folders, Message-IDs and the duplicate count; the root folder stays.
    void clear() override;
    void clearCountDuplicate() override;
    int countDuplicates() const override;
    // The root folder's name.
    QString topLevelFolder() const override;

    ImportDetails* messageDetails() override { return &mDetails; }
    bool wantsDigests() const override;

    enum class DuplicateRule {
        MessageId, // the same Message-ID (messages without one are never duplicates)
        Content,   // the same bytes, as the store would store them (their SHA-256)
    };
    // What makes a message a duplicate when duplicates are skipped; MessageId by default.
    void setDuplicateRule(DuplicateRule rule);
    DuplicateRule duplicateRule() const { return mRule; }
    // Computes the SHA-256 digest of every message (for the run's report).
    void setDigests(bool digests);

    // The folder for `folderPath` as a message for it would find it, each missing
    // level made (and each failure alerted); invalid when it cannot be had.
    Cellar::Collection folderForPath(const QString& folderPath) { return resolveFolderPath(folderPath); }

    Cellar::Collection rootCollection() const;
    void setRootCollection(const Cellar::Collection& collection);

    static Cellar::MessageStatus convertToCellarMessageStatus(const MessageStatus& status);
    // The store's flags for `status`: its four states and its keywords.
    static QSet<QByteArray> flagsFor(const MessageStatus& status);

private:
    Q_DISABLE_COPY(FilterImporterCellar)
    Cellar::Collection resolveFolderPath(const QString& folderPath);
    Cellar::Collection findOrCreateChild(const Cellar::Collection& parent, const QString& name);
    // The table of the folder at `folderPath` for the duplicate rule, filled from the
    // store at the first look.
    DigestTable& knownIn(const Cellar::Collection& collection, const QString& folderPath);
    // The key of the message by the rule; false when it has none (no Message-ID).
    bool duplicateKey(const TarnMime::Message& message, const QByteArray& digest, void* key) const;
    // For a duplicate check: true when the folder holds the message already (details
    // filled in); `key` is then not to be added.
    bool isDuplicate(const Cellar::Collection& collection, const QString& folderPath, const TarnMime::Message& message,
                     const QByteArray& digest);
    // A stored message is known in its folder's table from now on.
    void noteStored(const QString& folderPath, const TarnMime::Message& message, const QByteArray& digest);
    // A resumed run's message that may be in the folder already: true, with the details
    // filled in, when the folder holds one of the same size and digest.
    bool findStored(const Cellar::Collection& collection, qint64 size, const QByteArray& digest);
    // `metadata` null: a caller of the string variant, whose status says nothing unless
    // it sets something, and whose message is dated by the import.
    ImportResult importFile(const Cellar::Collection& collection, const QString& folderPath, MessageFile& file,
                            bool duplicateCheck, const MessageStatus& status, const MessageMetadata* metadata);
    ImportResult importEntry(MessageFile& content, const QString& folderPath, const MessageStatus& status,
                             const MessageMetadata* metadata);
    // `file`, when given, holds exactly the message's bytes (see Cellar::Item::setSourceFile).
    // With `metadata` the state is `status` and the date metadata->received; without,
    // a status that sets none of the four states leaves them to the headers, and the
    // message is dated by the import.
    bool storeMessage(const Cellar::Collection& collection, const std::shared_ptr<TarnMime::Message>& message,
                      const MessageStatus& status, const MessageMetadata* metadata, const MessageFile* file = nullptr);
    // The Message-ID's text when duplicates are to be looked for and it has one.
    static QString messageIdOf(const TarnMime::Message& message);
    // After a store job failed: whether the store as a whole has failed (then kept in
    // mStoreFault, and the failure is not reported as the message's or folder's).
    bool storeHasFailed();
    // The first folder of a run that held messages before it, when duplicates are not
    // looked for: one line says that this source is imported beside them, and how to
    // skip what is there already.
    void noteEarlierMessages(const QString& folderPath, const Cellar::Collection& folder);
    ImportResult failure() const { return mStoreFault.isEmpty() ? ImportResult::Failed : ImportResult::StoreFailed; }

    // The messages known per folder path by the duplicate rule (those in the folder
    // before its first test, and those stored since); a path is a key once its folder
    // was looked at.
    QHash<QString, std::shared_ptr<DigestTable>> mKnown;
    std::unique_ptr<StoredNames> mStoredNames;
    ImportDetails mDetails;
    DuplicateRule mRule = DuplicateRule::MessageId;
    bool mDigests = false;
    // Folder path, exactly as the filter passed it, to the folder found or made for it
    // (invalid when that failed, and then not served).
    QHash<QString, Cellar::Collection> mFolderCache;
    // The children by name of every folder listed (the first of a name when the store
    // holds several), with the folders made below it since: a folder is listed once,
    // so that a new folder costs the same among ten thousand siblings as among ten.
    // A folder whose creation failed is forgotten here and listed again next time.
    QHash<Cellar::Collection::Id, QHash<QString, Cellar::Collection>> mChildren;
    Cellar::Collection mRootCollection;
    int mCountDuplicates = 0;
    QString mStoreFault;
    QSet<Cellar::Collection::Id> mMadeThisRun; // folders this run created or looked into
    bool mEarlierNoted = false;
};

} // namespace Ferry
