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

class MessageIdSet;

// The importer that writes messages into the mail store, below a root folder the
// host chooses. Folder paths are resolved once and cached by their exact text;
// duplicates are recognised by Message-ID per folder path when asked to.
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
    // memory; Failed when the folder or the store refused it (the user has been told).
    ImportResult importMessageFile(const QString& folderPath, MessageFile& file, bool duplicateCheck,
                                   const MessageStatus& status) override;
    // Stores an archive entry; `total` loses one for a duplicate, `imported` gains one
    // for a stored message. False when the folder cannot be had or the store refused.
    bool importMessage(const TarnArchiveFile* file, const QString& folderPath, int& total, int& imported) override;
    // The same, storing the entry with `status` (its keywords included); a status with
    // none of the four states set leaves them to the message's "X-Status" header.
    bool importMessage(const TarnArchiveFile* file, const QString& folderPath, const MessageStatus& status,
                       int& total, int& imported) override;
    // The entry delivery's way in: the same store step, its outcome told directly.
    ImportResult importArchiveEntry(const TarnArchiveFile* file, const QString& folderPath,
                                    const MessageStatus& status) override;
    // Forgets folders, Message-IDs and the duplicate count; the root folder stays.
    void clear() override;
    void clearCountDuplicate() override;
    int countDuplicates() const override;
    // The root folder's name.
    QString topLevelFolder() const override;

    // The folder for `folderPath` as a message for it would find it, each missing
    // level made (and each failure alerted); invalid when it cannot be had.
    Cellar::Collection folderForPath(const QString& folderPath) { return resolveFolderPath(folderPath); }

    Cellar::Collection rootCollection() const;
    void setRootCollection(const Cellar::Collection& collection);

    static Cellar::MessageStatus convertToCellarMessageStatus(const MessageStatus& status);

private:
    Q_DISABLE_COPY(FilterImporterCellar)
    Cellar::Collection resolveFolderPath(const QString& folderPath);
    Cellar::Collection findOrCreateChild(const Cellar::Collection& parent, const QString& name);
    bool isDuplicate(const QString& messageId, const Cellar::Collection& collection, const QString& folderPath);
    ImportResult importFile(const Cellar::Collection& collection, const QString& folderPath, MessageFile& file,
                            bool duplicateCheck, const Cellar::MessageStatus& status,
                            const QSet<QByteArray>& keywords);
    // `file`, when given, holds exactly the message's bytes (see Cellar::Item::setSourceFile);
    // `keywords` are flags to keep beside those of `status` (MessageStatus::keywords()).
    bool storeMessage(const Cellar::Collection& collection, const std::shared_ptr<TarnMime::Message>& message,
                      const Cellar::MessageStatus& status, const MessageFile* file = nullptr,
                      const QSet<QByteArray>& keywords = QSet<QByteArray>());
    // The Message-ID's text when duplicates are to be looked for and it has one.
    static QString messageIdOf(const TarnMime::Message& message);

    // Message-IDs known per folder path (those in the folder before its first test,
    // and those tested since); a path is a key once its folder was looked at.
    QHash<QString, std::shared_ptr<MessageIdSet>> mMessageIds;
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
};

} // namespace Ferry
