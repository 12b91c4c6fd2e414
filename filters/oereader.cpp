// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// Parses untrusted input: Outlook Express mailbox and folder files from another
// machine, with every count and offset taken as possibly wrong.

#include "oereader_p.h"

#include "binaryreader.h"
#include "ferry_debug.h"
#include "messagefile.h"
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
// The least a message takes in a file: its index entry, a record with one element,
// and one data block.
constexpr qint64 MessageFootprint = NodeEntry + RecordHeader + 4 + BlockHeader;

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
        if (!reader.contains(pos, Oe4RecordHeader)) {
            // The file ends inside a record's header words: nothing of the text is there.
            client.messageFailed(OeDamage::RecordHeaderCut);
            ++report.damagedMessages;
            break;
        }
        QIODevice* out = client.beginMessage();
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
        client.endMessage();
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
        , mCapacity(reader.size() / MessageFootprint)
    {
    }

    OeReadReport run();

private:
    struct Frame {
        qint64 node;
        quint32 next;      // the further node at header offset 8
        quint32 nextCount; // entries below it; 0 leaves it out
        int entries;
        int entry = 0;
        qint64 pendingRecord = -1; // read once the entry's child subtree is done
        bool pendingCounted = false;
        bool furtherDone = false;
        // How many more entries this subtree may hold by the counts that led to it
        // (the header's for the root, the parent entry's, the further-node count),
        // none of them more than an enclosing subtree has left; -1 when there is no
        // count to go by. Entries beyond it are not counted as messages.
        qint64 allowance;
        qint64 counted = 0; // entries of this subtree within the allowance
    };
    enum class Outcome { Delivered, Failed, Stopped };

    bool isInside(qint64 position, qint64 length) const
    {
        return position >= DbxHeaderEnd && mReader.contains(position, length);
    }
    bool shouldStop()
    {
        mStopped = mStopped || mClient.shouldStop();
        return mStopped;
    }
    void walk();
    bool enterNode(qint64 position, qint64 claimed);
    void readRecord(qint64 position, bool counted);
    Outcome readMessage(qint64 position, OeDamage* damage);
    void messageFailed(OeDamage damage, bool counted);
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
    QSet<qint64> mRecordsBeyondCount; // records first reached through entries beyond the counts
    QSet<qint64> mBlocksUsed; // by the messages handed over so far
    bool mStopped = false;
    // In a sound file every block belongs to one message and every string to one
    // record, so what is handed over never adds up to more than the file's size, nor
    // the blocks visited to more than fit in it.
    qint64 mByteBudget;
    qint64 mBlockBudget;
    const qint64 mCapacity; // the most messages the file could hold
};

OeReadReport DbxWalk::run()
{
    mReport.itemCount = mReader.u32At(DbxItemCount);
    mReport.rootPosition = mReader.u32At(DbxRootPosition);
    qCDebug(FERRY_LOG) << "Item count is" << mReport.itemCount << ", Index at" << mReport.rootPosition;
    if (mReader.size() < DbxHeaderEnd) {
        mReport.headerCut = true; // what it holds, and where, is gone with the header
        return mReport;
    }
    mReport.countImplausible = mReport.itemCount > mCapacity;
    if (mReport.itemCount == 0) {
        // An empty folder has no index, or an empty one. A count of 0 over an index
        // that names entries is a damaged header, and the entries are read all the
        // same; one over an index that is not there may have been either.
        const qint64 root = mReport.rootPosition;
        if (root == 0) {
            return mReport;
        }
        if (!isInside(root, NodeHeader)) {
            mReport.indexDamaged = true;
            return mReport;
        }
        if (mReader.u8At(root + 17) == 0 && mReader.u32At(root + 20) == 0) {
            return mReport;
        }
        mReport.countDamaged = true;
    }
    mClient.dbxHeader(mReport.itemCount);

    walk();
    // The header's count says how many messages were lost with the parts of the index
    // that cannot be read, unless it is more than the file can hold and so damaged
    // itself.
    if (!mFolderMode && !mStopped && !mReport.countImplausible) {
        const qint64 named = qint64(mReport.messages) + mReport.damagedMessages;
        mReport.missingMessages = std::max<qint64>(qint64(mReport.itemCount) - named, 0);
    }
    return mReport;
}

