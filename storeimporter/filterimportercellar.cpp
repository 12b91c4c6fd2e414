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
#include "messageidset_p.h"
#include "messagestatus.h"
#include "tarnarchive.h"
#include "tarni18n.h"
#include "tarnmimemessage.h"

#include <QUrl>

namespace Ferry {

FilterImporterCellar::FilterImporterCellar(FilterInfo* info)
    : FilterImporterBase(info)
{
}

FilterImporterCellar::~FilterImporterCellar() = default;

void FilterImporterCellar::clear()
{
    mFolderCache.clear();
    mChildren.clear();
    mMessageIds.clear();
    mCountDuplicates = 0;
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

void FilterImporterCellar::setRootCollection(const Cellar::Collection& collection)
{
    mRootCollection = collection;
}

QString FilterImporterCellar::storeFault()
{
    storeHasFailed();
    return mStoreFault;
}

bool FilterImporterCellar::storeHasFailed()
{
    if (mStoreFault.isEmpty()) {
        if (const std::shared_ptr<Cellar::Backend> store = Cellar::backend()) {
            mStoreFault = store->checkWritable();
        }
    }
    return !mStoreFault.isEmpty();
}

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

Cellar::Collection FilterImporterCellar::resolveFolderPath(const QString& folderPath)
{
    const auto cached = mFolderCache.constFind(folderPath);
    if (cached != mFolderCache.constEnd() && cached->isValid()) {
        return *cached;
    }
    const QStringList parts = folderPath.split(QLatin1Char('/'), Qt::SkipEmptyParts, Qt::CaseSensitive);
    Cellar::Collection current;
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

Cellar::Collection FilterImporterCellar::findOrCreateChild(const Cellar::Collection& parent, const QString& name)
{
    // Only a valid folder can be remembered by its id.
    auto known = parent.isValid() ? mChildren.find(parent.id()) : mChildren.end();
    if (known == mChildren.end()) {
        auto* fetch = new Cellar::CollectionFetchJob(parent, Cellar::CollectionFetchJob::FirstLevel);
        if (!fetch->exec()) {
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
            const Cellar::Collection found = *child;
            if (parent.isValid()) {
                mChildren.insert(parent.id(), std::move(byName));
            }
            return found;
        }
        if (parent.isValid()) {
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
    if (known != mChildren.end()) {
        known->insert(name, made);
    }
    return made;
}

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
    const Cellar::MessageStatus cellarStatus = convertToCellarMessageStatus(status);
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
    if (!file || file->size() == 0) {
        mInfo->addErrorLogEntry(i18n("Error: failed to read temporary file at %1", messageFile));
        return false;
    }
    // A refusal by the store has been shown to the user; only a duplicate reads as false.
    return importFile(collection, folderPath, *file, duplicateCheck, cellarStatus, status.keywords())
        != ImportResult::Duplicate;
}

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

ImportResult FilterImporterCellar::importMessageFile(const QString& folderPath, MessageFile& file, bool duplicateCheck,
                                                     const MessageStatus& status)
{
    return importFile(resolveFolderPath(folderPath), folderPath, file, duplicateCheck,
                      convertToCellarMessageStatus(status), status.keywords());
}

ImportResult FilterImporterCellar::importFile(const Cellar::Collection& collection, const QString& folderPath,
                                              MessageFile& file, bool duplicateCheck,
                                              const Cellar::MessageStatus& status, const QSet<QByteArray>& keywords)
{
    if (!mStoreFault.isEmpty()) {
        return ImportResult::StoreFailed;
    }
    auto message = std::make_shared<TarnMime::Message>();
    // Only the header block is held; the body stays in the file.
    message->setContentFile(file.head(), file.descriptor(), file.size());
    message->parse();

    if (duplicateCheck) {
        const QString id = messageIdOf(*message);
        if (!id.isEmpty() && isDuplicate(id, collection, folderPath)) {
            ++mCountDuplicates;
            return ImportResult::Duplicate;
        }
    }
    Cellar::Collection target = collection;
    if (!target.isValid()) {
        if (!mStoreFault.isEmpty()) {
            return ImportResult::StoreFailed;
        }
        mInfo->alert(i18n("<b>Warning:</b> Got a bad message folder, adding to root folder."));
        target = mRootCollection;
    }
    return storeMessage(target, message, status, &file, keywords) ? ImportResult::Imported : failure();
}

bool FilterImporterCellar::importMessage(const TarnArchiveFile* file, const QString& folderPath, int& total,
                                         int& imported)
{
    return importMessage(file, folderPath, MessageStatus(), total, imported);
}

bool FilterImporterCellar::importMessage(const TarnArchiveFile* file, const QString& folderPath,
                                         const MessageStatus& status, int& total, int& imported)
{
    switch (importArchiveEntry(file, folderPath, status)) {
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

ImportResult FilterImporterCellar::importArchiveEntry(const TarnArchiveFile* file, const QString& folderPath,
                                                      const MessageStatus& status)
{
    if (!mStoreFault.isEmpty()) {
        return ImportResult::StoreFailed;
    }
    const Cellar::Collection collection = resolveFolderPath(folderPath);
    if (!collection.isValid()) {
        if (!mStoreFault.isEmpty()) {
            return ImportResult::StoreFailed;
        }
        mInfo->addErrorLogEntry(i18n("Unable to retrieve folder for folder path %1.", folderPath));
        return ImportResult::Failed;
    }
    auto message = std::make_shared<TarnMime::Message>();
    message->setContent(file ? file->data() : QByteArray());
    message->parse();

    if (mInfo->removeDupMessage()) {
        const QString id = messageIdOf(*message);
        if (!id.isEmpty() && isDuplicate(id, collection, folderPath)) {
            return ImportResult::Duplicate;
        }
    }
    if (!storeMessage(collection, message, convertToCellarMessageStatus(status), nullptr, status.keywords())) {
        return failure();
    }
    return ImportResult::Imported;
}

bool FilterImporterCellar::isDuplicate(const QString& messageId, const Cellar::Collection& collection,
                                       const QString& folderPath)
{
    auto known = mMessageIds.find(folderPath);
    if (known == mMessageIds.end()) {
        known = mMessageIds.insert(folderPath, std::make_shared<MessageIdSet>());
        const std::shared_ptr<Cellar::Backend> store = Cellar::backend();
        if (collection.isValid() && store) {
            // One message at a time, its Message-ID only: a large folder costs little
            // more memory than its set of digests.
            MessageIdSet& ids = **known;
            QString error;
            const bool listed = store->visitItems(
                collection, true, {QByteArrayLiteral("Message-ID")}, false,
                [&](const Cellar::Item& item) {
                    if (!item.isValid()) {
                        mInfo->addInfoLogEntry(i18n("<b>Warning:</b> Got an invalid message in folder %1.", folderPath));
                        return;
                    }
                    if (item.hasMessagePayload()) {
                        const QString id = messageIdOf(*item.payload());
                        if (!id.isEmpty()) {
                            ids.insert(id);
                        }
                    }
                },
                &error);
            if (!listed) {
                mInfo->addInfoLogEntry(i18n("<b>Warning:</b> Could not fetch mail in folder %1. Reason: %2 You may "
                                            "have duplicate messages.",
                                            folderPath, error));
            }
        }
    }
    return !(*known)->insert(messageId);
}

bool FilterImporterCellar::storeMessage(const Cellar::Collection& collection,
                                        const std::shared_ptr<TarnMime::Message>& message,
                                        const Cellar::MessageStatus& status, const MessageFile* file,
                                        const QSet<QByteArray>& keywords)
{
    Cellar::Item item;
    item.setMimeType(QStringLiteral("message/rfc822"));
    if (status.isOfUnknownStatus()) {
        const std::optional<TarnMime::Header> xStatus = message->headerByType("X-Status");
        if (xStatus && !xStatus->isEmpty()) {
            Cellar::MessageStatus fromHeader;
            fromHeader.setStatusFromStr(xStatus->asUnicodeString());
            item.setFlags(fromHeader.statusFlags());
        }
    } else {
        item.setFlags(status.statusFlags());
    }
    if (!keywords.isEmpty()) {
        item.setFlags(item.flags() | keywords);
    }
    Cellar::MessageFlags::copyMessageFlags(*message, item);
    item.setPayload(message);
    if (file) {
        item.setSourceFile(file->path());
        item.setSourceScratch(file->isScratch());
    }

    auto* job = new Cellar::ItemCreateJob(item, collection);
    job->setAutoDelete(false);
    const bool ok = job->exec();
    if (!ok && !storeHasFailed()) {
        mInfo->alert(i18n("<b>Error:</b> Could not add message to folder %1. Reason: %2", collection.name(),
                          job->errorString()));
    }
    delete job;
    return ok;
}

} // namespace Ferry
