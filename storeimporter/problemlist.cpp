// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "problemlist.h"

namespace Ferry {

bool ProblemList::add(const QString& line)
{
    const QString kind = kindOf(line);
    const auto known = mIndex.constFind(kind);
    if (known != mIndex.constEnd()) {
        ++mProblems[*known].count;
        return false;
    }
    mIndex.insert(kind, mProblems.size());
    mProblems.append(Problem{line, 1});
    return true;
}

QStringList ProblemList::lines() const
{
    QStringList out;
    for (const Problem& p : mProblems) {
        out << (p.count > 1 ? QStringLiteral("%1 (and %2 more like it)").arg(p.text).arg(p.count - 1) : p.text);
    }
    return out;
}

QString ProblemList::kindOf(const QString& line)
{
    QString kind;
    kind.reserve(line.size());
    bool inNumber = false;
    for (const QChar c : line) {
        if (c.isDigit()) {
            if (!inNumber) {
                kind += QLatin1Char('#');
            }
            inNumber = true;
        } else {
            kind += c;
            inNumber = false;
        }
    }
    return kind;
}

} // namespace Ferry
