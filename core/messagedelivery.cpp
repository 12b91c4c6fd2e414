#include "messagedelivery.h"

#include "ferry_debug.h"
#include "filter.h"
#include "filterimporterbase.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "messagefile.h"
#include "messagestatus.h"

#include <tarnarchive.h>
#include <tarni18n.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

namespace Ferry {

namespace {

// Often enough that a Cancel is felt at once, seldom enough to cost nothing per message.
constexpr qint64 EventInterval = 20;

} // namespace

class MessageDelivery::Private
{
public:
    explicit Private(Filter* filter)
        : filter(filter)
    {
    }

    FilterInfo* info() const { return filter->filterInfo(); }
    Outcome hand(const QString& folderPath, MessageFile& file, const MessageStatus& status, const QString& label);
    Outcome fail(const QString& label, const QString& reason);
    // Counts what the importer made of a message of `size` bytes.
    Outcome count(ImportResult result, qint64 size, const QString& label);

    Filter* const filter;
    std::unique_ptr<MessageFile> current;
    QString beginError;
    bool begun = false;
    QElapsedTimer sinceEvents;
};

MessageDelivery::Outcome MessageDelivery::Private::fail(const QString& label, const QString& reason)
{
    FilterInfo* i = info();
    ++i->tally().failed;
    i->addErrorLogEntry(reason.isEmpty() ? i18n("Could not import %1", label)
                                         : i18n("Could not import %1", i18nc("a message, and why it failed", "%1 (%2)",
                                                                             label, reason)));
    return Outcome::Failed;
}

MessageDelivery::Outcome MessageDelivery::Private::hand(const QString& folderPath, MessageFile& file,
                                                        const MessageStatus& status, const QString& label)
{
    FilterInfo* i = info();
    if (file.isBlank()) {
        qCWarning(FERRY_LOG) << "Message size is 0 bytes, not importing it.";
        ++i->tally().empty;
        i->addInfoLogEntry(i18n("Skipped %1: it holds no message, only line ends.", label));
        return Outcome::Empty;
    }
    FilterImporterBase* importer = filter->filterImporter();
    if (!importer) {
        return fail(label, QString());
    }
    return count(importer->importMessageFile(folderPath, file, i->removeDupMessage(), status), file.size(), label);
}

MessageDelivery::Outcome MessageDelivery::Private::count(ImportResult result, qint64 size, const QString& label)
{
    FilterInfo* i = info();
    switch (result) {
    case ImportResult::Imported:
        ++i->tally().imported;
        i->tally().bytes += size;
        return Outcome::Imported;
    case ImportResult::Duplicate:
        ++i->tally().duplicates;
        return Outcome::Duplicate;
    case ImportResult::Failed:
        break;
    }
    return fail(label, QString());
}

MessageDelivery::MessageDelivery(Filter* filter)
    : d(std::make_unique<Private>(filter))
{
}

MessageDelivery::~MessageDelivery() = default;

QIODevice* MessageDelivery::begin()
{
    d->current.reset();
    d->beginError.clear();
    d->begun = true;
    FilterImporterBase* importer = d->filter->filterImporter();
    QString error;
    d->current = importer ? importer->createMessageFile(&error) : nullptr;
    if (!d->current) {
        qCWarning(FERRY_LOG).noquote() << error;
        d->beginError = error.isEmpty() ? i18n("no message file could be made") : error;
    }
    return d->current.get();
}

MessageDelivery::Outcome MessageDelivery::commit(const QString& folderPath, const MessageStatus& status,
                                                 const QString& label)
{
    d->begun = false;
    std::unique_ptr<MessageFile> file = std::move(d->current);
    if (!file) {
        return d->fail(label, d->beginError);
    }
    if (!file->isComplete()) {
        qCWarning(FERRY_LOG).noquote()
            << QStringLiteral("write(%1) failed: %2").arg(file->path(), file->errorString());
        return d->fail(label, file->errorString());
    }
    return d->hand(folderPath, *file, status, label);
}

void MessageDelivery::discard()
{
    d->begun = false;
    d->current.reset();
}

void MessageDelivery::reportCutShort(const QString& label, const QString& reason)
{
    discard();
    reportFailedMessage(i18n("Could not import %1", i18nc("a message, and why it failed", "%1 (%2)", label, reason)));
}

MessageDelivery::MailboxEnd MessageDelivery::deliverMailbox(MailboxSplitter& splitter, const QIODevice& source,
                                                            const QString& folderPath, const QString& shownPath,
                                                            const std::function<void(MailboxSplitter&)>& afterMessage)
{
    MailboxEnd end = MailboxEnd::Finished;
    int message = 0;
    while (!splitter.atEnd()) {
        ++message;
        const QString label = i18n("message %1 of %2", message, shownPath);
        splitter.writeNextMessage(begin());
        if (splitter.lastMessageEnd() == MailboxSplitter::MessageEnd::ReadFailed) {
            // What was cut is only the beginning of the message: storing it would
            // pass a fragment off as the message.
            reportCutShort(label, i18n("its end could not be read"));
        } else {
            commit(folderPath, MessageStatus(), label);
        }
        if (afterMessage) {
            afterMessage(splitter);
        }
        if (shouldStop()) {
            end = MailboxEnd::Stopped;
            break;
        }
    }
    if (splitter.readFailed()) {
        reportUnreadable(shownPath, splitter.position(), source.errorString());
    }
    return end;
}

MessageDelivery::Outcome MessageDelivery::deliverFile(const QString& folderPath, const QString& path,
                                                      const MessageStatus& status)
{
    return deliverNativeFile(folderPath, QFile::encodeName(path), path, status);
}

MessageDelivery::Outcome MessageDelivery::deliverNativeFile(const QString& folderPath, const QByteArray& nativePath,
                                                            const QString& shownPath, const MessageStatus& status)
{
    QString error;
    std::unique_ptr<MessageFile> file = MessageFile::openSourceNative(nativePath, &error);
    if (!file) {
        qCWarning(FERRY_LOG).noquote() << error;
        return d->fail(shownPath, error);
    }
    return d->hand(folderPath, *file, status, shownPath);
}

MessageDelivery::Outcome MessageDelivery::deliverBytes(const QString& folderPath, const QByteArray& bytes,
                                                       const MessageStatus& status, const QString& label)
{
    if (QIODevice* out = begin()) {
        out->write(bytes);
    }
    return commit(folderPath, status, label);
}

MessageDelivery::Outcome MessageDelivery::deliverEntry(const TarnArchiveFile* entry, const QString& folderPath,
                                                       const MessageStatus& status, const QString& label)
{
    FilterImporterBase* importer = d->filter->filterImporter();
    if (!importer || !entry) {
        return d->fail(label, QString());
    }
    if (!entry->error().isEmpty()) {
        // Its bytes failed the archive's own check: never stored as good.
        return d->fail(label, entry->error());
    }
    return d->count(importer->importArchiveEntry(entry, folderPath, status), entry->size(), label);
}

void MessageDelivery::reportFailedMessage(const QString& errorLine)
{
    reportFailedMessages(1, errorLine);
}

void MessageDelivery::reportFailedMessages(qint64 count, const QString& errorLine)
{
    d->info()->tally().failed += count;
    d->info()->addErrorLogEntry(errorLine);
}

void MessageDelivery::reportFailedSource(const QString& errorLine)
{
    ++d->info()->tally().failedSources;
    d->info()->addErrorLogEntry(errorLine);
}

void MessageDelivery::reportUnreadable(const QString& shownPath, qint64 position, const QString& reason)
{
    reportFailedSource(i18n("Could not read %1 past byte %2: %3", shownPath, QString::number(position), reason));
}

bool MessageDelivery::shouldStop()
{
    if (!d->sinceEvents.isValid() || d->sinceEvents.elapsed() >= EventInterval) {
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents();
        }
        d->sinceEvents.start();
    }
    return d->info()->shouldTerminate();
}

} // namespace Ferry
