// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/StoreClient/storeclient_export.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace Cellar {

// Where an IMAP store is and how to reach it: the parts of an
//   imap://USER@HOST[:PORT][/FOLDER]    (STARTTLS; port 143 by default)
//   imaps://USER@HOST[:PORT][/FOLDER]   (TLS from the start; port 993)
// address, and what the address does not carry. The password never is part of an
// address and is never shown: display() leaves it out, and so does every error text
// the IMAP store writes.
struct STORECLIENT_EXPORT ImapSettings {
    QString user;
    QString host;
    quint16 port = 0;
    bool implicitTls = false; // imaps://
    QString folder;           // "a/b" below the account's top level; empty for the top

    QByteArray password;
    // A file of PEM certificates to trust instead of the system's authorities.
    QString caFile;
    // Logs in over a connection without TLS, and takes any certificate.
    bool insecure = false;
    // Folders the source names "Sent", "Drafts", "Trash" or "Junk" (and their usual
    // variants) go to the server's folders of that use.
    bool mapSpecialUse = false;
    // How long one command may wait for the server, in seconds.
    int timeoutSeconds = 60;
    // How many times a lost connection is made anew before the store gives up.
    int reconnects = 5;
    // The first wait before making a lost connection anew, in milliseconds; it doubles
    // with every try.
    int backoffMilliseconds = 1000;

    // Whether `address` is an IMAP address (imap:// or imaps://), well formed or not.
    static bool isImapAddress(const QString& address);
    // The settings an address gives; nothing, with the reason, for an address that is
    // not one (no user, no host, a password in it, a bad port).
    static std::optional<ImapSettings> fromAddress(const QString& address, QString* error);
    // The address without any secret: "imaps://me@mail.example.org:993/Archive".
    QString display() const;

    // The password a password file holds: its first line, without the line end. False,
    // with the reason (which never holds any of the file's contents), when the file
    // cannot be read or its first line is empty.
    static bool readPasswordFile(const QString& path, QByteArray* password, QString* error);
};

} // namespace Cellar
