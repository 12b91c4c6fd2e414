// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// For the targets whose code under test reads a file by its name: the input written to
// a file of its own in the temporary directory, one per process, so that parallel jobs
// never share one. The archive layer's warnings are silenced: every damaged input
// warns, and the warnings would cost more than the reading.

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

// The file's path, or an empty one when it could not be written.
inline QString writeFuzzInput(const char* stem, const char* ending, const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("org.tarn.*=false"));
        return true;
    }();
    Q_UNUSED(quiet)
    const QString path = QDir::tempPath()
        + QStringLiteral("/fuzz-%1-%2%3").arg(QLatin1String(stem)).arg(::getpid()).arg(QLatin1String(ending));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
        return QString();
    }
    return path;
}
