#include "receiveddate.h"

#include <tarnmimemessage.h>

#include <QTimeZone>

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
    // By the zone's own rules, read once: the C library's local time looks at the
    // zone file again for every conversion.
    static const QTimeZone local = QTimeZone::systemTimeZone();
    return QDateTime(date->date(), date->time(), local).toUTC();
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
