// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "receiveddate.h"

#include <tarnmimemessage.h>

#include <QTimeZone>

#include <limits>

#include <sys/stat.h>

namespace Ferry::ReceivedDate {

namespace {

// No mail program wrote a message before personal computers kept the date; a date
// before this is a clock that was never set, or a field read as zero.
const QDateTime Earliest = QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC);
constexpr qint64 FutureSlack = 24 * 60 * 60;

} // namespace

bool isPlausible(const QDateTime& date, const QDateTime& now)
{
    return date.isValid() && date >= Earliest && date.toSecsSinceEpoch() <= now.toSecsSinceEpoch() + FutureSlack;
}

QDateTime decide(const QDateTime& record, const TarnMime::Message* headers, const QDateTime& sourceFile,
                 const QDateTime& now)
{
    if (isPlausible(record, now)) {
        return record;
    }
    if (headers) {
        for (const TarnMime::Header& received : headers->headersByType("Received")) {
            const std::optional<QDateTime> date = received.date();
            if (date && isPlausible(*date, now)) {
                return *date;
            }
        }
        if (const std::optional<TarnMime::Header> field = headers->headerByType("Date")) {
            const std::optional<QDateTime> date = field->date();
            if (date && isPlausible(*date, now)) {
                return *date;
            }
        }
    }
    if (isPlausible(sourceFile, now)) {
        return sourceFile;
    }
    return QDateTime();
}

namespace {

// This machine's local time of a wall-clock time (`wall` as UTC stands for the same
// fields read as local time), by the zone's own rules, read once: the C library's
// local time looks at the zone file again for every conversion. Between two of the
// zone's transitions the offset is one and the same, so the stretch around the last
// time converted is kept and a time well inside it takes its offset at once; a time
// near a transition, where a wall-clock time may be missing or there twice, is left
// to the zone itself.
class LocalTime
{
public:
    QDateTime toUtc(const QDateTime& wall)
    {
        const qint64 fields = wall.toSecsSinceEpoch();
        const qint64 at = fields - mOffset;
        if (mValid && at >= mFrom && at < mTo) {
            return QDateTime::fromSecsSinceEpoch(at, Qt::UTC);
        }
        const QDateTime utc = QDateTime(wall.date(), wall.time(), mZone).toUTC();
        if (!utc.isValid()) {
            mValid = false;
            return utc;
        }
        learn(utc);
        return utc;
    }

private:
    // The stretch of one offset around `utc`, less at either end more than any zone
    // ever moved its clocks at once.
    void learn(const QDateTime& utc)
    {
        constexpr qint64 Margin = 2 * 24 * 60 * 60;
        mOffset = mZone.offsetFromUtc(utc);
        const QTimeZone::OffsetData before = mZone.previousTransition(utc.addSecs(1));
        const QTimeZone::OffsetData after = mZone.nextTransition(utc);
        mFrom = before.atUtc.isValid() ? before.atUtc.toSecsSinceEpoch() + Margin : std::numeric_limits<qint64>::min();
        mTo = after.atUtc.isValid() ? after.atUtc.toSecsSinceEpoch() - Margin : std::numeric_limits<qint64>::max();
        mValid = mZone.isValid() && mFrom < mTo;
    }

    const QTimeZone mZone = QTimeZone::systemTimeZone();
    qint64 mOffset = 0;
    qint64 mFrom = 0;
    qint64 mTo = 0;
    bool mValid = false;
};

} // namespace

QDateTime ofSeparatorLine(QByteArrayView line)
{
    if (!line.startsWith("From ")) {
        return QDateTime();
    }
    // What follows "From " is the sender, then the date: the date parser passes over
    // the sender (an address, "MAILER-DAEMON", a list archive's "user at host").
    bool zoneGiven = false;
    const std::optional<QDateTime> date = TarnMime::parseDate(line.sliced(5).trimmed(), &zoneGiven);
    if (!date) {
        return QDateTime();
    }
    if (zoneGiven) {
        return *date;
    }
    thread_local LocalTime local;
    return local.toUtc(*date);
}

QDateTime ofFile(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return QDateTime();
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

} // namespace Ferry::ReceivedDate
