// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <memory>

namespace TarnMime {
class Message;
}

namespace Ferry {

namespace Platform {
class Sha256;
}

// The file that one message is handed over in, for that message's turn.
//
// A scratch file is made by the importer where it wants it (see
// FilterImporterBase::createMessageFile), written by a filter and gone when the object
// is destroyed: where the file system allows it has no name at all, so nothing is left
// behind even when the process is killed. A source file is a file of the source that
// already holds exactly one message; it is read where it lies and never changed.
//
// While it is written, a scratch file keeps a copy of the message's header block, so
// that the importer can look at the headers without reading the file again.
class FERRY_EXPORT MessageFile : public QIODevice
{
    Q_OBJECT
public:
    // More than any real header block; what head() keeps at most.
    static constexpr qsizetype HeadLimit = 1024 * 1024;

    // A new, empty scratch file in `directory`, open for writing and readable by its
    // owner only. Null, with the reason in `*error`, when it cannot be made.
    static std::unique_ptr<MessageFile> create(const QString& directory, QString* error);
    // A source file by its path, opened for reading. Null, with the reason, when it
    // cannot be opened or is no regular file (a FIFO or device is never opened
    // in a way that could block).
    static std::unique_ptr<MessageFile> openSource(const QString& path, QString* error);
    // The same by the native bytes of the path, for names that are not valid text.
    static std::unique_ptr<MessageFile> openSourceNative(const QByteArray& nativePath, QString* error);

    ~MessageFile() override;

    bool isScratch() const { return mScratch; }
    // A scratch file without a name (where the file system has such files).
    bool isUnnamed() const { return mScratch && mUnlinkOnClose.isEmpty() && mFd >= 0; }
    // A path the message can be read from as long as this object lives: the source
    // file's own path, or a path to the scratch file (which may have no name of its own).
    QString path() const { return mPath; }
    // The open descriptor of the file, for reading it (use pread, or a duplicate).
    int descriptor() const { return mFd; }
    // Bytes written so far (scratch) or the size of the file (source).
    qint64 size() const override { return mSize; }
    bool isSequential() const override { return true; }

    // The header block, the blank line that ends it included, or the first HeadLimit
    // bytes when the message has no end of its header block before that.
    QByteArray head() const;
    // True when the message goes on past head() without its header block having
    // ended there: a header block longer than HeadLimit, of which head() is the start.
    bool isHeadCut() const;
    // True when every write so far reached the file in full; errorString() says why not.
    bool isComplete() const { return mFd >= 0 && !mFailed; }
    // True when the message holds nothing but line ends (or nothing at all).
    bool isBlank() const;
    // The message with its header block parsed and its body left in the file
    // (TarnMime::Message::setContentFileBorrowed), made on the first call, for a
    // complete file: the delivery path reads the state and dates from it, and the
    // importer stores it. It reads the file through this object's descriptor, so it is
    // not to be used once this object is gone.
    std::shared_ptr<TarnMime::Message> message() const;
    // A source file's modification time, as it was when opened; invalid for a scratch
    // file.
    QDateTime modificationTime() const { return mModified; }

    // Asks a scratch file to compute the SHA-256 digest of its bytes as they are
    // written; call before the first write.
    void setDigesting(bool digesting);
    // The SHA-256 digest of the message's bytes: as written (digesting), or else read
    // back from the file. Empty when it cannot be read.
    QByteArray sha256() const;

    // Where in its source the bytes of the message were read from, when they were
    // copied from one stretch of a larger file (see BinaryReader::copyTo); -1 otherwise.
    qint64 sourceOffset() const { return mSpanContiguous && mSpanLength == mSize ? mSpanOffset : -1; }
    qint64 sourceLength() const { return mSpanContiguous && mSpanLength == mSize ? mSpanLength : -1; }
    // Notes that `length` bytes from `offset` of the source were written next.
    void noteSourceSpan(qint64 offset, qint64 length);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    MessageFile();
    Q_DISABLE_COPY(MessageFile)
    void capture(const char* data, qint64 size);
    void readHead() const;

    int mFd = -1;
    bool mScratch = false;
    bool mFailed = false;
    QString mPath;
    QByteArray mUnlinkOnClose; // native name of a named scratch file
    qint64 mSize = 0;
    mutable QByteArray mHead;
    mutable bool mHeadDone = false;
    mutable bool mHeadEnded = false; // the end of the header block is in mHead
    bool mBlank = true;
    QDateTime mModified;
    mutable std::shared_ptr<TarnMime::Message> mMessage;
    std::unique_ptr<Platform::Sha256> mDigest;
    mutable QByteArray mDigestResult;
    qint64 mSpanOffset = -1;
    qint64 mSpanLength = 0;
    bool mSpanContiguous = false;
    bool mSpanBroken = false;
};

} // namespace Ferry
