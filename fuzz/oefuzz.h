// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// Drives the Outlook Express readers over one fuzz input held in a QBuffer, and checks
// what they promise whatever the input: they end, they hand over no more bytes than
// the input holds, every message they begin they also end, and every message they
// count reached the client once, whole or failed.

#include "binaryreader.h"
#include "oereader_p.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace OeFuzz {

// Counts what is written and keeps nothing.
class CountingDevice : public QIODevice
{
public:
    qint64 written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 length) override
    {
        written += length;
        return length;
    }
};

class Client : public Ferry::OeReaderClient
{
public:
    CountingDevice device;
    QList<Ferry::OeFolderEntry> folders;
    bool open = false;
    int messages = 0;
    int failed = 0;

    Client() { device.open(QIODevice::WriteOnly); }

    QIODevice* beginMessage() override
    {
        if (open) {
            std::abort(); // a message began inside another
        }
        open = true;
        return &device;
    }
    void endMessage() override
    {
        if (!open) {
            std::abort();
        }
        open = false;
        ++messages;
    }
    void messageFailed(Ferry::OeDamage) override
    {
        if (open) {
            std::abort();
        }
        ++failed;
    }
    void folderEntry(const Ferry::OeFolderEntry& entry) override
    {
        if (folders.size() < 64) {
            folders << entry;
        }
    }
};

enum class Mode { DbxMail, DbxFolders, Oe4 };

inline int run(const uint8_t* data, size_t size, Mode mode)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    Ferry::BinaryReader reader(&buffer);
    Ferry::oeFileKind(reader);
    Client client;
    Ferry::OeReadReport report;
    switch (mode) {
    case Mode::DbxMail:
        report = Ferry::readDbxFile(reader, client, false, QString());
        if (report.missingMessages < 0 || report.missingMessages > qint64(size)) {
            std::abort();
        }
        break;
    case Mode::DbxFolders:
        Ferry::readDbxFile(reader, client, true, QString());
        for (const Ferry::OeFolderEntry& entry : client.folders) {
            Ferry::oeFolderPathForFile(client.folders, entry.fileName);
        }
        break;
    case Mode::Oe4:
        report = Ferry::readOe4Mailbox(reader, client);
        break;
    }
    if (client.open || client.device.written > qint64(size) || report.messages != client.messages
        || report.damagedMessages != client.failed) {
        std::abort();
    }
    return 0;
}

} // namespace OeFuzz
