// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QList>
#include <QString>
#include <QStringList>

namespace Ferry {

// What a filter lets a host choose besides its source, by name: a small table of
// options, each with the values it takes. A filter that has any derives from this
// besides Filter; a host offers the options of the table and sets the user's choices
// before the run (ImportRun::Options::filterOptions does it for a run).
class FERRY_EXPORT FilterOptions
{
public:
    struct Option {
        QString name;          // "labels"
        QStringList values;    // the values it takes, the default first
        QString description;   // one sentence for a help text, translated
    };

    virtual ~FilterOptions();

    virtual QList<Option> options() const = 0;
    // False, with the reason, for an option the filter does not have or a value it
    // does not take; the option keeps its value then.
    virtual bool setOption(const QString& name, const QString& value, QString* error) = 0;
};

} // namespace Ferry
