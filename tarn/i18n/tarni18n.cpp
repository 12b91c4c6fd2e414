// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tarni18n.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <libintl.h>

#include <clocale>
#include <cstring>

namespace Tarn {

namespace {

// Looks up translated texts through gettext, loads Qt's own translations and fills numbered
// placeholders. translate() binds a domain to its catalogue directory on first use, and a table of
// bound domains spares later calls the work. setCatalogueDirectory() shares that table and clears
// the domain's mark, so a directory set late still takes effect at the next lookup.
// substituteArguments() works on finished text and is independent of the rest.
QHash<QByteArray, QString>& catalogueDirectories()
{
    static QHash<QByteArray, QString> dirs;
    return dirs;
}

QHash<QByteArray, bool>& boundDomains()
{
    static QHash<QByteArray, bool> bound;
    return bound;
}

void ensureBound(const char* domain)
{
    const QByteArray key(domain);
    if (boundDomains().value(key)) {
        return;
    }
    QByteArray dir = catalogueDirectories().value(key).toLocal8Bit();
    // A directory set by the program wins, then the environment variable, then the path built in
    // as a macro.
    if (dir.isEmpty()) {
        dir = qgetenv("FERRY_LOCALEDIR");
    }
    if (dir.isEmpty()) {
        dir = FERRY_LOCALEDIR;
    }
    bindtextdomain(domain, dir.constData());
    // translate() decodes results as UTF-8, so gettext must convert to that whatever the locale's
    // charset is.
    bind_textdomain_codeset(domain, "UTF-8");
    boundDomains().insert(key, true);
}

} // namespace

void setCatalogueDirectory(const char* domain, const QString& directory)
{
    catalogueDirectories().insert(QByteArray(domain), directory);
    boundDomains().remove(QByteArray(domain));
}

bool loadTranslations(QCoreApplication* app)
{
    // QCoreApplication sets the locale too, but only on its way up; a program may have
    // changed it since, and gettext reads nothing but the C library's locale.
    std::setlocale(LC_ALL, "");
    auto* qt = new QTranslator(app);
    if (!qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The C locale set above stays in force even when this returns false.
        delete qt;
        return false;
    }
    return QCoreApplication::installTranslator(qt);
}

QString translate(const char* domain, const char* context, const char* singular, const char* plural,
                  unsigned long count)
{
    ensureBound(domain);

    // gettext keys a text with a context as "context\004text"; an untranslated
    // lookup hands the key back unchanged, so compare pointers to tell.
    QByteArray key;
    const char* msgid = singular;
    if (context) {
        key = QByteArray(context) + '\004' + singular;
        msgid = key.constData();
    }

    const char* result;
    if (plural) {
        result = dngettext(domain, msgid, plural, count);
        if (result == msgid) {
            // Drops the context from an untranslated key. With context "menu", "file" and "files",
            // a count of 1 hands back msgid and becomes "file"; a count of 5 hands back plural,
            // which carries no context.
            result = singular;
        }
    } else {
        result = dgettext(domain, msgid);
        if (result == msgid) {
            result = singular;
        }
    }
    return QString::fromUtf8(result);
}

QString substituteArguments(const QString& text, const QStringList& args)
{
    QString out;
    out.reserve(text.size() + 16 * args.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < n && text.at(i + 1).isDigit() && text.at(i + 1) != QLatin1Char('0')) {
            int j = i + 1;
            int number = 0;
            // Takes at most two digits: "%123" is argument 12 followed by a literal "3".
            while (j < n && text.at(j).isDigit() && j < i + 3) {
                number = number * 10 + text.at(j).digitValue();
                ++j;
            }
            // A number beyond the list leaves the marker in the text as written. Arguments go
            // straight to out and are not scanned, so a "%1" inside one stays.
            if (number >= 1 && number <= args.size()) {
                out += args.at(number - 1);
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace Tarn
