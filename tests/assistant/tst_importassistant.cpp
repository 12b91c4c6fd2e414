// The import assistant driven page by page as a user clicks through it, importing a
// generated Thunderbird profile into a store in a temporary folder, and stopped in
// the middle of a run.
#include <Ferry/Filters/filterregistry.h>
#include <Ferry/Filters/filterthunderbird.h>
#include <Ferry/Widgets/importmailswidget.h>

#include "assistantdriver.h"
#include "importassistant.h"
#include "runpage.h"
#include "summarypage.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QPushButton>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <QTimer>

using namespace AssistantDriver;

class ImportAssistantTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mTmp;
    QString mHome;
    QString mStore;
    int mCase = 0;

    // Pages one to three, as the user goes through them: the Thunderbird entry found
    // and chosen, its text read, the store typed in and duplicates skipped; then
    // Import, with the filter's dialogs answered by `answers`.
    void goToRun(ImportAssistant& wizard, const QList<Step>& answers,
                 const std::function<void(QWizardPage*)>& moreOptions = {})
    {
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        QCOMPARE(wizard.currentId(), int(ImportAssistant::FilterPageId));
        auto* list = wizard.currentPage()->findChild<QListWidget*>(QStringLiteral("filters"));
        QVERIFY(list);
        QCOMPARE(list->count(), Ferry::FilterRegistry::entries().size());
        QListWidgetItem* first = list->item(0);
        QCOMPARE(first->data(Qt::UserRole).toString(), QStringLiteral("thunderbird"));
        QVERIFY2(first->text().contains(QStringLiteral("Thunderbird found in ") + mHome + "/.thunderbird/"),
                 qPrintable(first->text()));
        // The filters with nothing found follow, by name only.
        QVERIFY(!list->item(1)->text().contains(QLatin1String("found in")));
        auto* others = wizard.currentPage()->findChild<QLabel*>(QStringLiteral("others"));
        QVERIFY(others->text().contains(QLatin1String("Geary")));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(first).center());
        click(&wizard, QWizard::NextButton);

        QCOMPARE(wizard.currentId(), int(ImportAssistant::InfoPageId));
        auto* info = wizard.currentPage()->findChild<QLabel*>(QStringLiteral("info"));
        QCOMPARE(info->text(), Ferry::FilterThunderbird().info());
        click(&wizard, QWizard::NextButton);

        QCOMPARE(wizard.currentId(), int(ImportAssistant::OptionsPageId));
        auto* store = wizard.currentPage()->findChild<QLineEdit*>(QStringLiteral("store"));
        store->selectAll();
        QTest::keyClicks(store, mStore);
        QTest::mouseClick(wizard.currentPage()->findChild<QCheckBox*>(QStringLiteral("removeDuplicates")),
                          Qt::LeftButton);
        QCOMPARE(wizard.field(QStringLiteral("removeDuplicates")).toBool(), true);
        if (moreOptions) {
            moreOptions(wizard.currentPage());
        }
        answerDialogs(&wizard, answers);
        click(&wizard, QWizard::CommitButton); // "Import"
        QCOMPARE(wizard.currentId(), int(ImportAssistant::RunPageId));
    }

    QString summary(ImportAssistant& wizard, const char* name)
    {
        auto* label = wizard.currentPage()->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("(no label %1)").arg(QLatin1String(name));
    }

