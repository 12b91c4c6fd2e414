// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// Translation lookups in a gettext catalogue, with positional arguments.
//
//   i18n("Unable to open %1, skipping", path)
//   i18nc("name of thunderbird application", "Thunderbird")
//   i18np("1 duplicate message not imported", "%1 duplicate messages not imported", count)
//
// The catalogue is TRANSLATION_DOMAIN ("libferry6" unless a target defines its own).
// "%1" .. "%99" are replaced in one pass, so an argument that itself contains "%2"
// is never substituted again. In the plural forms the count is always "%1" and the
// further arguments continue with "%2".
#pragma once

#include "tarni18n_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <type_traits>

class QCoreApplication;

#ifndef TRANSLATION_DOMAIN
#define TRANSLATION_DOMAIN "libferry6"
#endif

namespace Tarn {

// Raw catalogue lookups. `context` may be null; `plural` may be null for singular texts.
TARNI18N_EXPORT QString translate(const char* domain, const char* context, const char* singular,
                  const char* plural = nullptr, unsigned long count = 1);

// Replaces %1..%N in `text` by `args` in a single pass; unknown numbers stay as they are.
TARNI18N_EXPORT QString substituteArguments(const QString& text, const QStringList& args);

// Reads the catalogue of `domain` from `directory` (<dir>/<lang>/LC_MESSAGES/<domain>.mo)
// instead of the installed location. Used by tests and relocated installs.
TARNI18N_EXPORT void setCatalogueDirectory(const char* domain, const QString& directory);

// Makes a program speak the user's language, as the environment names it (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG): sets the C library's locale, which the catalogue lookups
// follow, and installs Qt's own translations (the buttons of dialogs and wizards, the
// help of the command-line parser) on `app`, which owns the translator. Where Qt has no
// translations for the language, its texts stay English. Call it once `app` exists and
// before the first text is shown; false when Qt's translations were not found.
TARNI18N_EXPORT bool loadTranslations(QCoreApplication* app);

namespace detail {
inline QString toArg(const QString& s) { return s; }
inline QString toArg(const char* s) { return QString::fromUtf8(s); }
inline QString toArg(const QByteArray& s) { return QString::fromUtf8(s); }
inline QString toArg(QChar c) { return QString(c); }
template <typename T>
inline std::enable_if_t<std::is_arithmetic_v<T>, QString> toArg(T v) { return QString::number(v); }

template <typename... A>
inline QString fill(const QString& text, const A&... args)
{
    if constexpr (sizeof...(A) == 0) {
        return text;
    } else {
        return substituteArguments(text, QStringList{toArg(args)...});
    }
}
} // namespace detail
} // namespace Tarn

template <typename... A>
inline QString i18n(const char* text, const A&... args)
{
    return Tarn::detail::fill(Tarn::translate(TRANSLATION_DOMAIN, nullptr, text), args...);
}

template <typename... A>
inline QString i18nc(const char* context, const char* text, const A&... args)
{
    return Tarn::detail::fill(Tarn::translate(TRANSLATION_DOMAIN, context, text), args...);
}

template <typename N, typename... A>
inline QString i18np(const char* singular, const char* plural, N count, const A&... args)
{
    const auto n = static_cast<unsigned long>(count < 0 ? -count : count);
    return Tarn::detail::fill(Tarn::translate(TRANSLATION_DOMAIN, nullptr, singular, plural, n), count, args...);
}

template <typename N, typename... A>
inline QString i18ncp(const char* context, const char* singular, const char* plural, N count, const A&... args)
{
    const auto n = static_cast<unsigned long>(count < 0 ? -count : count);
    return Tarn::detail::fill(Tarn::translate(TRANSLATION_DOMAIN, context, singular, plural, n), count, args...);
}
