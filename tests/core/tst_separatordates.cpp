// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The local time of mbox separator lines in a zone that moves its clocks: every time
// of the days of the two changes, and times far from them, in an order that jumps
// back and forth, read as the zone itself reads them (a time the change skipped, or
// one it gave twice, included).
#include "receiveddate.h"

#include <QTest>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

using namespace Ferry;

class TestSeparatorDates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void localTimeAroundTheChanges()
    {
        const QTimeZone zone = QTimeZone::systemTimeZone();
        QVERIFY(zone.isValid());
        QCOMPARE(zone.id(), QByteArray("Europe/Berlin"));
        QList<QDateTime> walls;
        for (const QDate day : {QDate(2021, 3, 27), QDate(2021, 3, 28), QDate(2021, 10, 30), QDate(2021, 10, 31),
                                QDate(2021, 11, 1)}) {
            for (int minutes = 0; minutes < 24 * 60; minutes += 15) {
                walls << QDateTime(day, QTime(minutes / 60, minutes % 60, 30), Qt::UTC);
            }
        }
        // Every seven hours of two years, most of them far from any change, and between
        // the jumps: the stretch kept is learnt anew.
        for (QDateTime wall(QDate(2020, 1, 1), QTime(0, 0, 7), Qt::UTC); wall.date().year() < 2022;
             wall = wall.addSecs(7 * 3600)) {
            walls << wall;
        }
        walls.insert(40, QDateTime(QDate(2021, 7, 14), QTime(12, 0), Qt::UTC));
        walls.insert(200, QDateTime(QDate(1999, 1, 1), QTime(0, 0), Qt::UTC));
        for (int pass = 0; pass < 2; ++pass) {
            for (const QDateTime& wall : std::as_const(walls)) {
                const QByteArray line = "From joe@example.org "
                    + QLocale::c().toString(wall, QStringLiteral("ddd MMM d HH:mm:ss yyyy")).toLatin1() + '\n';
                const QDateTime expected = QDateTime(wall.date(), wall.time(), zone).toUTC();
                const QDateTime got = ReceivedDate::ofSeparatorLine(line);
                QVERIFY2(got.isValid(), line.constData());
                QCOMPARE(got.toSecsSinceEpoch(), expected.toSecsSinceEpoch());
            }
            std::reverse(walls.begin(), walls.end());
        }
    }
};

int main(int argc, char** argv)
{
    // Before anything reads the zone.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    TestSeparatorDates test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_separatordates.moc"
