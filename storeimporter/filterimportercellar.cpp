// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterimportercellar.h"

#include "ferrycellar_debug.h"

#include "collectioncreatejob.h"
#include "backend.h"
#include "collectionfetchjob.h"
#include "filterinfo.h"
#include "itemcreatejob.h"
#include "registry.h"
#include "messagefile.h"
#include "messageflags.h"
#include "digesttable_p.h"
#include "storednames_p.h"
#include "messagestatus.h"
#include "tarnarchive.h"
#include "tarni18n.h"
#include "tarnmimemessage.h"

#include <sha256_p.h>

#include <QUrl>

namespace Ferry {

// Stores imported messages in the folders of the current backend, making missing folders on the
// way. The entry points resolve a folder path through cached listings and then go through
// importFile or importEntry, which look for a copy already stored, check for duplicates if asked
// to, and hand the message to storeMessage. What is learnt about the message gathers in mDetails,
// which later steps read again. Duplicate keys are kept in one table per folder path, filled from
// the store at the first check and extended as messages are stored. Once mStoreFault holds a
// reason, both functions refuse further messages.
FilterImporterCellar::FilterImporterCellar(FilterInfo* info)
    : FilterImporterBase(info)
    , mStoredNames(std::make_unique<StoredNames>())
{
}

FilterImporterCellar::~FilterImporterCellar() = default;

// Forgets folder listings and duplicate tables, so that the next import reads them from the store
// again. A recorded store fault stays in force.
void FilterImporterCellar::clear()
{
    mFolderCache.clear();
    mChildren.clear();
    mKnown.clear();
    mCountDuplicates = 0;
    mEarlierNoted = false;
}

// The content rule compares digests, so it needs them even when setDigests() has turned them off.
bool FilterImporterCellar::wantsDigests() const
{
    return mDigests || mRule == DuplicateRule::Content;
}

void FilterImporterCellar::setDuplicateRule(DuplicateRule rule)
{
    // A table holds keys of one rule only: hashes of Message-IDs and digests of contents can't be
    // compared. Dropping the tables makes knownIn read each folder again under the new rule.
    if (rule != mRule) {
        mKnown.clear();
    }
    mRule = rule;
}

void FilterImporterCellar::setDigests(bool digests)
{
    mDigests = digests;
}

void FilterImporterCellar::clearCountDuplicate()
{
    mCountDuplicates = 0;
}

int FilterImporterCellar::countDuplicates() const
{
    return mCountDuplicates;
}

QString FilterImporterCellar::topLevelFolder() const
{
    return mRootCollection.name();
}

Cellar::Collection FilterImporterCellar::rootCollection() const
{
    return mRootCollection;
}

// Folders already cached under the former root are not dropped here, so the root has to be set
// before the first path is resolved, or after clear().
void FilterImporterCellar::setRootCollection(const Cellar::Collection& collection)
{
    mRootCollection = collection;
}

// Asks the store first, so that a fault nobody has run into yet is reported too.
QString FilterImporterCellar::storeFault()
{
    storeHasFailed();
    return mStoreFault;
}

// The first fault found is kept, and the store is not asked again after that. While there is none,
// each call asks anew; without a backend the answer is false.
bool FilterImporterCellar::storeHasFailed()
{
    if (mStoreFault.isEmpty()) {
        if (const std::shared_ptr<Cellar::Backend> store = Cellar::backend()) {
            mStoreFault = store->checkWritable();
        }
    }
    return !mStoreFault.isEmpty();
}

// Carries over the four states only; keywords are added by flagsFor.
Cellar::MessageStatus FilterImporterCellar::convertToCellarMessageStatus(const MessageStatus& status)
{
    Cellar::MessageStatus result;
    if (status.isDeleted()) {
        result.setDeleted();
    }
    if (status.isRead()) {
        result.setRead();
    }
    if (status.isForwarded()) {
        result.setForwarded();
    }
    if (status.isReplied()) {
        result.setReplied();
    }
    return result;
}

// Walks the path from the root collection, finding or creating each level. For "Mail//Work/" the
// names are "Mail" and "Work", and the cache gains "Mail", "Mail/Work" and the text as given.
Cellar::Collection FilterImporterCellar::resolveFolderPath(const QString& folderPath)
{
    const auto cached = mFolderCache.constFind(folderPath);
    // An invalid entry counts as a miss, so a folder that could not be made is tried again for the
    // next message.
    if (cached != mFolderCache.constEnd() && cached->isValid()) {
        return *cached;
    }
    const QStringList parts = folderPath.split(QLatin1Char('/'), Qt::SkipEmptyParts, Qt::CaseSensitive);
    Cellar::Collection current;
    // A path without any name, such as "" or "/", gives an invalid collection: importFile then
    // falls back to the root folder, while importEntry fails.
    if (parts.isEmpty()) {
        return current;
    }
    // Every level is asked for and cached, even below a level that failed: the store
    // then refuses again, and the user hears of each level.
    QString key = parts.first();
    current = findOrCreateChild(mRootCollection, parts.first());
    mFolderCache.insert(key, current);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        key += QLatin1Char('/') + parts.at(i);
        current = findOrCreateChild(current, parts.at(i));
        mFolderCache.insert(key, current);
    }
    // Also under the exact text asked for ("Inbox/", "/Inbox"), so that the next
    // message for it finds it at once.
    mFolderCache.insert(folderPath, current);
    return current;
}

