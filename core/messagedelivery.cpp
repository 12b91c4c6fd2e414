// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "messagedelivery.h"

#include "ferry_debug.h"
#include "filter.h"
#include "filterimporterbase.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "messagefile.h"
#include "messagestatus.h"
#include "receiveddate.h"

#include <sha256_p.h>
#include <tarnarchive.h>
#include <tarni18n.h>
#include <tarnmimemessage.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace Ferry {

namespace {

// Often enough that a Cancel is felt at once, seldom enough to cost nothing per message.
constexpr qint64 EventInterval = 20;

void countOutcome(ImportTally& tally, MessageRecord::Outcome outcome)
{
    switch (outcome) {
    case MessageRecord::Outcome::Imported:
        ++tally.imported;
        break;
    case MessageRecord::Outcome::Duplicate:
        ++tally.duplicates;
        break;
    case MessageRecord::Outcome::Empty:
        ++tally.empty;
        break;
    case MessageRecord::Outcome::Failed:
        ++tally.failed;
        break;
    case MessageRecord::Outcome::NotAttempted:
        ++tally.notAttempted;
        break;
    }
}

// IMAP servers that keep their folders in mbox files write, as the first message of
// each, a record of the folder's own data (its UID validity, its keywords), with this
// subject and an "X-IMAP" field. It is no mail of the user's.
bool isFolderDataPlaceholder(const TarnMime::Message& headers)
{
    if (!headers.headerByType("X-IMAP")) {
        return false;
    }
    const std::optional<TarnMime::Header> subject = headers.headerByType("Subject");
    return subject && subject->asUnicodeString().startsWith(
                          QLatin1String("DON'T DELETE THIS MESSAGE -- FOLDER INTERNAL DATA"));
}

QDateTime timeOf(const QIODevice& source)
{
    const auto* file = qobject_cast<const QFileDevice*>(&source);
    return file && !file->isSequential() ? ReceivedDate::ofFile(file->handle()) : QDateTime();
}

// What names a message for the user in an error or info line. Most messages never need
// one, so "message N of FILE" is only put together, translated, when a line asks.
class Label
{
public:
    Label(const QString& text)
        : mText(text)
        , mReady(true)
    {
    }
    Label(int number, const QString& shownPath)
        : mNumber(number)
        , mPath(&shownPath)
    {
    }

    const QString& text() const
    {
        if (!mReady) {
            mText = i18n("message %1 of %2", mNumber, *mPath);
            mReady = true;
        }
        return mText;
    }

private:
    mutable QString mText;
    mutable bool mReady = false;
    int mNumber = 0;
    const QString* mPath = nullptr;
};

} // namespace

class MessageDelivery::Private
{
public:
    explicit Private(Filter* filter)
        : filter(filter)
    {
    }

    FilterInfo* info() const { return filter->filterInfo(); }
    MessageRecordSink* sink() const { return info()->recordSink(); }

    // The message about to be handled, at `place`, for `folder`: numbered, and for a
    // resumed run looked up in the interrupted run's journal.
    EarlierMessage open(const MessagePlace& place, const QString& folder);
    // The message opened was handled by the interrupted run: its record stands.
    Outcome replay(const EarlierMessage& earlier);
    // The place of a message that came through begin() and commit().
    MessagePlace placeOf(const MessageFile* file);
    MessagePlace numbered();

