// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "faultinjection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What the permission and disk-fault tests rely on: the armed operations on the armed
// path fail with the chosen error, a read or write stops at the chosen byte, and
// everything else goes through.
class FaultShimTest : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    QString path(const char* name) const { return mDir.filePath(QLatin1String(name)); }
    static QByteArray native(const QString& path) { return QFile::encodeName(path); }

    // Reads `file` to its end in steps of `step` bytes; `*error` is the errno that ended
    // it, or 0 at the end of the file.
    static QByteArray readAll(const QString& file, int step, int* error)
    {
        QByteArray out;
        const int fd = ::open(native(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *error = errno;
            return out;
        }
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, size_t(step));
            if (n <= 0) {
                *error = n < 0 ? errno : 0;
                break;
            }
            out.append(buffer, n);
        }
        ::close(fd);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(FaultInjection::active(), FaultInjection::notLoaded());
        QFile file(path("mbox"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(615, 'x'));
        file.close();
        QVERIFY(QDir().mkpath(path("folder/cur")));
    }

    void readStopsAtTheOffset_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<int>("read");
        QTest::newRow("one read crosses it") << 4096 << qint64(285) << 285;
        QTest::newRow("small reads") << 100 << qint64(285) << 285;
        QTest::newRow("on a read boundary") << 95 << qint64(285) << 285;
        QTest::newRow("at the start") << 4096 << qint64(0) << 0;
        QTest::newRow("past the end") << 4096 << qint64(1000) << 615;
    }

    void readStopsAtTheOffset()
    {
        QFETCH(int, step);
        QFETCH(qint64, offset);
        QFETCH(int, read);
        FaultInjection fault(path("mbox"), "read", EIO, offset);
        int error = -1;
        QCOMPARE(readAll(path("mbox"), step, &error).size(), read);
        QCOMPARE(error, read < 615 ? EIO : 0);

        const int fd = ::open(native(path("mbox")).constData(), O_RDONLY | O_CLOEXEC);
        char buffer[64];
        // A read at the fault's byte fails, even past the end of the file.
        QCOMPARE(::pread(fd, buffer, sizeof buffer, offset) < 0 ? errno : 0, EIO);
        ::close(fd);
    }

    void eachOperationFailsAlone()
    {
        {
            FaultInjection fault(path("folder"), "opendir,mkdir", EACCES);
            errno = 0;
            QVERIFY(!::opendir(native(path("folder/cur")).constData()));
            QCOMPARE(errno, EACCES);
            QCOMPARE(::mkdir(native(path("folder/new")).constData(), 0700), -1);
            QCOMPARE(errno, EACCES);
            // Not armed: opening a file below it, and other paths.
            int error = -1;
            QCOMPARE(readAll(path("mbox"), 4096, &error).size(), 615);
            QVERIFY(QFile::exists(path("folder/cur")));
        }
        {
            FaultInjection fault(path("mbox"), "open", EACCES);
            int error = 0;
            QVERIFY(readAll(path("mbox"), 4096, &error).isEmpty());
            QCOMPARE(error, EACCES);
            QCOMPARE(::access(native(path("mbox")).constData(), R_OK), -1);
            QCOMPARE(::access(native(path("mbox")).constData(), F_OK), 0);
            // A relative name is the same file.
            const QString cwd = QDir::currentPath();
            QVERIFY(QDir::setCurrent(mDir.path()));
            QCOMPARE(::open("mbox", O_RDONLY | O_CLOEXEC), -1);
            QVERIFY(QDir::setCurrent(cwd));
        }
        // Disarmed, all goes through again.
        int error = -1;
        QCOMPARE(readAll(path("mbox"), 4096, &error).size(), 615);
        QCOMPARE(error, 0);
        DIR* dir = ::opendir(native(path("folder/cur")).constData());
        QVERIFY(dir);
        ::closedir(dir);
    }

    void writeStopsAtTheOffset()
    {
        const QString out = path("out");
        FaultInjection fault(out, "write", ENOSPC, 10);
        const int fd = ::open(native(out).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "0123456789abcdef", 16), ssize_t(10));
        QCOMPARE(::write(fd, "abcdef", 6), ssize_t(-1));
        QCOMPARE(errno, ENOSPC);
        ::close(fd);
        fault.disarm();
        QCOMPARE(QFileInfo(out).size(), 10);
    }
};

QTEST_GUILESS_MAIN(FaultShimTest)
#include "tst_faultshim.moc"
