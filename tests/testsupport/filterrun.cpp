// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "filterrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

RecordingHarness::RecordingHarness(QWidget* dialogParent)
{
    // Each harness is a run of its own, begun as a host begins one: a stop asked for
    // by the case before does not carry over.
    Ferry::FilterInfo::resetStopFlag();
    info.setFilterInfoGui(new RecordingSink(&log, dialogParent));
}

void RecordingHarness::attach(Ferry::Filter& filter)
{
    filter.setFilterImporter(&importer);
    filter.setFilterInfo(&info);
}

QList<QByteArray> RecordingHarness::bytes() const
{
    QList<QByteArray> out;
    for (const auto& m : importer.messages) {
        out << m.bytes;
    }
    return out;
}

void writeFixture(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        qFatal("cannot write fixture %s", qPrintable(path));
    }
}
