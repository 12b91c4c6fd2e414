// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "registry.h"

#include "backend.h"
#include "imapbackend.h"
#include "imapsettings.h"
#include "maildirbackend.h"

namespace Cellar {

namespace {
// Holds the process's current store backend and builds backends from a kind and a location.
// setBackend and backend share the pointer kept here, which is null until one is set. Creating a
// backend does not make it current; the caller passes it to setBackend.
std::shared_ptr<Backend>& current()
{
    static std::shared_ptr<Backend> instance;
    return instance;
}
} // namespace

void setBackend(std::shared_ptr<Backend> backend)
{
    current() = std::move(backend);
}

std::shared_ptr<Backend> backend()
{
    return current();
}

QStringList backendKinds()
{
    return {QStringLiteral("maildir"), QStringLiteral("imap")};
}

QString backendKindOf(const QString& location)
{
    // Whatever is not an IMAP address counts as a maildir path, so this never reports an unknown
    // kind.
    return ImapSettings::isImapAddress(location) ? QStringLiteral("imap") : QStringLiteral("maildir");
}

std::shared_ptr<Backend> createBackend(const QString& kind, const QString& location, QString* error)
{
    if (kind == QLatin1String("maildir")) {
        return std::make_shared<MaildirBackend>(location);
    }
    if (kind == QLatin1String("imap")) {
        QString why;
        const std::optional<ImapSettings> settings = ImapSettings::fromAddress(location, &why);
        // An address that does not parse gives null, with the parser's reason passed on as the
        // error.
        if (!settings) {
            fail(error, why);
            return nullptr;
        }
        return createBackend(*settings);
    }
    fail(error, QStringLiteral("No kind of mail store is named %1; known: %2")
                    .arg(kind, backendKinds().join(QStringLiteral(", "))));
    return nullptr;
}

std::shared_ptr<Backend> createBackend(const ImapSettings& settings)
{
    return std::make_shared<ImapBackend>(settings);
}

} // namespace Cellar