void DbxWalk::walk()
{
    // Depth first with an explicit stack, so that no file can exhaust the call stack:
    // for each entry the subtree under its child and then its own record; after the
    // entries, the subtree under the further node.
    const bool headerCounts = !mReport.countImplausible && !mReport.countDamaged;
    if (!enterNode(mReport.rootPosition, headerCounts ? qint64(mReport.itemCount) : -1)) {
        return;
    }
    while (!mStack.empty()) {
        if (shouldStop()) {
            return;
        }
        // `frame` may move once a node is pushed.
        Frame& frame = mStack.back();
        if (frame.pendingRecord >= 0) {
            const qint64 record = frame.pendingRecord;
            frame.pendingRecord = -1;
            qCDebug(FERRY_LOG) << "Data index @" << quint32(record);
            readRecord(record, frame.pendingCounted);
            continue;
        }
        if (frame.entry < frame.entries) {
            const qint64 entry = frame.node + NodeHeader + NodeEntry * frame.entry++;
            const quint32 record = mReader.u32At(entry);
            const quint32 child = mReader.u32At(entry + 4);
            const quint32 childCount = mReader.u32At(entry + 8);
            const bool counted = frame.allowance != 0;
            if (counted) {
                ++frame.counted;
                frame.allowance -= frame.allowance > 0 ? 1 : 0;
            }
            if (childCount != 0) {
                qCDebug(FERRY_LOG) << "Recursing to another table @" << child;
                frame.pendingRecord = record;
                frame.pendingCounted = counted;
                if (!enterNode(child, childCount)) {
                    return;
                }
            } else {
                qCDebug(FERRY_LOG) << "Data index @" << record;
                readRecord(record, counted);
            }
            continue;
        }
        if (!frame.furtherDone) {
            frame.furtherDone = true;
            if (frame.nextCount != 0) {
                qCDebug(FERRY_LOG) << "Recurring to next table @" << frame.next;
                if (!enterNode(frame.next, frame.nextCount)) {
                    return;
                }
            }
            continue;
        }
        const qint64 counted = frame.counted;
        mStack.pop_back();
        if (!mStack.empty()) {
            Frame& parent = mStack.back();
            parent.counted += counted;
            if (parent.allowance > 0) {
                parent.allowance = std::max<qint64>(parent.allowance - counted, 0);
            }
        }
    }
}

