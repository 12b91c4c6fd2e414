// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace Cellar {

class Backend;
struct ImapSettings;

// The backend every job talks to. Replacing it affects jobs started afterwards;
// a job started while none is set fails with a reason.
STORECLIENT_EXPORT void setBackend(std::shared_ptr<Backend> backend);
STORECLIENT_EXPORT std::shared_ptr<Backend> backend();

// The kinds of store there are backends for: "maildir" (a directory on disk) and
// "imap" (a server).
STORECLIENT_EXPORT QStringList backendKinds();
// The kind of store `location` names: "imap" for an imap:// or imaps:// address,
// "maildir" for anything else (a directory).
STORECLIENT_EXPORT QString backendKindOf(const QString& location);
// A backend of `kind` for the store at `location` (a directory for "maildir"; an
// address for "imap", which can then not log in: use the settings variant). Null, with
// the reason, for an unknown kind or a location that is not one of that kind.
STORECLIENT_EXPORT std::shared_ptr<Backend> createBackend(const QString& kind, const QString& location,
                                                          QString* error);
// A backend for the IMAP store `settings` name, password and all.
STORECLIENT_EXPORT std::shared_ptr<Backend> createBackend(const ImapSettings& settings);

} // namespace Cellar
