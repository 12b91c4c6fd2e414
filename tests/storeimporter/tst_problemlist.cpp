// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The error lines of a run, each kind once with its count, as the hosts sum them up.
#include <Ferry/StoreImporter/problemlist.h>

#include <QTest>

using Ferry::ProblemList;

// Feeds lines to a ProblemList and checks the summary it gives. Lines that differ only in their
// numbers are one kind, shown by its first line with a count of the others. One data-driven test
// checks the summed text, the return value of add() and the counts against the same input.
class TestProblemList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kinds_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("summed");
        QTest::newRow("none") << QStringList{} << QStringList{};
        // Three lines of one kind: the first is shown as it came, and the other two make "2 more".
        QTest::newRow("numbers differ")
            << QStringList{"Could not import message 3 of /a/Inbox (No space left on device)",
                           "Could not import message 4 of /a/Inbox (No space left on device)",
                           "Could not import message 1204 of /a/Inbox (No space left on device)"}
            << QStringList{"Could not import message 3 of /a/Inbox (No space left on device) (and 2 more like it)"};
        QTest::newRow("words differ") << QStringList{"Unable to open /a/Inbox, skipping", "Unable to open /a/Trash, skipping"}
                                      << QStringList{"Unable to open /a/Inbox, skipping",
                                                     "Unable to open /a/Trash, skipping"};
        // "b 1" and "b 22" are one kind although their numbers differ in length, and "b" stays
        // ahead of "a" because it came first.
        QTest::newRow("kinds keep their first order")
            << QStringList{"b 1", "a 1", "b 22", "c"} << QStringList{"b 1 (and 1 more like it)", "a 1", "c"};
        QTest::newRow("a number is no digit more or less") << QStringList{"x 1", "x 1 2"}
                                                           << QStringList{"x 1", "x 1 2"};
    }

    void kinds()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, summed);
        ProblemList problems;
        QStringList first;
        for (const QString& line : lines) {
            // add() is true only for the first line of a kind, so the lines collected here must
            // match the summary in number.
            if (problems.add(line)) {
                first << line;
            }
        }
        QCOMPARE(problems.lines(), summed);
        QCOMPARE(first.size(), summed.size());
        qint64 total = 0;
        for (const ProblemList::Problem& p : problems.problems()) {
            total += p.count;
        }
        // No line is lost in the grouping: the counts add up to the input.
        QCOMPARE(total, lines.size());
    }
};

QTEST_GUILESS_MAIN(TestProblemList)
#include "tst_problemlist.moc"
