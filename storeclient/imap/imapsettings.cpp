// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "imapsettings.h"

#include <tarni18n.h>

#include <QFile>
#include <QUrl>

namespace Cellar {

// Turns an IMAP address into settings and back into text for display, and reads the password from
// a file, since an address may not carry one. fromAddress() checks the parts one after another and
// stops at the first that does not fit, with the reason in `error`. The fields an address cannot
// express keep their defaults for the caller to fill in.
bool ImapSettings::isImapAddress(const QString& address)
{
    return address.startsWith(QLatin1String("imap://"), Qt::CaseInsensitive)
           || address.startsWith(QLatin1String("imaps://"), Qt::CaseInsensitive);
}

std::optional<ImapSettings> ImapSettings::fromAddress(const QString& address, QString* error)
{
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("imap") && scheme != QLatin1String("imaps"))) {
        *error = i18n("not an IMAP address (imap[s]://USER@HOST[:PORT][/FOLDER])");
        return std::nullopt;
    }
    if (!url.password().isEmpty() || url.userInfo().contains(QLatin1Char(':'))) {
        // The address is shown in lines and kept in lists of jobs; a password belongs
        // in FERRY_IMAP_PASSWORD or a password file.
        *error = i18n("an IMAP address must not hold a password; give it in FERRY_IMAP_PASSWORD or "
                      "--password-file");
        return std::nullopt;
    }
    ImapSettings settings;
    settings.user = url.userName(QUrl::FullyDecoded);
    settings.host = url.host(QUrl::FullyDecoded);
    settings.implicitTls = scheme == QLatin1String("imaps");
    if (settings.user.isEmpty() || settings.host.isEmpty()) {
        *error = i18n("an IMAP address names the user and the host: imap[s]://USER@HOST");
        return std::nullopt;
    }
    // Without a port, imaps gives 993 and imap 143. A port written as 0 is turned down below.
    const int port = url.port(settings.implicitTls ? 993 : 143);
    if (port <= 0 || port > 65535) {
        *error = i18n("bad port in the IMAP address");
        return std::nullopt;
    }
    settings.port = quint16(port);
    if (url.hasQuery() || url.hasFragment()) {
        *error = i18n("an IMAP address has no query or fragment");
        return std::nullopt;
    }
    // Only slashes at the ends go: "//a/b//" becomes "a/b", and "/" alone becomes empty, the top
    // of the account.
    settings.folder = url.path(QUrl::FullyDecoded);
    while (settings.folder.startsWith(QLatin1Char('/'))) {
        settings.folder.remove(0, 1);
    }
    while (settings.folder.endsWith(QLatin1Char('/'))) {
        settings.folder.chop(1);
    }
    return settings;
}

// The port is written out even where it is the scheme's default.
QString ImapSettings::display() const
{
    QUrl url;
    url.setScheme(implicitTls ? QStringLiteral("imaps") : QStringLiteral("imap"));
    url.setUserName(user);
    url.setHost(host);
    url.setPort(port);
    if (!folder.isEmpty()) {
        url.setPath(QLatin1Char('/') + folder);
    }
    return url.toString(QUrl::PrettyDecoded);
}

} // namespace Cellar

namespace Cellar {

bool ImapSettings::readPasswordFile(const QString& path, QByteArray* password, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = i18n("cannot read the password file %1: %2", path, file.errorString());
        return false;
    }
    // More than any password; a file that is something else is not read whole.
    QByteArray line = file.readLine(64 * 1024);
    // "pw\r\n" gives "pw". Spaces stay, as they may belong to the password.
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    if (line.isEmpty()) {
        *error = i18n("the password file %1 holds no password on its first line", path);
        return false;
    }
    *password = line;
    return true;
}

} // namespace Cellar
