// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: the INI reader of the Thunderbird family's profiles.ini over arbitrary
// bytes. It must end, list each group once, and give back for every key it lists a
// value of one line.
#include "tarnconfig.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every input that is not text warns; the warnings would cost more than the reading.
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("org.tarn.*=false"));
        return true;
    }();
    Q_UNUSED(quiet)
    // The reader takes a file by its path: a file in memory, by its descriptor.
    static const int fd = ::memfd_create("fuzz-ini", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size)) {
        return 0;
    }
    const TarnConfig config(QStringLiteral("/proc/self/fd/%1").arg(fd), TarnConfig::SimpleConfig);
    const QStringList groups = config.groupList();
    if (QSet<QString>(groups.cbegin(), groups.cend()).size() != groups.size()) {
        std::abort();
    }
    for (const QString& name : groups) {
        const TarnConfigGroup group = config.group(name);
        if (!config.hasGroup(name) || !group.exists()) {
            std::abort();
        }
        for (const QString& key : group.keyList()) {
            if (!group.hasKey(key) || group.readEntry(key).contains(QLatin1Char('\n'))) {
                std::abort();
            }
            group.readEntry(key, 0);
            group.readEntry(key, false);
        }
    }
    return 0;
}
