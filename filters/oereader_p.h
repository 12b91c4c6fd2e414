// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Parses untrusted input: Outlook Express mailbox and folder files from another
// machine, with every count and offset taken as possibly wrong.


#include <QDateTime>
#include <QList>
#include <QString>

class QIODevice;

namespace Ferry {

class BinaryReader;
class MessageStatus;

// One folder of the Outlook Express 5/6 folder file. A field whose element the
// record lacks stays empty.
struct OeFolderEntry {
    QString name;     // display name
    QString fileName; // the folder's .dbx mail file
    QString id;       // decimal
    QString parentId; // decimal; empty for the root of the tree
};

enum class OeFileKind {
    NotMailbox,      // not a file of Outlook Express at all
    OtherOeDatabase, // one of Outlook Express's own files that holds no mail (Offline.dbx, Pop3uidl.dbx)
    Oe4Mailbox,      // Outlook Express 4 ".mbx"
    DbxMail,         // Outlook Express 5/6 mail file, one per folder
    DbxFolders,      // Outlook Express 5/6 folder file
};

// Recognises a file by its first 16 bytes; the name plays no part.
OeFileKind oeFileKind(BinaryReader& reader);

// What the index record of a .dbx message says of it, besides where its text lies.
struct OeRecordState {
    bool hasFlags = false;
    quint32 flags = 0;  // element 0x01: the message's flags
    QDateTime received; // element 0x12: when it was received; invalid when absent or zero
};

// The state the flags of an index record give (a small table): 0x80 read,
// 0x80000 replied, 0x100000 forwarded.
MessageStatus oeStatusFromFlags(quint32 flags);

// Why a message the file names cannot be had.
enum class OeDamage {
    RecordOutside,  // its index entry names a position outside the file or in its header
    RecordRepeated, // its index entry names a record that another entry named already
    NoMessageData,  // its record names no data block
    ChainOutside,   // a block of its chain lies outside the file or in its header
    ChainLoop,      // its chain leads back to one of its own blocks
    ChainShared,    // its chain runs into a block of a message read before
    BlockCut,       // the data of one of its blocks runs past the end of the file
    Empty,          // it holds no bytes at all
    TooLarge,       // with it the messages would hold more bytes than the file
    RecordHeaderCut, // Outlook Express 4: the file ends inside its record's header words
};

// What the readers need from whoever drives them: the filter, a test or a fuzzer.
// Every message the file names reaches the client exactly once: through
// beginMessage() and endMessage() when its bytes can be had, else through
// messageFailed().
class OeReaderClient
{
public:
    virtual ~OeReaderClient();
    // Polled before every index node, index entry, record element and message.
    virtual bool shouldStop();
    // The item count of a .dbx file, before its index is walked.
    virtual void dbxHeader(quint32 itemCount);
    // A message begins. Its bytes go to the device returned, which stays valid until
    // endMessage(); null reads the message and drops the bytes.
    virtual QIODevice* beginMessage() = 0;
    // The message begun is complete.
    virtual void endMessage() = 0;
    // A message the file names is damaged beyond use; nothing of it was handed over.
    virtual void messageFailed(OeDamage damage) = 0;
    // A folder record of the folder file, in file order.
    virtual void folderEntry(const OeFolderEntry& entry);
    // The index record of a .dbx mail file whose message is about to begin: its state
    // and dates. Not called for an Outlook Express 4 mailbox, whose records hold none.
    virtual void messageRecord(const OeRecordState& state);
};

// What one file gave.
struct OeReadReport {
    quint32 itemCount = 0;     // from a .dbx header; the message count of a ".mbx"
    quint32 rootPosition = 0;  // .dbx only
    qint64 records = 0;        // index records read
    int mails04 = 0;           // messages reached through element 0x04 ...
    int mails84 = 0;           // ... and 0x84, handed over or not
    int messages = 0;          // complete messages
    int damagedMessages = 0;   // messages given to messageFailed()
    // Mail mode: messages the index does not lead to (a node that cannot be read,
    // entries cut short), by the header's count when that is within what the file can
    // hold. They are in no other count.
    qint64 missingMessages = 0;
    // Mail mode: parts of the index that lead nowhere but lie beyond what it counts
    // (entries past the counts of the nodes above them, a record's second message
    // element); they are not counted as messages.
    qint64 strayEntries = 0;
    // The index leads back into itself, into the file header or past the end of the
    // file; such parts are skipped.
    bool indexDamaged = false;
    // The header counts no items, yet the index names some; they were read.
    bool countDamaged = false;
    // The header counts more items than the file can hold.
    bool countImplausible = false;
    // The file ends before the fields of its header.
    bool headerCut = false;
};

// Reads an Outlook Express 4 mailbox file (recognised by oeFileKind), one message per
// record, each record running up to the next separator word or the end of the file.
OeReadReport readOe4Mailbox(BinaryReader& reader, OeReaderClient& client);

// Reads an Outlook Express 5/6 .dbx file: in mail mode every message it indexes, in
// folder mode every folder record. `debugName` names the file in debug lines.
//
// Work and output are bounded by the file's size whatever its offsets say: an index
// node or record is read once per file, a data block belongs to one message only,
// and the bytes handed over from one file never add up to more than the file holds.
// In mail mode every index entry within the counts of the index stands for a message,
// handed over or failed; what the header counts beyond those is reported as missing.
OeReadReport readDbxFile(BinaryReader& reader, OeReaderClient& client, bool folderMode,
                                      const QString& debugName);

// The folder path of a .dbx mail file from the folder table: the names from the file's
// own folder up to, not including, the root, each followed by "/". Empty when the
// file is not in the table. The file name compares without regard to case, ids exactly.
//
// `traced` is set false when the way up breaks off (a parent missing from the table,
// or parent ids that form a loop); the path is then what was built up to there.
// Each name passes through oeSafeFolderName.
// A folder name as one part of a folder path: "/" becomes "_", and so do the dots of a
// name made of dots only.
QString oeSafeFolderName(QString name);

QString oeFolderPathForFile(const QList<OeFolderEntry>& table, const QString& fileName,
                                         bool* traced = nullptr);

} // namespace Ferry