// Pushes the node at `position`, which the count that led to it says has `claimed`
// entries below it (-1: no count to go by); false when the run is to stop.
bool DbxWalk::enterNode(qint64 position, qint64 claimed)
{
    if (shouldStop()) {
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
    frame.allowance = claimed;
    if (!mStack.empty() && mStack.back().allowance >= 0) {
        const qint64 left = mStack.back().allowance;
        frame.allowance = claimed < 0 ? left : std::min(claimed, left);
    }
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

// In a mail file every index entry within the counts of the index stands for a
// message: one that cannot be followed is a message lost, and named as such. Beyond
// the counts it is the index itself that went wrong.
void DbxWalk::messageFailed(OeDamage damage, bool counted)
{
    if (!counted) {
        mReport.indexDamaged = true;
        ++mReport.strayEntries;
        return;
    }
    ++mReport.damagedMessages;
    mClient.messageFailed(damage);
}

void DbxWalk::readRecord(qint64 position, bool counted)
{
    if (mRecordsSeen.contains(position)) {
        mReport.indexDamaged = true;
        // A record first reached through an entry beyond the counts was this entry's
        // to begin with: its message is in, and nothing is lost.
        if (!mFolderMode && !(counted && mRecordsBeyondCount.remove(position))) {
            messageFailed(OeDamage::RecordRepeated, counted);
        }
        return;
    }
    mRecordsSeen.insert(position);
    if (!counted) {
        mRecordsBeyondCount.insert(position);
    }
    int elements = 0;
    if (isInside(position, RecordHeader)) {
        elements = mReader.u8At(position + 10);
        ++mReport.records;
    } else {
        // Outside the file it reads as a record without elements.
        mReport.indexDamaged = true;
        if (!mFolderMode) {
            messageFailed(OeDamage::RecordOutside, counted);
            return;
        }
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
    // A record holds one message. Should it name more than one, each is read, but the
    // record stands for one message lost only when none of them could be had.
    int delivered = 0;
    int failed = 0;
    OeDamage firstDamage = OeDamage::NoMessageData;
    for (int i = 0; i < elements; ++i) {
        if (shouldStop()) {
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
        quint32 message = 0;
        if (kind == 0x04) {
            message = mReader.u32At(values + value);
            qCDebug(FERRY_LOG) << "**** Offset of emaildata (0x04)" << message;
            ++mReport.mails04;
        } else if (kind == 0x84) {
            message = value;
            qCDebug(FERRY_LOG) << "**** Offset of emaildata (0x84)" << value << " ****";
            ++mReport.mails84;
        } else {
            continue;
        }
        OeDamage damage;
        switch (readMessage(message, &damage)) {
        case Outcome::Delivered:
            ++delivered;
            break;
        case Outcome::Failed:
            if (failed++ == 0) {
                firstDamage = damage;
            }
            break;
        case Outcome::Stopped:
            return;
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
        return;
    }
    if (delivered == 0) {
        messageFailed(firstDamage, counted);
        --failed;
    }
    for (; failed > 0; --failed) {
        messageFailed(firstDamage, false);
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

DbxWalk::Outcome DbxWalk::readMessage(qint64 position, OeDamage* damage)
{
    if (shouldStop()) {
        return Outcome::Stopped;
    }
    // The chain is checked before anything is copied, so that a damaged one costs no
    // more than its block headers. A block must lie wholly inside the file and outside
    // its header, may appear once in its chain and belongs to no other message; a last
    // block that ends exactly at the end of the file is complete.
    std::vector<qint64> blocks;
    QSet<qint64> seen;
    qint64 total = 0;
    qint64 block = position;
    for (;;) {
        if (!isInside(block, BlockHeader)) {
            *damage = OeDamage::ChainOutside;
        } else if (seen.contains(block)) {
            *damage = OeDamage::ChainLoop;
        } else if (mBlocksUsed.contains(block)) {
            *damage = OeDamage::ChainShared;
        } else if (--mBlockBudget < 0) {
            *damage = OeDamage::TooLarge;
        } else {
            seen.insert(block);
            const quint16 length = mReader.u16At(block + 8);
            const quint32 next = mReader.u32At(block + 12);
            total += length;
            if (!mReader.contains(block + BlockHeader, length)) {
                *damage = OeDamage::BlockCut;
            } else if (total > mByteBudget) {
                *damage = OeDamage::TooLarge;
            } else {
                blocks.push_back(block);
                if (next != 0) {
                    block = next;
                    continue;
                }
                if (total > 0) {
                    break;
                }
                *damage = OeDamage::Empty;
            }
        }
        return Outcome::Failed;
    }

    QIODevice* out = mClient.beginMessage();
    mByteBudget -= total;
    // The blocks are gathered and written in a few large writes, not one for each
    // block of 512 bytes; a very large message no more than a stretch at a time.
    constexpr qsizetype Gather = 1024 * 1024;
    auto* file = qobject_cast<MessageFile*>(out);
    QByteArray pending;
    pending.reserve(qsizetype(std::min<qint64>(total, Gather)));
    bool writable = out != nullptr;
    const auto flush = [&] {
        if (writable && !pending.isEmpty() && out->write(pending) != pending.size()) {
            writable = false;
        }
        pending.clear();
    };
    // A message's blocks mostly follow each other in the file: the stretch they lie in
    // is read in one go and cut up in memory, unless it is far larger than they are.
    qint64 low = std::numeric_limits<qint64>::max();
    qint64 high = 0;
    for (const qint64 b : blocks) {
        low = std::min(low, b);
        high = std::max(high, b + BlockHeader + mReader.u16At(b + 8));
    }
    QByteArray stretch;
    if (high - low <= 2 * total + 64 * 1024) {
        stretch = mReader.bytesAt(low, high - low);
    }
    for (const qint64 b : blocks) {
        const qint64 length = mReader.u16At(b + 8);
        const bool inStretch = stretch.size() == high - low;
        const QByteArray piece = inStretch ? QByteArray::fromRawData(stretch.constData() + (b + BlockHeader - low), length)
                                           : mReader.bytesAt(b + BlockHeader, length);
        if (file) {
            file->noteSourceSpan(b + BlockHeader, piece.size());
        }
        pending += piece;
        if (pending.size() >= Gather) {
            flush();
        }
        mBlocksUsed.insert(b);
    }
    flush();
    ++mReport.messages;
    mClient.endMessage();
    return Outcome::Delivered;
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