// Gives the hint about earlier imports at most once until clear(). mMadeThisRun holds the folders
// created here, whose messages can't stem from an earlier import, and also those already counted.
void FilterImporterCellar::noteEarlierMessages(const QString& folderPath, const Cellar::Collection& folder)
{
    if (mEarlierNoted || !folder.isValid() || mMadeThisRun.contains(folder.id())) {
        return;
    }
    mMadeThisRun.insert(folder.id()); // looked at: once is enough
    const std::shared_ptr<Cellar::Backend> store = Cellar::backend();
    const int count = store ? store->itemCount(folder) : -1;
    // Covers an empty folder as well as the -1 used when there is no backend.
    if (count <= 0) {
        return;
    }
    mEarlierNoted = true;
    mInfo->addInfoLogEntry(i18np("The folder %2 already holds a message, perhaps from an earlier import of this "
                                 "source: a message it holds already is imported again beside it. To skip those, "
                                 "have duplicates skipped (--remove-duplicates).",
                                 "The folder %2 already holds %1 messages, perhaps from an earlier import of this "
                                 "source: messages it holds already are imported again beside them. To skip those, "
                                 "have duplicates skipped (--remove-duplicates).",
                                 count, folderPath));
}

// Lists the children of a parent once and answers later names from mChildren, which also takes in
// each folder created here. The result is invalid when listing or creating fails.
Cellar::Collection FilterImporterCellar::findOrCreateChild(const Cellar::Collection& parent, const QString& name)
{
    // Only a valid folder can be remembered by its id.
    auto known = parent.isValid() ? mChildren.find(parent.id()) : mChildren.end();
    if (known == mChildren.end()) {
        // exec() only schedules the job's deletion, so its error and collections can be read until
        // the event loop runs again.
        auto* fetch = new Cellar::CollectionFetchJob(parent, Cellar::CollectionFetchJob::FirstLevel);
        if (!fetch->exec()) {
            // A fault of the whole store is kept in mStoreFault and ends the import of further
            // messages, so no alert is shown for the single folder.
            if (storeHasFailed()) {
                return Cellar::Collection();
            }
            mInfo->alert(i18n("<b>Warning:</b> Could not check that the folder already exists. Reason: %1",
                              fetch->errorString()));
            return Cellar::Collection();
        }
        QHash<QString, Cellar::Collection> byName;
        const QList<Cellar::Collection> children = fetch->collections();
        for (const Cellar::Collection& child : children) {
            if (!byName.contains(child.name())) { // the first listed of a name wins
                byName.insert(child.name(), child);
            }
        }
        const auto child = byName.constFind(name);
        if (child != byName.constEnd()) {
            // Copied out before the table it sits in is moved into mChildren.
            const Cellar::Collection found = *child;
            if (parent.isValid()) {
                mChildren.insert(parent.id(), std::move(byName));
            }
            return found;
        }
        if (parent.isValid()) {
            // The listing is kept although the name is not in it: the folder created below is
            // added to it, and other missing names need no second listing.
            known = mChildren.insert(parent.id(), std::move(byName));
        }
    } else {
        const auto child = known->constFind(name);
        if (child != known->constEnd()) {
            return *child;
        }
    }

    Cellar::Collection wanted;
    wanted.setParentCollection(parent);
    wanted.setName(name);
    auto* create = new Cellar::CollectionCreateJob(wanted);
    const bool created = create->exec();
    // The job's event loop may have let other work in: the table is looked up anew.
    known = parent.isValid() ? mChildren.find(parent.id()) : mChildren.end();
    // The two kinds of failure are kept apart as above: an alert is shown only when the store as a
    // whole still accepts writes.
    if (!created) {
        if (!storeHasFailed()) {
            mInfo->alert(i18n("<b>Error:</b> Could not create folder. Reason: %1", create->errorString()));
        }
        // What the store holds there is in doubt now: the folder is listed again next time.
        if (known != mChildren.end()) {
            mChildren.erase(known);
        }
        return Cellar::Collection();
    }
    const Cellar::Collection made = create->collection();
    // Keeps noteEarlierMessages from taking messages of this run for those of an earlier one.
    mMadeThisRun.insert(made.id());
    // There is no listing to extend when the parent is invalid, or when the tables were cleared
    // while the job ran.
    if (known != mChildren.end()) {
        known->insert(name, made);
    }
    return made;
}

