// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// A sequential read device that yields the decompressed bytes of a compressed file.
//
//   TarnCompressionDevice device(path, TarnCompressionDevice::GZip);
//   device.open(QIODevice::ReadOnly);
//   while (!device.atEnd()) { device.readLine(buffer, sizeof buffer); ... }
//
// A gzip file of several members (as concatenated .gz files are) reads as the
// concatenation of their contents; zero bytes padding the file after the last member
// are ignored. A device that failed to open reads as at its end. When the compressed
// data is corrupt or truncated, the bytes decompressed up to the damage are delivered,
// then the device is at its end, a further read fails (-1) rather than reading as the
// end of the stream, and errorString() says what went wrong.
//
// zlib checks each member's trailer (CRC-32 and length) at the member's end, after
// its bytes were delivered: when it does not match, some of them are wrong, and which
// cannot be known. A reader that must not take in any of them asks the device to
// check each member to its end first (setCheckingMembers()).
#pragma once

#include "tarnarchive_export.h"

#include <QIODevice>
#include <QString>

#include <memory>

class TARNARCHIVE_EXPORT TarnCompressionDevice : public QIODevice
{
    Q_OBJECT

public:
    enum CompressionType {
        GZip,
    };

    TarnCompressionDevice(const QString& fileName, CompressionType type);
    ~TarnCompressionDevice() override;

    QString fileName() const;

    // With checking on (before open()), each member is read through to its trailer
    // before any of its bytes is delivered, and a member whose trailer does not match,
    // or whose data cannot be decoded somewhere (zlib notices only some way after the
    // damage), fails the first read of it; the members before it read as usual. A
    // file cut short is delivered up to the cut, as always. A pipe, which can be read
    // only once, is not checked ahead. Off by default.
    void setCheckingMembers(bool check);

    // Only QIODevice::ReadOnly is supported. Fails when the file cannot be opened.
    bool open(OpenMode mode) override;
    void close() override;

    bool isSequential() const override;
    // True when every decompressed byte has been read, the stream is damaged, or the
    // device is not open.
    bool atEnd() const override;
    // Number of decompressed bytes read so far.
    qint64 pos() const override;
    // Number of bytes of the compressed file consumed so far, for progress against
    // the file's size.
    qint64 compressedPos() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    class TARNARCHIVE_NO_EXPORT Private;
    std::unique_ptr<Private> d;
};