    Outcome hand(const QString& folderPath, MessageFile& file, MessageMetadata metadata, const Label& label,
                 Blank blank = Blank::Empty);
    // commit() for a message labelled `label`.
    Outcome commit(const QString& folderPath, const MessageMetadata& metadata, const Label& label, Blank blank);
    // Completes `metadata` by the one rule: the headers (may be null) give the state
    // where the source records none, and the date is decided; `fileTime` is the time
    // of a source file that holds this message alone.
    void complete(MessageMetadata& metadata, const TarnMime::Message* headers, const QDateTime& fileTime) const;
    // True, with the info line and the message counted as empty, when `headers` are a
    // folder's placeholder.
    bool skipPlaceholder(const TarnMime::Message& headers, const Label& label);
    Outcome fail(const Label& label, const QString& reason, bool byStore);
    // Counts what the importer made of a message of `size` bytes.
    Outcome count(ImportResult result, qint64 size, const Label& label);
    // Counts the message opened as `outcome` and sends its record.
    Outcome finish(Outcome outcome, const QString& reason = QString(), bool byStore = false);
    // The importer's details, cleared and numbered for the message opened; null when it keeps none.
    ImportDetails* prepareDetails();
    // A message file that could not be made or written: the store's fault, when the
    // importer finds it failed as a whole, else the message's (`reason`).
    Outcome failFile(const Label& label, const QString& reason);
    // The message in hand met the store's fault: named with it, once; the run stops.
    Outcome storeFailed(const Label& label, const QString& reason);
    // A message handed over after the store failed: recorded and counted as not
    // attempted, and Failed for the caller. The record in hand is the message's, or one
    // is opened for it at `place` (never looked up in an interrupted run's journal: a
    // resumed run delivers it).
    Outcome notAttempted();
    Outcome notAttempted(const MessagePlace& place, const QString& folder);

    Filter* const filter;
    std::unique_ptr<MessageFile> current;
    QString beginError;
    QString storeFault;
    bool begun = false;
    QElapsedTimer sinceEvents;
    // A run is short beside the day of slack a date in the future is given.
    const QDateTime now = QDateTime::currentDateTimeUtc();

    QString source;
    qint64 inSource = 0; // messages of `source` so far
    qint64 number = 0;   // messages of the run so far
    MessageRecord record; // of the message in hand
    bool inFlight = false;
    // Set by deliverMailbox for the message it cuts, which commit() then takes.
    std::optional<MessagePlace> cutPlace;
    bool cutChecked = false;
};

EarlierMessage MessageDelivery::Private::open(const MessagePlace& place, const QString& folder)
{
    record = MessageRecord();
    record.number = ++number;
    record.place = place;
    record.folder = folder;
    inFlight = false;
    MessageRecordSink* s = sink();
    if (!s) {
        return EarlierMessage();
    }
    EarlierMessage earlier = s->earlier(place);
    inFlight = earlier.state == EarlierMessage::State::InFlight;
    return earlier;
}

MessageDelivery::Outcome MessageDelivery::Private::replay(const EarlierMessage& earlier)
{
    MessageRecord r = earlier.record;
    r.number = record.number;
    r.place = record.place;
    r.resumed = true;
    record = r;
    ImportTally& t = info()->tally();
    ++t.resumed;
    countOutcome(t, r.outcome);
    if (MessageRecordSink* s = sink()) {
        s->message(record);
    }
    return r.outcome;
}

MessagePlace MessageDelivery::Private::numbered()
{
    MessagePlace place;
    place.source = source.isEmpty() ? info()->from() : source;
    place.entry = QString::number(++inSource);
    return place;
}

MessagePlace MessageDelivery::Private::placeOf(const MessageFile* file)
{
    if (cutPlace) {
        MessagePlace place = *cutPlace;
        cutPlace.reset();
        return place;
    }
    MessagePlace place = numbered();
    if (file && file->sourceOffset() >= 0) {
        place.offset = file->sourceOffset();
        place.length = file->sourceLength();
        place.entry.clear();
    }
    return place;
}

ImportDetails* MessageDelivery::Private::prepareDetails()
{
    FilterImporterBase* importer = filter->filterImporter();
    ImportDetails* details = importer ? importer->messageDetails() : nullptr;
    if (details) {
        *details = ImportDetails();
        details->record = record.number;
        details->mayBeStored = inFlight;
    }
    return details;
}

MessageDelivery::Outcome MessageDelivery::Private::finish(Outcome outcome, const QString& reason, bool byStore)
{
    ImportTally& t = info()->tally();
    countOutcome(t, outcome);
    record.outcome = outcome;
    record.reason = reason;
    record.storeFailure = (outcome == Outcome::Failed || outcome == Outcome::NotAttempted) && byStore;
    if (MessageRecordSink* s = sink()) {
        s->message(record);
    }
    return outcome;
}