// A missing header and an empty one both give an empty string, which callers take as "no
// Message-ID" and leave out of the duplicate tables.
QString FilterImporterCellar::messageIdOf(const TarnMime::Message& message)
{
    const std::optional<TarnMime::Header> id = message.messageID();
    if (!id || id->isEmpty()) {
        return QString();
    }
    return id->asUnicodeString();
}

bool FilterImporterCellar::importMessage(const QString& folderPath, const QString& messageFile, bool duplicateCheck,
                                         const MessageStatus& status)
{
    // The steps below fill in some fields only in certain cases, so the values of the message
    // before must go first.
    mDetails = ImportDetails();
    // Resolved before the file is looked at: the folders exist even when it proves unreadable.
    const Cellar::Collection collection = resolveFolderPath(folderPath);

    // A local-file URL of a path is empty exactly when the path is, so the path itself
    // is what gets read.
    if (messageFile.isEmpty()) {
        qCWarning(FERRYCELLAR_LOG).noquote() << "Url is not temporary file: " << QUrl::fromLocalFile(messageFile).toString();
        return true;
    }
    QString readError;
    std::unique_ptr<MessageFile> file = MessageFile::openSource(messageFile, &readError);
    if (!file) {
        qCWarning(FERRYCELLAR_LOG).noquote() << "Failed to read temporary file: " << readError;
    }
    // A file that can't be opened and one of zero bytes are the same error to the user; only the
    // first has a reason to log.
    if (!file || file->size() == 0) {
        mInfo->addErrorLogEntry(i18n("Error: failed to read temporary file at %1", messageFile));
        return false;
    }
    // A refusal by the store has been shown to the user; only a duplicate reads as false.
    return importFile(collection, folderPath, *file, duplicateCheck, status, nullptr) != ImportResult::Duplicate;
}

// Makes the file in the store's scratch directory when it offers one, and leaves the place to the
// base class otherwise. Nothing is made once the store has failed. `error` must not be null, as it
// is written without a check.
std::unique_ptr<MessageFile> FilterImporterCellar::createMessageFile(QString* error)
{
    if (!mStoreFault.isEmpty()) {
        *error = mStoreFault;
        return nullptr;
    }
    const std::shared_ptr<Cellar::Backend> store = Cellar::backend();
    QString scratchError;
    const QString scratch = store ? store->scratchDirectory(&scratchError) : QString();
    if (scratch.isEmpty()) {
        if (!scratchError.isEmpty()) {
            qCWarning(FERRYCELLAR_LOG).noquote() << scratchError;
        }
        return FilterImporterBase::createMessageFile(error);
    }
    return MessageFile::create(scratch, error);
}

// Handing on the address of the metadata does more than supply the received date: storeMessage
// takes a non-null pointer to mean that the status is final and does not consult the message's
// headers. mDetails is not reset on this way, so a record number or mayBeStored set beforehand
// still counts.
ImportResult FilterImporterCellar::importMessageFile(const QString& folderPath, MessageFile& file, bool duplicateCheck,
                                                     const MessageMetadata& metadata)
{
    return importFile(resolveFolderPath(folderPath), folderPath, file, duplicateCheck, metadata.status, &metadata);
}

