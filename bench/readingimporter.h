// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// An importer for the benchmark drivers that only reads each message file, so that a
// run measures a filter's own cost without the store's.

#include <Ferry/Core/filterimporterbase.h>

#include <QFile>

class ReadingImporter : public Ferry::FilterImporterBase
{
public:
    using FilterImporterBase::FilterImporterBase;

    bool importMessage(const QString&, const QString& messageFile, bool, const Ferry::MessageStatus&) override
    {
        QFile f(messageFile);
        if (!f.open(QIODevice::ReadOnly)) {
            return false;
        }
        bytes += f.readAll().size();
        ++messages;
        return true;
    }

    qint64 messages = 0;
    qint64 bytes = 0;
};
