// Parses untrusted input: Outlook Express mailbox and folder files from another
// machine, with every count and offset taken as possibly wrong.

#include "oereader_p.h"

#include "binaryreader.h"
#include "ferry_debug.h"
#include "messagestatus.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace Ferry {

namespace {

constexpr quint32 Oe4Magic = 0x36464D4A; // "JMF6"
constexpr quint32 Oe4Version = 0x00010003;
constexpr quint32 Oe4Separator = 0x7F007F00;
constexpr qint64 Oe4FirstRecord = 84;
constexpr qint64 Oe4RecordHeader = 12;

constexpr quint32 DbxMagic0 = 0xFE12ADCF;
constexpr quint32 DbxMailMagic1 = 0x6F74FDC5;
constexpr quint32 DbxFoldersMagic1 = 0x6F74FDC6;
constexpr quint32 DbxMagic2 = 0x11D1E366;
constexpr quint32 DbxMagic3 = 0xC0004E9A;
constexpr qint64 DbxItemCount = 0xC4;
constexpr qint64 DbxRootPosition = 0xE4;
// No node, record or block can lie in the part of the file that holds the header
// fields; a position in there is damage, not data.
constexpr qint64 DbxHeaderEnd = DbxRootPosition + 4;

constexpr qint64 NodeHeader = 24;
constexpr qint64 NodeEntry = 12;
constexpr qint64 RecordHeader = 12;
constexpr qint64 BlockHeader = 16;

// The index record's elements that say how the message stands.
constexpr quint8 FlagsElement = 0x01;
constexpr quint8 ReceivedElement = 0x12;
// A FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
constexpr qint64 FileTimeStepsPerSecond = 10000000;
constexpr qint64 FileTimeToUnixSeconds = 11644473600;

struct OeFlagRow {
    quint32 bit;
    void (MessageStatus::*set)(bool);
};
const OeFlagRow OeFlagTable[] = {
    {0x00000080, &MessageStatus::setRead},
    {0x00080000, &MessageStatus::setReplied},
    {0x00100000, &MessageStatus::setForwarded},
};

} // namespace

OeReaderClient::~OeReaderClient() = default;
bool OeReaderClient::shouldStop() { return false; }
void OeReaderClient::dbxHeader(quint32) {}
void OeReaderClient::folderEntry(const OeFolderEntry&) {}
void OeReaderClient::messageRecord(const OeRecordState&) {}

MessageStatus oeStatusFromFlags(quint32 flags)
{
    MessageStatus status;
    for (const OeFlagRow& row : OeFlagTable) {
        if (flags & row.bit) {
            (status.*row.set)(true);
        }
    }
    return status;
}

OeFileKind oeFileKind(BinaryReader& reader)
{
    const quint32 word0 = reader.u32At(0);
    const quint32 word1 = reader.u32At(4);
    if (word0 == Oe4Magic) {
        return word1 == Oe4Version ? OeFileKind::Oe4Mailbox : OeFileKind::OtherOeDatabase;
    }
    if (word0 != DbxMagic0) {
        return OeFileKind::NotMailbox;
    }
    if (reader.u32At(8) == DbxMagic2 && reader.u32At(12) == DbxMagic3) {
        if (word1 == DbxMailMagic1) {
            return OeFileKind::DbxMail;
        }
        if (word1 == DbxFoldersMagic1) {
            return OeFileKind::DbxFolders;
        }
    }
    return OeFileKind::OtherOeDatabase;
}

OeReadReport readOe4Mailbox(BinaryReader& reader, OeReaderClient& client)
{
    OeReadReport report;
    report.itemCount = reader.u32At(8);
    qCDebug(FERRY_LOG) << "This mailbox has" << report.itemCount << " messages";
    if (report.itemCount == 0) {
        return report;
    }

    // The separator in front of the first record is not examined. Records are made of
    // 4-byte words counted from there, so a separator is looked for at word boundaries.
    qint64 pos = Oe4FirstRecord + 4;
    const qint64 size = reader.size();
    constexpr qint64 CopyRun = 64 * 1024;
    while (pos < size) {
        QIODevice* out = client.beginMessage();
        if (!reader.contains(pos, Oe4RecordHeader)) {
            // The file ends inside a record's header words: nothing of the text is there.
            client.endMessage(false);
            ++report.damagedMessages;
            break;
        }
        pos += Oe4RecordHeader;
        qint64 runStart = pos;
        bool separator = false;
        while (pos + 4 <= size) {
            if (reader.u32At(pos) == Oe4Separator) {
                separator = true;
                break;
            }
            pos += 4;
            if (pos - runStart >= CopyRun) {
                reader.copyTo(runStart, pos - runStart, out);
                runStart = pos;
            }
        }
        if (!separator) {
            pos = size; // a last word cut short still belongs to the message, as it stands
        }
        reader.copyTo(runStart, pos - runStart, out);
        if (separator) {
            pos += 4;
        }
        client.endMessage(true);
        ++report.messages;
        if (client.shouldStop()) {
            break;
        }
    }
    return report;
}