ImportResult FilterImporterCellar::importFile(const Cellar::Collection& collection, const QString& folderPath,
                                              MessageFile& file, bool duplicateCheck, const MessageStatus& status,
                                              const MessageMetadata* metadata)
{
    if (!mStoreFault.isEmpty()) {
        return ImportResult::StoreFailed;
    }
    // Only the header block is held; the body stays in the file.
    const std::shared_ptr<TarnMime::Message> message = file.message();
    mDetails.messageId = messageIdOf(*message);
    const bool mayBeStored = mDetails.mayBeStored;
    // findStored compares by digest, so one is needed here even if neither the duplicate rule nor
    // setDigests() asks for it.
    if (wantsDigests() || mayBeStored) {
        mDetails.sha256 = file.sha256();
    }
    // This must come before the duplicate check, which could find the very same stored copy and
    // report a duplicate instead of a message that has arrived.
    if (mayBeStored && collection.isValid() && findStored(collection, file.size(), mDetails.sha256)) {
        noteStored(folderPath, *message, mDetails.sha256);
        return ImportResult::Imported;
    }
    if (duplicateCheck && isDuplicate(collection, folderPath, *message, mDetails.sha256)) {
        ++mCountDuplicates;
        return ImportResult::Duplicate;
    }
    // The hint recommends skipping duplicates, so it is of use only when that is off.
    if (!duplicateCheck) {
        noteEarlierMessages(folderPath, collection);
    }
    Cellar::Collection target = collection;
    if (!target.isValid()) {
        if (!mStoreFault.isEmpty()) {
            return ImportResult::StoreFailed;
        }
        mInfo->alert(i18n("<b>Warning:</b> Got a bad message folder, adding to root folder."));
        // Only the place of storage changes: the duplicate table used is still the one for the
        // path asked for.
        target = mRootCollection;
    }
    if (!storeMessage(target, message, status, metadata, &file)) {
        return failure();
    }
    // Noted only after the store has taken the message, so that after a failed attempt another
    // copy of it is still imported.
    if (duplicateCheck) {
        noteStored(folderPath, *message, mDetails.sha256);
    }
    return ImportResult::Imported;
}

// An empty status without metadata lets storeMessage take the state from the message's own
// headers.
bool FilterImporterCellar::importMessage(const TarnArchiveFile* file, const QString& folderPath, int& total,
                                         int& imported)
{
    return importMessage(file, folderPath, MessageStatus(), total, imported);
}

// Returns true for a duplicate as well and takes it out of `total`: of 10 entries with 3
// duplicates and no failures, `total` falls by 3 to 7 and `imported` rises by 7.
bool FilterImporterCellar::importMessage(const TarnArchiveFile* file, const QString& folderPath,
                                         const MessageStatus& status, int& total, int& imported)
{
    // Out of the archive into a message file a block at a time, so that an entry of
    // any size costs bounded memory; the store then takes the file as it is.
    QString error;
    std::unique_ptr<MessageFile> content = createMessageFile(&error);
    if (content && file && !file->copyTo(content.get(), &error)) {
        // Dropping the half-written file makes the message below report the reason for the failed
        // copy rather than the state of the file.
        content.reset();
    }
    if (!content || !content->isComplete()) {
        qCWarning(FERRYCELLAR_LOG).noquote() << QStringLiteral("Could not copy %1 to a message file: %2")
                                                    .arg(file ? file->name() : QString(),
                                                         content ? content->errorString() : error);
        return false;
    }
    switch (importEntry(*content, folderPath, status, nullptr)) {
    case ImportResult::Imported:
        ++imported;
        return true;
    case ImportResult::Duplicate:
        --total;
        return true;
    case ImportResult::Failed:
    case ImportResult::StoreFailed:
        break;
    }
    return false;
}

// The entry's bytes are in `content` already, so the archive file itself is not needed.
ImportResult FilterImporterCellar::importArchiveEntry(const TarnArchiveFile*, MessageFile& content,
                                                      const QString& folderPath, const MessageMetadata& metadata)
{
    return importEntry(content, folderPath, metadata.status, &metadata);
}

