// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/StoreClient/cellarmessagestatus.h>

#include "collectioncreatejob.h"
#include "collectionfetchjob.h"
#include "itemcreatejob.h"
#include "itemfetchjob.h"
#include "memorybackend.h"
#include "messageflags.h"
#include "registry.h"

#include <QPointer>
#include <QTest>

using namespace Cellar;

class TestCellarJobs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { setBackend(nullptr); }

    void statusLetters_data();
    void statusLetters();
    void execHandlesPendingEvents();
    void withoutBackendJobsFail();
    void jobsRoundTrip();
    void autoDeleteAfterExec();
};

void TestCellarJobs::statusLetters_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<QSet<QByteArray>>("flags");
    QTest::newRow("read") << QStringLiteral("R") << QSet<QByteArray>{MessageFlags::Seen};
    QTest::newRow("old is not read") << QStringLiteral("O") << QSet<QByteArray>{};
    QTest::newRow("replied") << QStringLiteral("A") << QSet<QByteArray>{MessageFlags::Answered};
    QTest::newRow("forwarded") << QStringLiteral("P") << QSet<QByteArray>{MessageFlags::Forwarded};
    QTest::newRow("deleted") << QStringLiteral("D") << QSet<QByteArray>{MessageFlags::Deleted};
    QTest::newRow("flagged") << QStringLiteral("F") << QSet<QByteArray>{MessageFlags::Flagged};
    QTest::newRow("mixed with noise") << QStringLiteral(" RO A x") << QSet<QByteArray>{MessageFlags::Seen, MessageFlags::Answered};
    QTest::newRow("lower case is no letter") << QStringLiteral("ra") << QSet<QByteArray>{};
}

void TestCellarJobs::statusLetters()
{
    QFETCH(QString, letters);
    QFETCH(QSet<QByteArray>, flags);
    MessageStatus s;
    s.setDeleted(); // replaced, not added to
    s.setStatusFromStr(letters);
    QCOMPARE(s.statusFlags(), flags);
    QCOMPARE(s.isOfUnknownStatus(), flags.isEmpty());
    MessageStatus back;
    back.setStatusFromFlags(flags);
    QCOMPARE(back.statusFlags(), flags);
}

void TestCellarJobs::execHandlesPendingEvents()
{
    auto store = std::make_shared<MemoryBackend>();
    setBackend(store);
    // Stands for a stop request that arrives while a job runs.
    bool delivered = false;
    QMetaObject::invokeMethod(this, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    auto* job = new CollectionFetchJob(store->rootCollection());
    QVERIFY(job->exec());
    QVERIFY(delivered);
    QCOMPARE(store->calls().listing, 1);
}

void TestCellarJobs::withoutBackendJobsFail()
{
    ItemFetchJob job(Collection(1));
    job.setAutoDelete(false);
    QVERIFY(!job.exec());
    QVERIFY(!job.errorString().isEmpty());
    QVERIFY(job.items().isEmpty());
}

void TestCellarJobs::jobsRoundTrip()
{
    auto store = std::make_shared<MemoryBackend>();
    setBackend(store);
    Collection wanted;
    wanted.setParentCollection(store->rootCollection());
    wanted.setName(QStringLiteral("A"));
    auto* create = new CollectionCreateJob(wanted);
    QVERIFY(create->exec());
    const Collection a = create->collection();
    QVERIFY(a.isValid());
    QCOMPARE(a.parentCollection(), store->rootCollection());
    wanted.setParentCollection(a);
    wanted.setName(QStringLiteral("B"));
    auto* createB = new CollectionCreateJob(wanted);
    QVERIFY(createB->exec());

    auto* all = new CollectionFetchJob(store->rootCollection(), CollectionFetchJob::Recursive);
    QVERIFY(all->exec());
    QCOMPARE(all->collections().size(), 2);

    auto message = std::make_shared<TarnMime::Message>();
    message->setContent("Message-ID: <1@x>\nSubject: s\n\nbody\n");
    message->parse();
    Item item;
    item.setMimeType(QStringLiteral("message/rfc822"));
    item.setFlags({MessageFlags::Seen});
    item.setPayload(message);
    ItemCreateJob store1(item, a);
    store1.setAutoDelete(false);
    QVERIFY(store1.exec());
    QVERIFY(store1.item().isValid());

    ItemFetchJob fetch(a);
    fetch.setAutoDelete(false);
    fetch.fetchScope().fetchPayloadPart(MessagePart::Header, true);
    QVERIFY(fetch.exec());
    QCOMPARE(fetch.items().size(), 1);
    const Item back = fetch.items().first();
    QVERIFY(back.hasMessagePayload());
    QCOMPARE(back.payload()->messageID()->asUnicodeString(), QStringLiteral("1@x"));
    QCOMPARE(back.payload()->encodedContent(), QByteArray("Message-ID: <1@x>\nSubject: s\n\n")); // headers only
    QCOMPARE(back.flags(), QSet<QByteArray>{MessageFlags::Seen});
    QCOMPARE(store->itemCount(a), 1);

    store->failStoring = 1;
    ItemCreateJob refused(item, a);
    refused.setAutoDelete(false);
    QVERIFY(!refused.exec());
    QCOMPARE(refused.errorString(), store->errorText);
    QCOMPARE(store->statistics().itemsStored, 1);
    QCOMPARE(store->statistics().itemsRefused, 1);
    QCOMPARE(store->statistics().collectionsCreated, 2);
    QCOMPARE(store->statistics().collectionsWritten, QSet<Collection::Id>{a.id()});
}

void TestCellarJobs::autoDeleteAfterExec()
{
    setBackend(std::make_shared<MemoryBackend>());
    QPointer<CollectionFetchJob> job = new CollectionFetchJob(backend()->rootCollection());
    QVERIFY(job->exec());
    QVERIFY(job); // still readable right after exec()
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!job);
}

QTEST_GUILESS_MAIN(TestCellarJobs)
#include "tst_cellarjobs.moc"