namespace {

class DbxWalk
{
public:
    DbxWalk(BinaryReader& reader, OeReaderClient& client, bool folderMode, const QString& debugName)
        : mReader(reader)
        , mClient(client)
        , mFolderMode(folderMode)
        , mDebugName(debugName)
        , mByteBudget(reader.size())
        , mBlockBudget(reader.size() / BlockHeader)
    {
    }

    OeReadReport run();

private:
    struct Frame {
        qint64 node;
        quint32 next;       // the further node at header offset 8
        quint32 nextCount;  // entries below it; 0 leaves it out
        int entries;
        int entry = 0;
        qint64 pendingRecord = -1; // read once the entry's child subtree is done
    };

    bool isInside(qint64 position, qint64 length) const
    {
        return position >= DbxHeaderEnd && mReader.contains(position, length);
    }
    bool enterNode(qint64 position);
    void readRecord(qint64 position);
    void readMessage(qint64 position);
    QString readString(qint64 position);
    OeRecordState recordState(qint64 position, int elements, qint64 values) const;

    BinaryReader& mReader;
    OeReaderClient& mClient;
    const bool mFolderMode;
    const QString mDebugName;
    OeReadReport mReport;
    std::vector<Frame> mStack;
    QSet<qint64> mNodesSeen;
    QSet<qint64> mRecordsSeen;
    // In a sound file every block belongs to one message and every string to one
    // record, so what is handed over never adds up to more than the file's size, nor
    // the blocks visited to more than fit in it.
    qint64 mByteBudget;
    qint64 mBlockBudget;
};

OeReadReport DbxWalk::run()
{
    mReport.itemCount = mReader.u32At(DbxItemCount);
    mReport.rootPosition = mReader.u32At(DbxRootPosition);
    qCDebug(FERRY_LOG) << "Item count is" << mReport.itemCount << ", Index at" << mReport.rootPosition;
    if (mReport.itemCount == 0) {
        return mReport;
    }
    mClient.dbxHeader(mReport.itemCount);

    // Depth first with an explicit stack, so that no file can exhaust the call stack:
    // for each entry the subtree under its child and then its own record; after the
    // entries, the subtree under the further node.
    if (!enterNode(mReport.rootPosition)) {
        return mReport;
    }
    while (!mStack.empty()) {
        if (mClient.shouldStop()) {
            return mReport;
        }
        Frame& frame = mStack.back();
        if (frame.pendingRecord >= 0) {
            const qint64 record = frame.pendingRecord;
            frame.pendingRecord = -1;
            qCDebug(FERRY_LOG) << "Data index @" << quint32(record);
            readRecord(record);
            continue;
        }
        if (frame.entry < frame.entries) {
            const qint64 entry = frame.node + NodeHeader + NodeEntry * frame.entry++;
            const quint32 record = mReader.u32At(entry);
            const quint32 child = mReader.u32At(entry + 4);
            const quint32 childCount = mReader.u32At(entry + 8);
            if (childCount != 0) {
                qCDebug(FERRY_LOG) << "Recursing to another table @" << child;
                frame.pendingRecord = record; // `frame` may move once a child is pushed
                if (!enterNode(child)) {
                    return mReport;
                }
            } else {
                qCDebug(FERRY_LOG) << "Data index @" << record;
                readRecord(record);
            }
            continue;
        }
        const quint32 next = frame.next;
        const quint32 nextCount = frame.nextCount;
        mStack.pop_back();
        if (nextCount != 0) {
            qCDebug(FERRY_LOG) << "Recurring to next table @" << next;
            if (!enterNode(next)) {
                return mReport;
            }
        }
    }
    return mReport;
}

// Pushes the node at `position`; false when the run is to stop.
bool DbxWalk::enterNode(qint64 position)
{
    if (mClient.shouldStop()) {
        return false;
    }
    qCDebug(FERRY_LOG).noquote() << "Reading index of file" << mDebugName;
    if (!isInside(position, NodeHeader) || mNodesSeen.contains(position)) {
        // Past the end it reads as a node without entries; a node already on the walk
        // would make it run for ever.
        mReport.indexDamaged = true;
        qCDebug(FERRY_LOG) << "This index has" << 0u << "data pointers";
        return true;
    }
    mNodesSeen.insert(position);
    Frame frame;
    frame.node = position;
    frame.next = mReader.u32At(position + 8);
    frame.entries = mReader.u8At(position + 17);
    frame.nextCount = mReader.u32At(position + 20);
    qCDebug(FERRY_LOG) << "This index has" << uint(frame.entries) << "data pointers";
    if (!mReader.contains(position + NodeHeader, NodeEntry * frame.entries)) {
        mReport.indexDamaged = true; // the entries that are missing read as zeros
    }
    mStack.push_back(frame);
    return true;
}

QString DbxWalk::readString(qint64 position)
{
    const QByteArray bytes = mReader.cStringAt(position, std::max<qint64>(mByteBudget, 0));
    if (bytes.size() >= mByteBudget) {
        mReport.indexDamaged = true; // strings overlap, or one runs to the end of the file
    }
    mByteBudget -= bytes.size() + 1;
    return QString::fromLatin1(bytes);
}

void DbxWalk::readRecord(qint64 position)
{
    if (mRecordsSeen.contains(position)) {
        mReport.indexDamaged = true;
        return;
    }
    mRecordsSeen.insert(position);
    int elements = 0;
    if (isInside(position, RecordHeader)) {
        elements = mReader.u8At(position + 10);
        ++mReport.records;
    } else {
        // Outside the file it reads as a record without elements.
        mReport.indexDamaged = true;
    }
    qCDebug(FERRY_LOG) << "Data block has" << uint(elements) << "elements";

    const qint64 values = position + RecordHeader + 4 * elements;
    if (!mFolderMode) {
        mClient.messageRecord(recordState(position, elements, values));
    }
    QString id;
    QString parentId;
    qint64 nameAt = -1;
    qint64 fileNameAt = -1;
    for (int i = 0; i < elements; ++i) {
        if (mClient.shouldStop()) {
            return;
        }
        const qint64 element = position + RecordHeader + 4 * i;
        const quint8 kind = mReader.u8At(element);
        const quint32 value = mReader.u24At(element + 1);
        if (mFolderMode) {
            // A repeated element overwrites the earlier one; strings are read once at the end.
            switch (kind) {
            case 0x80: id = QString::number(value); break;
            case 0x81: parentId = QString::number(value); break;
            case 0x02: nameAt = values + value; break;
            case 0x03: fileNameAt = values + value; break;
            default: break;
            }
            continue;
        }
        if (kind == 0x04) {
            const quint32 message = mReader.u32At(values + value);
            qCDebug(FERRY_LOG) << "**** Offset of emaildata (0x04)" << message;
            readMessage(message);
            ++mReport.mails04;
        } else if (kind == 0x84) {
            qCDebug(FERRY_LOG) << "**** Offset of emaildata (0x84)" << value << " ****";
            readMessage(value);
            ++mReport.mails84;
        }
    }
    if (mFolderMode) {
        OeFolderEntry entry;
        entry.id = id;
        entry.parentId = parentId;
        if (nameAt >= 0) {
            entry.name = readString(nameAt);
        }
        if (fileNameAt >= 0) {
            entry.fileName = readString(fileNameAt);
        }
        mClient.folderEntry(entry);
    }
}

// The elements may come in any order, the message's own before its state: they are
// looked through once before the message is read.
OeRecordState DbxWalk::recordState(qint64 position, int elements, qint64 values) const
{
    OeRecordState state;
    for (int i = 0; i < elements; ++i) {
        const qint64 element = position + RecordHeader + 4 * i;
        const quint8 id = mReader.u8At(element);
        const quint32 value = mReader.u24At(element + 1);
        const bool direct = id & 0x80;
        if ((id & 0x7F) == FlagsElement) {
            state.hasFlags = true;
            state.flags = direct ? value : mReader.u32At(values + value);
        } else if (id == ReceivedElement) {
            const quint64 steps = quint64(mReader.u32At(values + value)) | quint64(mReader.u32At(values + value + 4)) << 32;
            if (steps != 0 && steps < quint64(std::numeric_limits<qint64>::max())) {
                state.received = QDateTime::fromSecsSinceEpoch(
                    qint64(steps) / FileTimeStepsPerSecond - FileTimeToUnixSeconds, Qt::UTC);
            }
        }
    }
    return state;
}

void DbxWalk::readMessage(qint64 position)
{
    if (mClient.shouldStop()) {
        return;
    }
    // The chain is checked before anything is copied, so that a damaged one costs no
    // more than its block headers. A block must lie wholly inside the file and outside
    // its header, and may appear once in its chain; a last block that ends exactly at
    // the end of the file is complete.
    std::vector<qint64> blocks;
    QSet<qint64> seen;
    qint64 total = 0;
    bool complete = false;
    qint64 block = position;
    for (;;) {
        if (!isInside(block, BlockHeader) || seen.contains(block) || --mBlockBudget < 0) {
            break;
        }
        seen.insert(block);
        const quint16 length = mReader.u16At(block + 8);
        const quint32 next = mReader.u32At(block + 12);
        total += length;
        if (!mReader.contains(block + BlockHeader, length) || total > mByteBudget) {
            break;
        }
        blocks.push_back(block);
        if (next == 0) {
            complete = true;
            break;
        }
        block = next;
    }

    QIODevice* out = mClient.beginMessage();
    if (complete) {
        mByteBudget -= total;
        for (const qint64 b : blocks) {
            mReader.copyTo(b + BlockHeader, mReader.u16At(b + 8), out);
        }
        ++mReport.messages;
    } else {
        ++mReport.damagedMessages;
    }
    mClient.endMessage(complete);
}

} // namespace