// Like importFile, but strict about the folder: without a valid one the entry fails instead of
// going to the root. Whether duplicates are skipped comes from mInfo rather than from the caller.
ImportResult FilterImporterCellar::importEntry(MessageFile& content, const QString& folderPath,
                                               const MessageStatus& status, const MessageMetadata* metadata)
{
    if (!mStoreFault.isEmpty()) {
        return ImportResult::StoreFailed;
    }
    const Cellar::Collection collection = resolveFolderPath(folderPath);
    if (!collection.isValid()) {
        // Resolving the path may just have uncovered a store fault; that is reported as such and
        // not as an error of this folder.
        if (!mStoreFault.isEmpty()) {
            return ImportResult::StoreFailed;
        }
        mInfo->addErrorLogEntry(i18n("Unable to retrieve folder for folder path %1.", folderPath));
        return ImportResult::Failed;
    }
    // Only the header block is held; the body stays in the file.
    const std::shared_ptr<TarnMime::Message> message = content.message();
    mDetails.messageId = messageIdOf(*message);
    const bool mayBeStored = mDetails.mayBeStored;
    if (wantsDigests() || mayBeStored) {
        mDetails.sha256 = content.sha256();
    }
    // A copy found here counts as imported without being stored again, and is noted so that later
    // copies are recognised.
    if (mayBeStored && findStored(collection, content.size(), mDetails.sha256)) {
        noteStored(folderPath, *message, mDetails.sha256);
        return ImportResult::Imported;
    }
    const bool duplicateCheck = mInfo->removeDupMessage();
    if (duplicateCheck && isDuplicate(collection, folderPath, *message, mDetails.sha256)) {
        return ImportResult::Duplicate;
    }
    if (!duplicateCheck) {
        noteEarlierMessages(folderPath, collection);
    }
    if (!storeMessage(collection, message, status, metadata, &content)) {
        return failure();
    }
    if (duplicateCheck) {
        noteStored(folderPath, *message, mDetails.sha256);
    }
    return ImportResult::Imported;
}

// Returns the duplicate table for a folder path, filling it from the store on first use. The table
// is entered before it is filled, so a listing that fails is not repeated for each message.
DigestTable& FilterImporterCellar::knownIn(const Cellar::Collection& collection, const QString& folderPath)
{
    auto known = mKnown.find(folderPath);
    if (known != mKnown.end()) {
        return **known;
    }
    known = mKnown.insert(folderPath, std::make_shared<DigestTable>());
    // The table lives behind a shared pointer, so this reference doesn't depend on where mKnown
    // keeps its entries while the store is visited.
    DigestTable& table = **known;
    const std::shared_ptr<Cellar::Backend> store = Cellar::backend();
    // The empty table stays in use: messages stored during this run are still noted in it.
    if (!collection.isValid() || !store) {
        return table;
    }
    QString error;
    bool listed = false;
    if (mRule == DuplicateRule::Content) {
        // Every message read once, its digest kept and its bytes dropped.
        listed = store->visitDigests(
            collection, -1,
            [&](const QString& name, const QByteArray& digest) {
                // insert() leaves a key that is there alone, so among equal messages the first one
                // visited is named as the original.
                table.insert(DigestTable::keyOfDigest(digest), mStoredNames->ofStored(name));
            },
            &error);
    } else {
        // One message at a time, its Message-ID only: a large folder costs little
        // more memory than its table of digests.
        listed = store->visitItems(
            collection, true, {QByteArrayLiteral("Message-ID")}, false,
            [&](const Cellar::Item& item) {
                if (!item.isValid()) {
                    mInfo->addInfoLogEntry(i18n("<b>Warning:</b> Got an invalid message in folder %1.", folderPath));
                    return;
                }
                if (item.hasMessagePayload()) {
                    const QString id = messageIdOf(*item.payload());
                    if (!id.isEmpty()) {
                        table.insert(DigestTable::keyOf(id), mStoredNames->ofStored(item.remoteId()));
                    }
                }
            },
            &error);
    }
    // Keys gathered before the failure are kept. The import goes on with them, at the risk of
    // missing some duplicates.
    if (!listed) {
        mInfo->addInfoLogEntry(i18n("<b>Warning:</b> Could not fetch mail in folder %1. Reason: %2 You may "
                                    "have duplicate messages.",
                                    folderPath, error));
    }
    return table;
}

// Builds the key the current rule compares by; `key` must point to a DigestTable::Key. False means
// there is nothing to compare by, and the message is then treated as new and not noted.
bool FilterImporterCellar::duplicateKey(const TarnMime::Message& message, const QByteArray& digest, void* key) const
{
    auto* k = static_cast<DigestTable::Key*>(key);
    if (mRule == DuplicateRule::Content) {
        // keyOfDigest turns any digest that is too short into the same key {0, 0, 0, 1}, so
        // without this test all messages lacking a digest would pass for copies of each other.
        if (digest.isEmpty()) {
            return false;
        }
        *k = DigestTable::keyOfDigest(digest);
        return true;
    }
    const QString id = messageIdOf(message);
    if (id.isEmpty()) {
        return false;
    }
    *k = DigestTable::keyOf(id);
    return true;
}