private Q_SLOTS:
    void init()
    {
        // Each case its own home and store.
        ++mCase;
        mHome = mTmp.filePath(QStringLiteral("home%1").arg(mCase));
        mStore = mTmp.filePath(QStringLiteral("store%1").arg(mCase));
        QVERIFY(QDir().mkpath(mHome + "/.config/geary"));
        qputenv("HOME", QFile::encodeName(mHome));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(mHome + "/.config"));
    }

    void importsAProfile()
    {
        const QMap<QString, QList<QByteArray>> expected = makeThunderbirdProfile(mHome, 3);
        ImportAssistant wizard;
        goToRun(wizard, {chooseDirectory(profileDirectory(mHome))});
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 60000);
        QVERIFY(!wizard.runPage()->isRunning());
        click(&wizard, QWizard::CommitButton); // "Next"

        QCOMPARE(wizard.currentId(), int(ImportAssistant::SummaryPageId));
        QCOMPARE(summary(wizard, "imported"), QStringLiteral("6"));
        QCOMPARE(summary(wizard, "duplicates"), QStringLiteral("0"));
        QCOMPARE(summary(wizard, "failed"), QStringLiteral("0"));
        QCOMPARE(summary(wizard, "folders"), QStringLiteral("3"));
        QVERIFY(summary(wizard, "outcome").startsWith(QLatin1String("The import finished;")));

        const QMap<QString, QList<QByteArray>> stored = readStore(mStore);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QList<QByteArray> got = stored.value(it.key());
            QList<QByteArray> want = it.value();
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            QCOMPARE(got, want);
        }
        click(&wizard, QWizard::FinishButton);
        QVERIFY(!wizard.isVisible());
    }

    // What would happen first, written nowhere; then the same sources imported without
    // asking again, and the report saved as CSV from the summary.
    void dryRunFirstThenImportAndSaveReport()
    {
        makeThunderbirdProfile(mHome, 3);
        ImportAssistant wizard;
        goToRun(wizard, {chooseDirectory(profileDirectory(mHome))}, [](QWizardPage* page) {
            QTest::mouseClick(page->findChild<QCheckBox*>(QStringLiteral("contentDuplicates")), Qt::LeftButton);
            QTest::mouseClick(page->findChild<QCheckBox*>(QStringLiteral("dryRunFirst")), Qt::LeftButton);
        });
        QCOMPARE(wizard.field(QStringLiteral("contentDuplicates")).toBool(), true);
        RunPage* run = wizard.runPage();
        auto* importNow = run->findChild<QPushButton*>(QStringLiteral("importNow"));
        QTRY_VERIFY_WITH_TIMEOUT(importNow->isVisible(), 60000);
        QVERIFY(!wizard.currentPage()->isComplete());
        QVERIFY2(run->wouldHappen()->text().contains(QLatin1String("6 messages would be imported")),
                 qPrintable(run->wouldHappen()->text()));
        QVERIFY(!QFileInfo::exists(mStore));

        QTest::mouseClick(importNow, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 60000);
        click(&wizard, QWizard::CommitButton); // "Next"
        QCOMPARE(wizard.currentId(), int(ImportAssistant::SummaryPageId));
        QCOMPARE(summary(wizard, "imported"), QStringLiteral("6"));
        int stored = 0;
        for (const QList<QByteArray>& messages : readStore(mStore)) {
            stored += messages.size();
        }
        QCOMPARE(stored, 6);

        auto* page = qobject_cast<SummaryPage*>(wizard.currentPage());
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("saveReport"))->isEnabled());
        QString error;
        const QString csv = mTmp.filePath(QStringLiteral("report%1.csv").arg(mCase));
        QVERIFY2(page->saveReport(csv, &error), qPrintable(error));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.first().startsWith("record,n,source,offset,length"));
        QCOMPARE(std::count_if(lines.cbegin(), lines.cend(),
                               [](const QByteArray& line) { return line.startsWith("message,"); }),
                 6);
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray& line) {
            return line.startsWith("run,") && line.contains(",6,6,0,0,0,");
        }));
    }

    void sourceOverlappingTheStoreIsAskedAgain()
    {
        makeThunderbirdProfile(mHome, 3);
        // The store inside the profile: reading the profile would read what the run writes.
        mStore = profileDirectory(mHome) + "/store";
        ImportAssistant wizard;
        QString warning;
        goToRun(wizard, {chooseDirectory(profileDirectory(mHome)), cancel(&warning), cancel()});
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 60000);
        QVERIFY2(warning.contains(QLatin1String("overlaps the store")), qPrintable(warning));
        click(&wizard, QWizard::CommitButton);
        QCOMPARE(summary(wizard, "outcome"), QStringLiteral("No source was chosen, so nothing was imported."));
        QCOMPARE(summary(wizard, "imported"), QStringLiteral("0"));
        QVERIFY(readStore(mStore).value(QStringLiteral("Thunderbird-Import/Inbox")).isEmpty());
    }

    void cancelInTheMiddleLeavesCompleteMessages()
    {
        const int total = 20000;
        const QMap<QString, QList<QByteArray>> expected = makeThunderbirdProfile(mHome, total);
        ImportAssistant wizard;
        goToRun(wizard, {chooseDirectory(profileDirectory(mHome))});

        // Cancel once the Inbox is under way, while import() is on the stack: only a
        // window that stays responsive gets the click through.
        auto* bar = wizard.runPage()->panel()->findChild<QProgressBar*>(QStringLiteral("done_current"));
        QVERIFY(bar);
        bool clicked = false;
        QTimer canceller;
        connect(&canceller, &QTimer::timeout, this, [&] {
            if (!clicked && wizard.runPage()->isRunning() && bar->value() > 0 && bar->value() < 50) {
                clicked = true;
                click(&wizard, QWizard::CancelButton);
            }
        });
        canceller.start(1);
        QTRY_VERIFY_WITH_TIMEOUT(wizard.currentPage()->isComplete(), 120000);
        QVERIFY(clicked);
        // The wizard waited for the run instead of closing under it.
        QVERIFY(wizard.isVisible());
        QCOMPARE(wizard.currentId(), int(ImportAssistant::RunPageId));
        QVERIFY(wizard.state().result.stopped);
        click(&wizard, QWizard::CommitButton);
        QCOMPARE(wizard.currentId(), int(ImportAssistant::SummaryPageId));
        QVERIFY2(summary(wizard, "outcome").startsWith(QLatin1String("The import was stopped.")),
                 qPrintable(summary(wizard, "outcome")));

        const QMap<QString, QList<QByteArray>> stored = readStore(mStore);
        const QList<QByteArray> inbox = stored.value(QStringLiteral("Thunderbird-Import/Inbox"));
        QVERIFY2(!inbox.isEmpty() && inbox.size() < total, qPrintable(QString::number(inbox.size())));
        // Inbox.sbd/Work comes before the Inbox, whole.
        QCOMPARE(stored.value(QStringLiteral("Thunderbird-Import/Inbox/Work")).size(), 2);
        QCOMPARE(summary(wizard, "imported"), QString::number(inbox.size() + 2));
        const QList<QByteArray>& all = expected.value(QStringLiteral("Thunderbird-Import/Inbox"));
        // Every stored message is one of the source's, whole, and none twice; the
        // folders after the Inbox were never begun.
        QSet<QByteArray> seen;
        for (const QByteArray& message : inbox) {
            QVERIFY2(all.contains(message), message.left(200).constData());
            QVERIFY(!seen.contains(message));
            seen.insert(message);
        }
        QVERIFY(!stored.contains(QStringLiteral("Thunderbird-Import/Trash")));
        QVERIFY(QDir(mStore + "/.Thunderbird-Import.directory/Inbox/tmp").isEmpty());
    }
};

QTEST_MAIN(ImportAssistantTest)
#include "tst_importassistant.moc"
