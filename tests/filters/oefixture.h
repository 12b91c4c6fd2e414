// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// Builds Outlook Express files for the tests and the fuzz seeds: Outlook Express 4
// ".mbx" mailbox files and Outlook Express 5/6 ".dbx" mail and folder files, laid out
// as Outlook Express writes them (a header, index nodes of entries with children and
// further nodes, records of elements, messages in chains of data blocks), with the
// means to break each of those on purpose.

#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <QtGlobal>

namespace OeFixture {

inline void put32(QByteArray& data, qint64 at, quint32 value)
{
    if (data.size() < at + 4) {
        data.resize(at + 4, '\0');
    }
    qToLittleEndian<quint32>(value, data.data() + at);
}

inline void put16(QByteArray& data, qint64 at, quint16 value)
{
    if (data.size() < at + 2) {
        data.resize(at + 2, '\0');
    }
    qToLittleEndian<quint16>(value, data.data() + at);
}

inline QByteArray word(quint32 value)
{
    QByteArray out;
    put32(out, 0, value);
    return out;
}

constexpr quint32 Oe4Separator = 0x7F007F00;

// An Outlook Express 4 mailbox: the 84-byte header with `count` (by default the number
// of messages), then each text behind a separator and three header words. Texts are
// written as they are; one whose length is no multiple of 4 leaves the next record
// unaligned unless the caller pads it.
inline QByteArray mbx(const QList<QByteArray>& texts, qint64 count = -1)
{
    QByteArray out = word(0x36464D4A) + word(0x00010003) + word(count < 0 ? quint32(texts.size()) : quint32(count))
        + word(0) + word(0) + QByteArray(64, '\0');
    quint32 number = 0;
    for (const QByteArray& text : texts) {
        out += word(Oe4Separator) + word(++number) + word(quint32(text.size())) + word(0) + text;
    }
    return out;
}

// Pads `text` with `fill` to a multiple of 4 bytes, as Outlook Express 4 does.
inline QByteArray padded(QByteArray text, char fill = '\0')
{
    while (text.size() % 4) {
        text += fill;
    }
    return text;
}

// An Outlook Express 5/6 .dbx file under construction. Objects are appended at
// 4-byte aligned positions; every position returned can be handed to the next object.
class Dbx
{
public:
    enum Kind { Mail, Folders };
    static constexpr int FullHeader = 0x24BC;
    static constexpr int BlockData = 0x200;

    struct Entry {
        quint32 record = 0;
        quint32 child = 0;
        quint32 childCount = 0;
    };

    // `headerSize` smaller than Outlook Express's own keeps fuzz seeds small; the
    // readers need no more than the header fields.
    explicit Dbx(Kind kind, int headerSize = FullHeader)
        : mData(headerSize, '\0')
    {
        put32(mData, 0, 0xFE12ADCF);
        put32(mData, 4, kind == Mail ? 0x6F74FDC5 : 0x6F74FDC6);
        put32(mData, 8, 0x11D1E366);
        put32(mData, 12, 0xC0004E9A);
    }

    quint32 end() const { return quint32(mData.size()); }

    // The header fields: item count and root node.
    void setHeader(quint32 itemCount, quint32 root)
    {
        put32(mData, 0xC4, itemCount);
        put32(mData, 0xE4, root);
    }

    // A message in data blocks of `blockSizes` bytes each (the last block takes the
    // rest); by default blocks of 512. Blocks follow each other in the file unless
    // `order` gives their order in the file (indexes into the chain).
    quint32 addMessage(const QByteArray& message, QList<int> blockSizes = {}, QList<int> order = {})
    {
        QList<QByteArray> pieces;
        qint64 at = 0;
        int i = 0;
        while (at < message.size() || pieces.isEmpty()) {
            const int size = i < blockSizes.size() ? blockSizes.at(i) : BlockData;
            const bool last = !blockSizes.isEmpty() && i == blockSizes.size() - 1;
            pieces << message.mid(at, last ? -1 : size);
            at += pieces.last().size();
            ++i;
        }
        if (order.isEmpty()) {
            for (int k = 0; k < pieces.size(); ++k) {
                order << k;
            }
        }
        QList<quint32> positions(pieces.size());
        quint32 pos = end();
        for (int k : order) {
            positions[k] = pos;
            pos += 16 + std::max<int>(BlockData, int(pieces.at(k).size() + 3) / 4 * 4);
        }
        for (int k : order) {
            const quint32 self = positions.at(k);
            mData.resize(self, '\0');
            put32(mData, self, self);
            put32(mData, self + 4, quint32(std::max<int>(BlockData, int(pieces.at(k).size()))));
            put16(mData, self + 8, quint16(pieces.at(k).size()));
            put16(mData, self + 10, 0);
            put32(mData, self + 12, k + 1 < pieces.size() ? positions.at(k + 1) : 0);
            mData += pieces.at(k);
            mData.resize(self + 16 + std::max<int>(BlockData, int(pieces.at(k).size() + 3) / 4 * 4), '\0');
        }
        return positions.first();
    }