// Reads the folder's messages from the store if this is the first check for the path. On a match,
// mDetails tells which message is the original.
bool FilterImporterCellar::isDuplicate(const Cellar::Collection& collection, const QString& folderPath,
                                       const TarnMime::Message& message, const QByteArray& digest)
{
    DigestTable::Key key;
    if (!duplicateKey(message, digest, &key)) {
        return false;
    }
    const std::optional<std::uint32_t> known = knownIn(collection, folderPath).find(key);
    if (!known) {
        return false;
    }
    // The value comes from either StoredNames::ofRecord or ofStored, depending on how the original
    // was noted, so both readings are passed on.
    mDetails.duplicateOf = StoredNames::recordOf(*known);
    mDetails.duplicateOfStored = mStoredNames->nameOf(*known);
    return true;
}

// Adds a message to its folder's table under its record number if that is positive, otherwise
// under the name in mDetails.storedAs. That name must therefore be set first, which storeMessage
// and findStored do.
void FilterImporterCellar::noteStored(const QString& folderPath, const TarnMime::Message& message,
                                      const QByteArray& digest)
{
    DigestTable::Key key;
    const auto known = mKnown.find(folderPath);
    // Only once its folder was looked at: the first look reads the store, this one too.
    if (known == mKnown.end() || !duplicateKey(message, digest, &key)) {
        return;
    }
    (*known)->insert(key, mDetails.record > 0 ? StoredNames::ofRecord(mDetails.record)
                                               : mStoredNames->ofStored(mDetails.storedAs));
}

// Looks in the folder for a message with the same digest, passing the size where knownIn passes -1
// to have every message visited. The visit runs on after a match, but the first name found is
// kept.
bool FilterImporterCellar::findStored(const Cellar::Collection& collection, qint64 size, const QByteArray& digest)
{
    const std::shared_ptr<Cellar::Backend> store = Cellar::backend();
    if (!store || digest.isEmpty()) {
        return false;
    }
    QString found;
    QString error;
    store->visitDigests(
        collection, size,
        [&](const QString& name, const QByteArray& held) {
            if (found.isEmpty() && held == digest) {
                found = name;
            }
        },
        &error);
    // A visit that failed without a match ends here too: its error is not reported, and the
    // message is handled as one not yet stored.
    if (found.isEmpty()) {
        return false;
    }
    mDetails.storedAs = found;
    mDetails.foundStored = true;
    return true;
}

// The four states and the free keywords become one set of flags.
QSet<QByteArray> FilterImporterCellar::flagsFor(const MessageStatus& status)
{
    return convertToCellarMessageStatus(status).statusFlags() | status.keywords();
}

// Builds the store item from flags, date and payload and runs the job that creates it. The payload
// holds the header block only, so the file named as the source must exist until exec() has
// returned.
bool FilterImporterCellar::storeMessage(const Cellar::Collection& collection,
                                        const std::shared_ptr<TarnMime::Message>& message, const MessageStatus& status,
                                        const MessageMetadata* metadata, const MessageFile* file)
{
    Cellar::Item item;
    item.setMimeType(QStringLiteral("message/rfc822"));
    // The delivery path has decided the state already; a caller of the older entry
    // points that sets none of the four states leaves them to the message's headers.
    if (metadata || !convertToCellarMessageStatus(status).isOfUnknownStatus()) {
        item.setFlags(flagsFor(status));
    } else {
        // A status with keywords but none of the four states also ends up here, so its keywords
        // are joined to the states read from the headers.
        item.setFlags(flagsFor(MessageStatus::fromHeaders(*message)) | status.keywords());
    }
    if (metadata) {
        item.setReceived(metadata->received);
    }
    Cellar::MessageFlags::copyMessageFlags(*message, item);
    item.setPayload(message);
    if (file) {
        item.setSourceFile(file->path());
        item.setSourceScratch(file->isScratch());
        // Set only when the file is both unnamed and complete; either one alone is not enough.
        item.setSourceUnnamed(file->isUnnamed() && file->isComplete());
    }

    // Taken from the item before the job runs, so these are the flags and date handed to the
    // store.
    mDetails.flags = item.flags();
    mDetails.date = item.received();
    auto* job = new Cellar::ItemCreateJob(item, collection);
    // The job is still read after exec(), even after storeHasFailed() has called into the backend,
    // so it must not delete itself; it is deleted by hand below.
    job->setAutoDelete(false);
    const bool ok = job->exec();
    if (!ok && !storeHasFailed()) {
        mInfo->alert(i18n("<b>Error:</b> Could not add message to folder %1. Reason: %2", collection.name(),
                          job->errorString()));
    } else {
        mDetails.storedAs = job->item().remoteId();
    }
    delete job;
    return ok;
}

} // namespace Ferry