void MessageDelivery::Private::complete(MessageMetadata& metadata, const TarnMime::Message* headers,
                                        const QDateTime& fileTime) const
{
    if (!metadata.statusRecorded && headers) {
        metadata.status = MessageStatus::fromHeaders(*headers);
    }
    metadata.statusRecorded = true;
    const QDateTime record = metadata.received.isValid() ? metadata.received : fileTime;
    metadata.received = ReceivedDate::decide(record, headers, metadata.sourceFileTime, now);
}

bool MessageDelivery::Private::skipPlaceholder(const TarnMime::Message& headers, const Label& label)
{
    if (!isFolderDataPlaceholder(headers)) {
        return false;
    }
    info()->addInfoLogEntry(
        i18n("Skipped %1: it is the record a mail server keeps of the folder's own data, not a message.",
             label.text()));
    finish(Outcome::Empty);
    return true;
}

MessageDelivery::Outcome MessageDelivery::Private::fail(const Label& label, const QString& reason, bool byStore)
{
    FilterInfo* i = info();
    const QString line = reason.isEmpty()
        ? i18n("Could not import %1", label.text())
        : i18n("Could not import %1", i18nc("a message, and why it failed", "%1 (%2)", label.text(), reason));
    i->addErrorLogEntry(line);
    return finish(Outcome::Failed, reason.isEmpty() ? line : reason, byStore);
}

MessageDelivery::Outcome MessageDelivery::Private::failFile(const Label& label, const QString& reason)
{
    FilterImporterBase* importer = filter->filterImporter();
    const QString fault = importer ? importer->storeFault() : QString();
    return fault.isEmpty() ? fail(label, reason, true) : storeFailed(label, fault);
}

MessageDelivery::Outcome MessageDelivery::Private::storeFailed(const Label& label, const QString& reason)
{
    FilterInfo* i = info();
    storeFault = reason;
    i->alert(i18n("The import stopped at %1, because the mail store failed: %2. Nothing after it is imported.",
                  label.text(), reason));
    i->stopForStoreFault(reason);
    return finish(Outcome::Failed, reason, true);
}

MessageDelivery::Outcome MessageDelivery::Private::notAttempted()
{
    finish(Outcome::NotAttempted, storeFault, true);
    return Outcome::Failed;
}

MessageDelivery::Outcome MessageDelivery::Private::notAttempted(const MessagePlace& place, const QString& folder)
{
    record = MessageRecord();
    record.number = ++number;
    record.place = place;
    record.folder = folder;
    inFlight = false;
    return notAttempted();
}

MessageDelivery::Outcome MessageDelivery::Private::hand(const QString& folderPath, MessageFile& file,
                                                        MessageMetadata metadata, const Label& label,
                                                        Blank blank)
{
    FilterInfo* i = info();
    if (!storeFault.isEmpty()) {
        return notAttempted();
    }
    i->progress().folder = folderPath;
    FilterImporterBase* importer = filter->filterImporter();
    record.size = file.size();
    if (file.isBlank() && blank == Blank::Damaged) {
        return fail(label, i18n("it holds no text"), false);
    }
    if (file.isBlank()) {
        qCWarning(FERRY_LOG) << "Message size is 0 bytes, not importing it.";
        if (importer && importer->wantsDigests()) {
            record.sha256 = file.sha256();
        }
        i->addInfoLogEntry(i18n("Skipped %1: it holds no message, only line ends.", label.text()));
        return finish(Outcome::Empty);
    }
    if (!importer) {
        return fail(label, QString(), true);
    }
    // Parsed once, for this and for the importer that stores it.
    const std::shared_ptr<TarnMime::Message> headers = file.message();
    if (skipPlaceholder(*headers, label)) {
        return Outcome::Empty;
    }
    complete(metadata, headers.get(), file.modificationTime());
    if (MessageRecordSink* s = sink()) {
        s->storing(record);
    }
    prepareDetails();
    const Outcome outcome =
        count(importer->importMessageFile(folderPath, file, i->removeDupMessage(), metadata), file.size(), label);
    if (outcome == Outcome::Imported && file.isHeadCut()) {
        // The importer reads the fields of a header block up to the limit only, so
        // that one message of millions of header lines cannot exhaust the memory.
        i->addInfoLogEntry(i18n("The header block of %1 is longer than %2 MB: the message is stored whole, with "
                                "the fields of its first %2 MB.",
                                label.text(), QString::number(MessageFile::HeadLimit / (1024 * 1024))));
    }
    return outcome;
}

