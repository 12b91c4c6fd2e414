// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/StoreImporter/ferrycellar_export.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace Ferry {

// The error lines and alerts of a run, each kind of line once, with how often it came,
// for the summary a host shows: a full disk or a damaged mailbox can give thousands of
// lines that differ only in a message's number. Two lines are of one kind when they
// differ only in their runs of digits ("message 3 of /a/Inbox", "message 4 of ...").
class FERRYCELLAR_EXPORT ProblemList
{
public:
    struct Problem {
        QString text; // the first line of its kind
        qint64 count = 0;
    };

    // Counts `line`; true when it is the first of its kind.
    bool add(const QString& line);
    // Every kind, in the order its first line came.
    const QList<Problem>& problems() const { return mProblems; }
    bool isEmpty() const { return mProblems.isEmpty(); }
    // One line per kind: its first line, and for a kind that came more than once how
    // many more there were ("... (and 5808 more like it)").
    QStringList lines() const;

    // The kind of `line`: the line with each run of digits as one "#".
    static QString kindOf(const QString& line);

private:
    QList<Problem> mProblems;
    QHash<QString, qsizetype> mIndex; // kind -> position in mProblems
};

} // namespace Ferry
