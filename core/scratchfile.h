#pragma once

#include "ferry_export.h"

#include <QIODevice>
#include <QString>

namespace Ferry {

// A message file for one message's turn: a new file of a unique name in a given
// directory, readable by its owner only, written without a buffer of its own, and
// removed from disk when the object goes. Cheaper than a QTemporaryFile: its name is
// known from the start, and it costs one open, the writes and one close and unlink.
class FERRY_EXPORT ScratchFile : public QIODevice
{
    Q_OBJECT
public:
    // The file will be `directory` + "/" + `prefix` + a unique suffix.
    ScratchFile(const QString& directory, const QString& prefix);
    ~ScratchFile() override;

    // Creates the file and opens it for writing; false (with errorString()) when it
    // cannot be created. The name is then empty.
    bool open();
    void close() override;

    // Empty until open() succeeded.
    QString fileName() const { return mFileName; }
    // Bytes written so far.
    qint64 size() const override { return mSize; }
    bool isSequential() const override { return true; }
    // True when every write so far reached the file in full.
    bool flush() { return isOpen() && !mFailed; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    Q_DISABLE_COPY(ScratchFile)

    const QString mDirectory;
    const QString mPrefix;
    QString mFileName;
    QByteArray mNativeName;
    int mFd = -1;
    qint64 mSize = 0;
    bool mFailed = false;
};

} // namespace Ferry