MessageDelivery::Outcome MessageDelivery::Private::count(ImportResult result, qint64 size, const Label& label)
{
    FilterInfo* i = info();
    FilterImporterBase* importer = filter->filterImporter();
    if (const ImportDetails* details = importer ? importer->messageDetails() : nullptr) {
        record.messageId = details->messageId;
        record.sha256 = details->sha256;
        record.flags = details->flags;
        record.date = details->date;
        record.duplicateOf = details->duplicateOf;
        record.duplicateOfStored = details->duplicateOfStored;
        record.storedAs = details->storedAs;
    }
    record.size = size;
    switch (result) {
    case ImportResult::Imported:
        i->tally().bytes += size;
        return finish(Outcome::Imported);
    case ImportResult::Duplicate:
        return finish(Outcome::Duplicate);
    case ImportResult::StoreFailed:
        return storeFailed(label, importer->storeFault());
    case ImportResult::Failed:
        break;
    }
    return fail(label, QString(), true);
}

MessageDelivery::MessageDelivery(Filter* filter)
    : d(std::make_unique<Private>(filter))
{
}

MessageDelivery::~MessageDelivery() = default;

void MessageDelivery::setSource(const QString& path, const QFile* file)
{
    d->source = path;
    d->inSource = 0;
    if (MessageRecordSink* s = file ? d->sink() : nullptr) {
        s->sourceOpened(path, *file);
    }
}

QString MessageDelivery::source() const
{
    return d->source;
}

QIODevice* MessageDelivery::begin()
{
    d->current.reset();
    d->beginError.clear();
    d->begun = true;
    if (!d->storeFault.isEmpty()) {
        return nullptr; // nothing more is written
    }
    FilterImporterBase* importer = d->filter->filterImporter();
    QString error;
    d->current = importer ? importer->createMessageFile(&error) : nullptr;
    if (!d->current) {
        qCWarning(FERRY_LOG).noquote() << error;
        d->beginError = error.isEmpty() ? i18n("no message file could be made") : error;
    } else if (importer->wantsDigests()) {
        d->current->setDigesting(true);
    }
    return d->current.get();
}

MessageDelivery::Outcome MessageDelivery::commit(const QString& folderPath, const MessageStatus& status,
                                                 const QString& label, Blank blank)
{
    return commit(folderPath, MessageMetadata::fromStatus(status), label, blank);
}

MessageDelivery::Outcome MessageDelivery::commit(const QString& folderPath, const MessageMetadata& metadata,
                                                 const QString& label, Blank blank)
{
    return d->commit(folderPath, metadata, Label(label), blank);
}

MessageDelivery::Outcome MessageDelivery::Private::commit(const QString& folderPath, const MessageMetadata& metadata,
                                                          const Label& label, Blank blank)
{
    begun = false;
    std::unique_ptr<MessageFile> file = std::move(current);
    if (!storeFault.isEmpty()) {
        cutChecked = false;
        return notAttempted(placeOf(file.get()), folderPath);
    }
    const bool checked = cutChecked;
    cutChecked = false;
    const EarlierMessage earlier = open(placeOf(file.get()), folderPath);
    if (!checked && earlier.state == EarlierMessage::State::Done) {
        return replay(earlier);
    }
    if (!file) {
        return failFile(label, beginError);
    }
    if (!file->isComplete()) {
        qCWarning(FERRY_LOG).noquote()
            << QStringLiteral("write(%1) failed: %2").arg(file->path(), file->errorString());
        return failFile(label, file->errorString());
    }
    return hand(folderPath, *file, metadata, label, blank);
}