QString oeSafeFolderName(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (!name.isEmpty() && name.count(QLatin1Char('.')) == name.size()) {
        name.fill(QLatin1Char('_'));
    }
    return name;
}

OeReadReport readDbxFile(BinaryReader& reader, OeReaderClient& client, bool folderMode, const QString& debugName)
{
    return DbxWalk(reader, client, folderMode, debugName).run();
}

QString oeFolderPathForFile(const QList<OeFolderEntry>& table, const QString& fileName, bool* traced)
{
    if (traced) {
        *traced = true;
    }
    const QString key = fileName.toLower();
    int at = -1;
    for (int i = 0; i < table.size(); ++i) {
        if (table.at(i).fileName.toLower() == key) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        return QString();
    }

    // Going up, the first entry after the current one with the wanted id is taken,
    // and failing that the first in the table: the order in which repeated passes over
    // the table in table order meet them.
    QHash<QString, QList<int>> byId;
    for (int i = 0; i < table.size(); ++i) {
        byId[table.at(i).id].append(i);
    }
    QString path = oeSafeFolderName(table.at(at).name) + QLatin1Char('/');
    QString wanted = table.at(at).parentId;
    QSet<QString> seen;
    if (!table.at(at).id.isEmpty()) {
        seen.insert(table.at(at).id);
    }
    for (;;) {
        const auto found = byId.constFind(wanted);
        if (found == byId.constEnd()) {
            break; // a parent missing from the table
        }
        const QList<int>& candidates = found.value();
        const auto after = std::upper_bound(candidates.cbegin(), candidates.cend(), at);
        at = after != candidates.cend() ? *after : candidates.first();
        const OeFolderEntry& entry = table.at(at);
        if (entry.parentId.isEmpty()) {
            return path; // the root, whose own name is not part of the path
        }
        if (seen.contains(wanted)) {
            break; // parent ids that form a loop
        }
        seen.insert(wanted);
        path.prepend(oeSafeFolderName(entry.name) + QLatin1Char('/'));
        wanted = entry.parentId;
    }
    if (traced) {
        *traced = false;
    }
    return path;
}

} // namespace Ferry
