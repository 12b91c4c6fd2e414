// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Runs the mbox filter over the given files into an importer that only reads each
// message file, and prints messages per second, MB per second and peak memory.
#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filtermbox.h>

#include "readingimporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: ferry-mbox-bench FILE...\n");
        return 2;
    }
    qint64 input = 0;
    for (const QString& f : files) {
        input += QFileInfo(f).size();
    }

    Ferry::FilterInfo info;
    ReadingImporter importer(&info);
    Ferry::FilterMBox filter;
    filter.setFilterImporter(&importer);
    filter.setFilterInfo(&info);

    QElapsedTimer timer;
    timer.start();
    filter.importMails(files);
    const double seconds = timer.nsecsElapsed() / 1e9;

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("input %.1f MB, %lld messages, %.2f s: %.0f messages/s, %.1f MB/s, peak RSS %.1f MB\n",
                input / 1e6, static_cast<long long>(importer.messages), seconds, importer.messages / seconds,
                input / 1e6 / seconds, usage.ru_maxrss / 1024.0);
    return 0;
}