MessageDelivery::Outcome MessageDelivery::commitCopies(const QList<Destination>& destinations, const QString& label)
{
    d->begun = false;
    std::unique_ptr<MessageFile> file = std::move(d->current);
    d->cutChecked = false;
    const MessagePlace first = d->placeOf(file.get());
    if (!file || !file->isComplete() || destinations.isEmpty()) {
        d->open(first, destinations.isEmpty() ? QString() : destinations.first().folderPath);
        if (file && !file->isComplete()) {
            qCWarning(FERRY_LOG).noquote()
                << QStringLiteral("write(%1) failed: %2").arg(file->path(), file->errorString());
            return d->fail(label, file->errorString(), true);
        }
        return d->fail(label, file ? i18n("no folder for it") : d->beginError, !file);
    }
    // The store takes the first copy as the file itself and copies the others from it.
    Outcome worst = Outcome::Imported;
    for (int i = 0; i < destinations.size(); ++i) {
        const Destination& to = destinations.at(i);
        MessagePlace place = first;
        if (i > 0) {
            place.entry = to.folderPath;
        }
        const EarlierMessage earlier = d->open(place, to.folderPath);
        const Outcome outcome = earlier.state == EarlierMessage::State::Done
            ? d->replay(earlier)
            : d->hand(to.folderPath, *file, to.metadata, label, Blank::Empty);
        if (outcome == Outcome::Failed || outcome == Outcome::Empty
            || (outcome == Outcome::Duplicate && worst == Outcome::Imported)) {
            worst = outcome;
        }
        if (outcome == Outcome::Empty) {
            break; // a blank message is one in every folder
        }
    }
    return worst;
}

void MessageDelivery::discard()
{
    d->begun = false;
    d->current.reset();
    d->cutPlace.reset();
    d->cutChecked = false;
}

void MessageDelivery::reportCutShort(const QString& label, const QString& reason)
{
    std::unique_ptr<MessageFile> file = std::move(d->current);
    const std::optional<MessagePlace> cut = d->cutPlace;
    discard();
    d->open(cut ? *cut : d->placeOf(file.get()), QString());
    const QString line = i18n("Could not import %1", i18nc("a message, and why it failed", "%1 (%2)", label, reason));
    d->info()->addErrorLogEntry(line);
    d->finish(Outcome::Failed, reason);
}

MessageDelivery::MailboxEnd MessageDelivery::deliverMailbox(MailboxSplitter& splitter, const QIODevice& source,
                                                            const QString& folderPath, const QString& shownPath,
                                                            const std::function<void(MailboxSplitter&)>& afterMessage,
                                                            const QDateTime& sourceTime)
{
    return cutMailbox(splitter, source, folderPath, nullptr, shownPath, afterMessage, sourceTime);
}

MessageDelivery::MailboxEnd
MessageDelivery::deliverMailbox(MailboxSplitter& splitter, const QIODevice& source,
                                const std::function<QList<Destination>(const QByteArray& head)>& route,
                                const QString& shownPath, const std::function<void(MailboxSplitter&)>& afterMessage)
{
    return cutMailbox(splitter, source, QString(), &route, shownPath, afterMessage, QDateTime());
}