    // A data block written by hand: `length` bytes of `fill` and the next position.
    quint32 addBlock(const QByteArray& data, quint32 next)
    {
        const quint32 self = end();
        put32(mData, self, self);
        put32(mData, self + 4, quint32(data.size()));
        put16(mData, self + 8, quint16(data.size()));
        put16(mData, self + 10, 0);
        put32(mData, self + 12, next);
        mData += data;
        align();
        return self;
    }

    // An element: `direct` ones carry the value itself (id with bit 7 set), the others
    // an offset into the record's value area where `datum` is stored.
    struct Element {
        quint8 id = 0;
        quint32 value = 0;     // for direct elements
        QByteArray datum;      // for the others
    };

    quint32 addRecord(const QList<Element>& elements)
    {
        const quint32 self = end();
        QByteArray values;
        QByteArray table;
        for (const Element& e : elements) {
            quint32 value = e.value;
            if (!(e.id & 0x80)) {
                value = quint32(values.size());
                values += e.datum;
            }
            table += char(e.id);
            table += char(value & 0xFF);
            table += char((value >> 8) & 0xFF);
            table += char((value >> 16) & 0xFF);
        }
        const quint32 bodySize = quint32(table.size() + values.size());
        put32(mData, self, self);
        put32(mData, self + 4, bodySize);
        put16(mData, self + 8, quint16(bodySize));
        mData += char(elements.size());
        mData += char(1);
        mData += table + values;
        align();
        return self;
    }

    // A mail record whose first data block is named by element 0x84 (in the element)
    // or 0x04 (in the value area), with a few of the other elements of a real record
    // but no state (no flags, no received time: see addStatedMailRecord).
    quint32 addMailRecord(quint32 firstBlock, bool direct, quint32 index = 1)
    {
        return addRecord(mailElements(firstBlock, direct, index));
    }

    // The same with the state Outlook Express keeps in a record: the flags (element
    // 0x01, in the element as 0x81 when they fit 24 bits, else in the value area) and,
    // unless 0, the received time as a FILETIME (element 0x12, after the message's
    // own elements, as Outlook Express orders them).
    quint32 addStatedMailRecord(quint32 firstBlock, bool direct, quint32 index, quint32 flags, quint64 received)
    {
        QList<Element> elements = mailElements(firstBlock, direct, index);
        if (flags <= 0xFFFFFF) {
            elements.insert(2, Element{0x81, flags, {}});
        } else {
            elements.insert(2, Element{0x01, 0, word(flags)});
        }
        if (received != 0) {
            elements << Element{0x12, 0, word(quint32(received)) + word(quint32(received >> 32))};
        }
        return addRecord(elements);
    }

    // A FILETIME (100-nanosecond steps since 1601) for seconds since 1970.
    static quint64 fileTime(qint64 unixSeconds) { return quint64(unixSeconds + 11644473600LL) * 10000000ULL; }

    QList<Element> mailElements(quint32 firstBlock, bool direct, quint32 index)
    {
        if (direct && firstBlock > 0xFFFFFF) {
            qFatal("element 0x84 holds 24 bits; position %u needs element 0x04", firstBlock);
        }
        QList<Element> elements;
        // The index and the body's line count, which say nothing of the state.
        elements << Element{0x80, index, {}} << Element{0x83, 0x81, {}};
        elements << Element{0x08, 0, QByteArrayLiteral("Subject\0")};
        if (direct) {
            elements << Element{0x84, firstBlock, {}};
        } else {
            elements << Element{0x04, 0, word(firstBlock)};
        }
        return elements;
    }

    // A folder record; `name` and `fileName` are stored as bytes, NUL-terminated.
    quint32 addFolderRecord(quint32 id, quint32 parentId, const QByteArray& name, const QByteArray& fileName)
    {
        QList<Element> elements;
        elements << Element{0x80, id, {}} << Element{0x81, parentId, {}};
        elements << Element{0x02, 0, name + '\0'};
        if (!fileName.isEmpty()) {
            elements << Element{0x03, 0, fileName + '\0'};
        }
        return addRecord(elements);
    }

