// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Runs the Pegasus Mail, The Bat! or Sylpheed filter over a directory into an importer
// that only reads each message file, and prints the time, messages per second and
// peak memory: the filter's own cost, without the store's.
//   ferry-mailstore-bench pmail|thebat|sylpheed DIR
#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filterpmail.h>
#include <Ferry/Filters/filtersylpheed.h>
#include <Ferry/Filters/filterthebat.h>

#include "readingimporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>

namespace {

template <typename F>
void run(Ferry::FilterImporterBase& importer, Ferry::FilterInfo& info, const QString& dir)
{
    F filter;
    filter.setFilterImporter(&importer);
    filter.setFilterInfo(&info);
    filter.importMails(dir);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: ferry-mailstore-bench pmail|thebat|sylpheed DIR\n");
        return 2;
    }
    Ferry::FilterInfo info;
    ReadingImporter importer(&info);
    QElapsedTimer timer;
    timer.start();
    if (args.first() == QLatin1String("pmail")) {
        run<Ferry::FilterPMail>(importer, info, args.at(1));
    } else if (args.first() == QLatin1String("thebat")) {
        run<Ferry::FilterTheBat>(importer, info, args.at(1));
    } else {
        run<Ferry::FilterSylpheed>(importer, info, args.at(1));
    }
    const double seconds = timer.nsecsElapsed() / 1e9;

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld messages, %.1f MB, %.2f s: %.0f messages/s, peak RSS %.1f MB\n",
                static_cast<long long>(importer.messages), importer.bytes / 1e6, seconds, importer.messages / seconds,
                usage.ru_maxrss / 1024.0);
    return importer.messages > 0 ? 0 : 1;
}