MessageDelivery::MailboxEnd
MessageDelivery::cutMailbox(MailboxSplitter& splitter, const QIODevice& source, const QString& folderPath,
                            const std::function<QList<Destination>(const QByteArray& head)>* route,
                            const QString& shownPath, const std::function<void(MailboxSplitter&)>& afterMessage,
                            const QDateTime& sourceTime)
{
    MessageMetadata metadata;
    metadata.sourceFileTime = sourceTime.isValid() ? sourceTime : timeOf(source);
    // A FIFO whose writer is idle is waited on; a stop ends the wait.
    splitter.setStopCheck([this] { return shouldStop(); });
    MailboxEnd end = MailboxEnd::Finished;
    int message = 0;
    if (d->source.isEmpty()) {
        d->source = shownPath;
    }
    while (!splitter.atEnd()) {
        ++message;
        const Label label(message, shownPath);
        MessagePlace place;
        place.source = d->source;
        place.offset = splitter.nextMessageOffset();
        // A message the interrupted run handled is cut past, written nowhere. Where the
        // message itself says where it goes, it is cut to find out, and each copy looked up.
        const EarlierMessage earlier = d->sink() && !route ? d->sink()->earlier(place) : EarlierMessage();
        if (earlier.state == EarlierMessage::State::Done) {
            splitter.writeNextMessage(nullptr);
            place.length = splitter.messageLength();
            d->open(place, folderPath);
            d->replay(earlier);
        } else {
            const qint64 written = splitter.writeNextMessage(begin());
            if (splitter.lastMessageEnd() == MailboxSplitter::MessageEnd::Stopped) {
                // Its end never came: a stop does not make the beginning a message.
                discard();
                if (written > 0) {
                    d->info()->addInfoLogEntry(
                        i18n("The import was stopped while %1 was being read; it was not imported.", label.text()));
                }
                break;
            }
            place.length = splitter.messageLength();
            d->cutPlace = place;
            d->cutChecked = true;
            if (splitter.lastMessageEnd() == MailboxSplitter::MessageEnd::ReadFailed) {
                // What was cut is only the beginning of the message: storing it would
                // pass a fragment off as the message.
                reportCutShort(label.text(), i18n("its end could not be read"));
            } else if (route) {
                QList<Destination> to = d->current ? (*route)(d->current->head()) : QList<Destination>();
                const QDateTime separator = ReceivedDate::ofSeparatorLine(splitter.separatorLine());
                for (Destination& copy : to) {
                    if (!copy.metadata.received.isValid()) {
                        copy.metadata.received = separator;
                    }
                    if (!copy.metadata.sourceFileTime.isValid()) {
                        copy.metadata.sourceFileTime = metadata.sourceFileTime;
                    }
                }
                commitCopies(to, label.text());
            } else {
                metadata.received = ReceivedDate::ofSeparatorLine(splitter.separatorLine());
                d->commit(folderPath, metadata, label, Blank::Empty);
            }
        }
        if (afterMessage) {
            afterMessage(splitter);
        }
        // After a fault of the store the rest of the mailbox is counted, not written.
        if (shouldStop() && (d->storeFault.isEmpty() || FilterInfo::isStopRequested())) {
            end = MailboxEnd::Stopped;
            break;
        }
    }
    if (splitter.stopped()) {
        end = MailboxEnd::Stopped;
    }
    if (splitter.readFailed()) {
        reportUnreadable(shownPath, splitter.position(), splitter.errorString());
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
    return deliverNativeFile(folderPath, nativePath, shownPath, MessageMetadata::fromStatus(status));
}

MessageDelivery::Outcome MessageDelivery::deliverNativeFile(const QString& folderPath, const QByteArray& nativePath,
                                                            const QString& shownPath, const MessageMetadata& metadata)
{
    // A file of its own is named by its directory, its source, and its name in it.
    const qsizetype slash = nativePath.lastIndexOf('/');
    MessagePlace place;
    place.source = slash < 0 ? QStringLiteral(".") : QFile::decodeName(nativePath.left(std::max<qsizetype>(slash, 1)));
    place.entry = QFile::decodeName(nativePath.mid(slash + 1));
    if (!d->storeFault.isEmpty()) {
        return d->notAttempted(place, folderPath);
    }
    const EarlierMessage earlier = d->open(place, folderPath);
    if (earlier.state == EarlierMessage::State::Done) {
        return d->replay(earlier);
    }
    QString error;
    std::unique_ptr<MessageFile> file = MessageFile::openSourceNative(nativePath, &error);
    if (!file) {
        qCWarning(FERRY_LOG).noquote() << error;
        return d->fail(shownPath, error, false);
    }
    return d->hand(folderPath, *file, metadata, shownPath);
}

MessageDelivery::Outcome MessageDelivery::deliverBytes(const QString& folderPath, const QByteArray& bytes,
                                                       const MessageStatus& status, const QString& label)
{
    return deliverBytes(folderPath, bytes, MessageMetadata::fromStatus(status), label);
}

MessageDelivery::Outcome MessageDelivery::deliverBytes(const QString& folderPath, const QByteArray& bytes,
                                                       const MessageMetadata& metadata, const QString& label)
{
    if (QIODevice* out = begin()) {
        out->write(bytes);
    }
    return commit(folderPath, metadata, label);
}

MessageDelivery::Outcome MessageDelivery::deliverEntry(const TarnArchiveFile* entry, const QString& folderPath,
                                                       const MessageStatus& status, const QString& label)
{
    return deliverEntry(entry, folderPath, MessageMetadata::fromStatus(status), label);
}

MessageDelivery::Outcome MessageDelivery::deliverEntry(const TarnArchiveFile* entry, const QString& folderPath,
                                                       const MessageMetadata& metadata, const QString& label)
{
    MessagePlace place;
    place.source = d->source.isEmpty() ? d->info()->from() : d->source;
    place.entry = label;
    if (!d->storeFault.isEmpty()) {
        return d->notAttempted(place, folderPath);
    }
    const EarlierMessage earlier = d->open(place, folderPath);
    if (earlier.state == EarlierMessage::State::Done) {
        return d->replay(earlier);
    }
    FilterImporterBase* importer = d->filter->filterImporter();
    if (!importer || !entry) {
        return d->fail(label, QString(), !importer);
    }
    if (!entry->error().isEmpty()) {
        // Its bytes failed the archive's own check: never stored as good.
        return d->fail(label, entry->error(), false);
    }
    // Out of the archive into a message file a block at a time, like every other
    // message: an entry of any size (or an archive that expands to one) costs the
    // memory of one block.
    QString error;
    std::unique_ptr<MessageFile> content = importer->createMessageFile(&error);
    if (!content) {
        qCWarning(FERRY_LOG).noquote() << error;
        return d->fail(label, error.isEmpty() ? i18n("no message file could be made") : error, true);
    }
    content->setDigesting(importer->wantsDigests());
    if (!entry->copyTo(content.get(), &error) || !content->isComplete()) {
        const bool byStore = !content->isComplete();
        const QString reason = byStore ? content->errorString() : error;
        qCWarning(FERRY_LOG).noquote() << QStringLiteral("copying %1 failed: %2").arg(label, reason);
        return d->fail(label, reason, byStore);
    }
    MessageMetadata decided = metadata;
    // The headers are read only when the archive's own record does not settle it all.
    if (!metadata.statusRecorded || !ReceivedDate::isPlausible(metadata.received, d->now)) {
        const std::shared_ptr<TarnMime::Message> headers = content->message();
        if (d->skipPlaceholder(*headers, label)) {
            return Outcome::Empty;
        }
        d->complete(decided, headers.get(), QDateTime());
    } else {
        d->complete(decided, nullptr, QDateTime());
    }
    if (MessageRecordSink* s = d->sink()) {
        d->record.size = entry->size();
        s->storing(d->record);
    }
    d->prepareDetails();
    d->info()->progress().folder = folderPath;
    return d->count(importer->importArchiveEntry(entry, *content, folderPath, decided), entry->size(), label);
}

void MessageDelivery::reportFailedMessage(const QString& errorLine)
{
    reportFailedMessages(1, errorLine);
}

void MessageDelivery::reportFailedMessages(qint64 count, const QString& errorLine)
{
    d->info()->addErrorLogEntry(errorLine);
    for (qint64 i = 0; i < count; ++i) {
        d->open(d->numbered(), QString());
        d->finish(Outcome::Failed, errorLine);
    }
}

void MessageDelivery::reportFailedSource(const QString& errorLine)
{
    reportFailedSource(errorLine, QString());
}

void MessageDelivery::reportFailedSource(const QString& errorLine, const QString& source)
{
    ++d->info()->tally().failedSources;
    d->info()->addErrorLogEntry(errorLine);
    if (MessageRecordSink* s = d->sink()) {
        s->sourceFailed(source, errorLine);
    }
}

void MessageDelivery::reportUnreadable(const QString& shownPath, qint64 position, const QString& reason)
{
    reportFailedSource(i18n("Could not read %1 past byte %2: %3", shownPath, QString::number(position), reason),
                       d->source.isEmpty() ? shownPath : d->source);
}

QString MessageDelivery::storeFault() const
{
    return d->storeFault;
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