    // An index node; `next` is the further node, visited after the entries when
    // `nextCount` is not 0.
    quint32 addNode(const QList<Entry>& entries, quint32 next = 0, quint32 nextCount = 0, quint32 parent = 0)
    {
        const quint32 self = end();
        put32(mData, self, self);
        put32(mData, self + 4, 0);
        put32(mData, self + 8, next);
        put32(mData, self + 12, parent);
        mData += char(0);
        mData += char(entries.size());
        mData += QByteArray(2, '\0');
        mData += word(nextCount);
        for (const Entry& e : entries) {
            mData += word(e.record) + word(e.child) + word(e.childCount);
        }
        align();
        return self;
    }

    // One flat node over `records`, made the root, with the item count set to match.
    quint32 addRootOver(const QList<quint32>& records)
    {
        QList<Entry> entries;
        for (quint32 r : records) {
            entries << Entry{r, 0, 0};
        }
        const quint32 root = addNode(entries);
        setHeader(quint32(records.size()), root);
        return root;
    }

    QByteArray& data() { return mData; }
    const QByteArray& bytes() const { return mData; }

private:
    void align()
    {
        while (mData.size() % 4) {
            mData += '\0';
        }
    }

    QByteArray mData;
};

// A mail file holding `messages`, alternating between 0x84 and 0x04 records, all under
// one root node.
inline QByteArray dbxMail(const QList<QByteArray>& messages, int headerSize = Dbx::FullHeader)
{
    Dbx dbx(Dbx::Mail, headerSize);
    QList<quint32> records;
    for (int i = 0; i < messages.size(); ++i) {
        const quint32 block = dbx.addMessage(messages.at(i));
        records << dbx.addMailRecord(block, i % 2 == 0, quint32(i + 1));
    }
    dbx.addRootOver(records);
    return dbx.bytes();
}

// A mail file laid out as a folder Outlook Express has used for a while, with the
// full header: messages of one to three data blocks (some stored out of chain order),
// each followed by its record, and a two-level index: root entries that each have a
// child node of up to four entries, and a further node after them. The item count
// matches the messages.
inline QByteArray dbxMailTree(const QList<QByteArray>& messages)
{
    Dbx dbx(Dbx::Mail);
    QList<quint32> records;
    for (int i = 0; i < messages.size(); ++i) {
        const QByteArray& m = messages.at(i);
        const QList<int> order = m.size() > 2 * Dbx::BlockData && m.size() <= 3 * Dbx::BlockData && i % 3 == 0 ? QList<int>{1, 0, 2} : QList<int>{};
        const quint32 block = dbx.addMessage(m, {}, order);
        records << dbx.addMailRecord(block, i % 2 == 0, quint32(i + 1));
    }
    // Five records per root entry (four in its child node, one of its own); what is
    // left over goes to the further node.
    QList<Dbx::Entry> rootEntries;
    qsizetype at = 0;
    while (records.size() - at >= 5 + 1) {
        const quint32 child = dbx.addNode({{records.at(at), 0, 0}, {records.at(at + 1), 0, 0},
                                           {records.at(at + 2), 0, 0}, {records.at(at + 3), 0, 0}});
        rootEntries << Dbx::Entry{records.at(at + 4), child, 4};
        at += 5;
    }
    QList<Dbx::Entry> rest;
    for (; at < records.size(); ++at) {
        rest << Dbx::Entry{records.at(at), 0, 0};
    }
    const quint32 further = dbx.addNode(rest);
    dbx.setHeader(quint32(records.size()), dbx.addNode(rootEntries, further, quint32(rest.size())));
    return dbx.bytes();
}

struct Folder {
    quint32 id;
    quint32 parentId;
    QByteArray name;
    QByteArray fileName;
};

// A folder file with one record per folder, in the order given. The root of the tree
// is the folder whose parent is written as no parent (`NoParent`).
constexpr quint32 NoParent = 0xFFFFFFFF;
inline QByteArray foldersDbx(const QList<Folder>& folders, int headerSize = Dbx::FullHeader)
{
    Dbx dbx(Dbx::Folders, headerSize);
    QList<quint32> records;
    for (const Folder& f : folders) {
        if (f.parentId == NoParent) {
            QList<Dbx::Element> elements;
            elements << Dbx::Element{0x80, f.id, {}} << Dbx::Element{0x02, 0, f.name + '\0'};
            records << dbx.addRecord(elements);
        } else {
            records << dbx.addFolderRecord(f.id, f.parentId, f.name, f.fileName);
        }
    }
    dbx.addRootOver(records);
    return dbx.bytes();
}

} // namespace OeFixture
