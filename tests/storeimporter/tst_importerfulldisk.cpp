// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The importer on a maildir store whose disk fills while a message's flags line is
// appended to the folder's flags file. The full disk is a file size limit
// (RLIMIT_FSIZE) in a child process: it needs no privileges, so it holds as root too.

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Core/messagefile.h>
#include <Ferry/Core/messagestatus.h>
#include <Ferry/StoreImporter/filterimportercellar.h>

#include "maildirbackend.h"
#include "recordingsink.h"
#include "registry.h"
#include "tarnmimemessage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using Ferry::FilterImporterCellar;
using Ferry::ImportResult;
using Ferry::MessageStatus;

namespace {

QByteArray mail(int n)
{
    return QByteArray("Message-ID: <") + QByteArray::number(n) + "@full>\nSubject: message " + QByteArray::number(n)
        + "\n\nbody\n";
}

Ferry::MessageMetadata withKeyword(const QByteArray& keyword)
{
    MessageStatus status;
    status.setKeywords({keyword});
    return Ferry::MessageMetadata::fromStatus(status);
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

} // namespace

class TestImporterFullDisk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void flagsLineOnAFullDisk();

private:
    std::unique_ptr<Ferry::MessageFile> messageFile(FilterImporterCellar& importer, const QByteArray& bytes);
};

std::unique_ptr<Ferry::MessageFile> TestImporterFullDisk::messageFile(FilterImporterCellar& importer,
                                                                      const QByteArray& bytes)
{
    QString error;
    std::unique_ptr<Ferry::MessageFile> file = importer.createMessageFile(&error);
    if (!file || file->write(bytes) != bytes.size()) {
        qFatal("cannot write a message file: %s", qPrintable(error));
    }
    return file;
}

// The message whose flags line does not fit fails at the importer, and nothing of its
// line stays; once there is room again, the next message keeps its keyword.
void TestImporterFullDisk::flagsLineOnAFullDisk()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("store"));
    auto store = std::make_shared<Cellar::MaildirBackend>(root);
    QString error;
    QVERIFY2(store->open(&error), qPrintable(error));
    Cellar::setBackend(store);
    RecordingSink::Log log;
    Ferry::FilterInfo info;
    info.setFilterInfoGui(new RecordingSink(&log));
    FilterImporterCellar importer(&info);
    importer.setRootCollection(store->rootCollection());

    // A long first keyword, so that a file size limit just above the flags file still
    // leaves room for the next message file.
    const QByteArray first = "$" + QByteArray(600, 'k');
    auto one = messageFile(importer, mail(1));
    QCOMPARE(importer.importMessageFile(QStringLiteral("Box"), *one, false, withKeyword(first)), ImportResult::Imported);
    const QString folder = store->pathOf(importer.folderForPath(QStringLiteral("Box")));
    const QString flagsPath = folder + QStringLiteral("/.ferry-flags");
    const QByteArray before = contents(flagsPath);
    QVERIFY(before.endsWith('\n'));

    auto two = messageFile(importer, mail(2));
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const rlim_t limit = rlim_t(before.size() + 5);
        const struct rlimit rl{limit, limit};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) {
            ::_exit(100);
        }
        const ImportResult result =
            importer.importMessageFile(QStringLiteral("Box"), *two, false, withKeyword("$Second"));
        ::_exit(int(result));
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), int(ImportResult::Failed));
    QCOMPARE(contents(flagsPath), before);
    QCOMPARE(QDir(folder + QStringLiteral("/cur")).entryList(QDir::Files).size(), 1);

    // Room again.
    auto three = messageFile(importer, mail(3));
    QCOMPARE(importer.importMessageFile(QStringLiteral("Box"), *three, false, withKeyword("$Third")),
             ImportResult::Imported);
    Cellar::setBackend(nullptr);

    Cellar::MaildirBackend again(root);
    QVERIFY(again.open(&error));
    QList<Cellar::Collection> children;
    QVERIFY(again.listChildren(again.rootCollection(), &children, &error));
    QCOMPARE(children.size(), 1);
    QList<Cellar::Item> items;
    QVERIFY(again.listItems(children.first(), true, {}, &items, &error));
    QMap<QByteArray, QSet<QByteArray>> flagsBySubject;
    for (const Cellar::Item& item : std::as_const(items)) {
        flagsBySubject.insert(item.payload()->headerByType("Subject")->asUnicodeString().toUtf8(), item.flags());
    }
    QCOMPARE(flagsBySubject.keys(), (QList<QByteArray>{"message 1", "message 3"}));
    QCOMPARE(flagsBySubject.value("message 1"), QSet<QByteArray>{first});
    QCOMPARE(flagsBySubject.value("message 3"), QSet<QByteArray>{"$Third"});
    QVERIFY(log.alerts.isEmpty()); // the child's alert stayed in the child
}

QTEST_GUILESS_MAIN(TestImporterFullDisk)
#include "tst_importerfulldisk.moc"
