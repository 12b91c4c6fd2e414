// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Parses untrusted input: the mark files and folder lists that an MH-style mail
// program leaves in its folders, possibly damaged or from another machine.


#include <QHash>
#include <QString>

#include <functional>

class QIODevice;

namespace Ferry {

class BinaryReader;
class MessageStatus;

// What a mark file gave. A mark file is a version word followed by records of two
// words each, the message number and its flags.
struct MarkFileReport {
    enum class Kind {
        Read,       // records read (perhaps none)
        TooShort,   // not even the version word
        Unknown,    // a version word this reader does not know, in either byte order
    };
    Kind kind = Kind::Read;
    bool byteSwapped = false; // written on a machine of the other byte order
    bool truncated = false;   // the last record is cut off and was left out
    bool stopped = false;
    qint64 records = 0;
};

// Reads the records of a mark file into `flags`, message number to flags; a number
// listed twice keeps its last record. Only numbers `wanted` accepts are kept (all
// when it is empty), so memory stays bounded by the folder, not by the file.
// `shouldStop` is polled now and then; the table read so far is kept.
MarkFileReport readMarkFile(BinaryReader& reader, QHash<quint32, quint32>* flags,
                                         const std::function<bool(quint32)>& wanted = {},
                                         const std::function<bool()>& shouldStop = {});

// The state a flags word gives: read unless new or unread, and marked (the keyword
// "\Flagged"), deleted, replied and forwarded as their bits say. 0 (also a message
// without a record) is a read message.
MessageStatus statusFromMarkFlags(quint32 flags);

// The message number an MH message file name stands for: plain decimal without
// leading zeros or signs, as mark files name their messages. -1 for any other name.
qint64 mhMessageNumber(const QString& name);
// True for the name of an MH message file: decimal digits only ("007" too).
bool isMhMessageName(const QString& name);

// Reads a folder list (XML) for the first direct child "folder" of the root element
// whose "type" is "mh". True when there is one; `path` is then its "path" attribute,
// empty when it has none. False on a parse error too, with the reason in `error`.
bool readFolderListMhPath(QIODevice* device, QString* path, QString* error);

} // namespace Ferry
