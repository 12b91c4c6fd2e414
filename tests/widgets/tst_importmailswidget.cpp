// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Widgets/importmailswidget.h>
#include <Ferry/Widgets/importmailswidgetsink.h>

#include <customlogwidget.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace Ferry;

namespace {
// Checks the import panel from the outside, finding its children by object name, so those names
// are under test as much as the texts and values. The first tests pin the cells, spans and nesting
// of a new widget, the next ones drive its setters and clear(), and the last puts the panel behind
// a FilterInfo through a sink and reads the same labels, bars and log back. Each test builds its
// own objects, so their order does not matter.
template <typename T>
T* child(const QWidget& w, const char* name)
{
    return w.findChild<T*>(QLatin1String(name));
}

// Gives a marker for a label that is not found, so a comparison fails with a readable text instead
// of dereferencing null. A label that exists but is empty still gives an empty string, which the
// checks after clear() depend on.
QString labelText(const QWidget& w, const char* name)
{
    auto* label = child<QLabel>(w, name);
    return label ? label->text() : QStringLiteral("<missing>");
}

// Takes the rows from the top down, so comparing the list checks the order of the entries too. The
// widget passed in must have a child named "log".
QStringList logTexts(const QWidget& w)
{
    QStringList out;
    auto* log = child<Mosaic::CustomLogWidget>(w, "log");
    for (int i = 0; i < log->count(); ++i) {
        out << log->item(i)->text();
    }
    return out;
}
} // namespace

class ImportMailsWidgetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One row for each occupied cell of the grid. Captions sit in column 0 and values in column 1;
    // only the status line spans both.
    void grid_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("columnSpan");
        QTest::addColumn<QString>("text"); // a null text marks a progress bar
        QTest::addColumn<bool>("expanding");
        // The empty string here is not null, so grid() treats the row as a label with no text;
        // only the QString() of the two bars is null.
        QTest::newRow("textStatus") << "textStatus" << 0 << 0 << 2 << "" << false;
        QTest::newRow("current") << "current" << 1 << 1 << 1 << "..." << true;
        QTest::newRow("textLabel1_3") << "textLabel1_3" << 2 << 0 << 1 << "From:" << false;
        QTest::newRow("from") << "from" << 2 << 1 << 1 << "..." << true;
        QTest::newRow("textLabel2") << "textLabel2" << 3 << 0 << 1 << "To:" << false;
        QTest::newRow("to") << "to" << 3 << 1 << 1 << "..." << true;
        QTest::newRow("textLabel3") << "textLabel3" << 4 << 0 << 1 << "Current:" << false;
        // The last value of a bar's row is never compared, as grid() returns before it looks at
        // the size policy.
        QTest::newRow("done_current") << "done_current" << 4 << 1 << 1 << QString() << false;
        QTest::newRow("textLabel4") << "textLabel4" << 5 << 0 << 1 << "Total:" << false;
        QTest::newRow("done_overall") << "done_overall" << 5 << 1 << 1 << QString() << false;
    }

    // A new widget: every child in its cell with its caption or placeholder, bars at 0.
    void grid()
    {
        QFETCH(QString, name);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, columnSpan);
        QFETCH(QString, text);
        QFETCH(bool, expanding);
        ImportMailsWidget w;
        auto* grid = w.findChild<QGridLayout*>(QStringLiteral("gridLayout"));
        // QVERIFY leaves the function when it fails, so the lines after each check may use the
        // pointer.
        QVERIFY(grid);
        QLayoutItem* item = grid->itemAtPosition(row, column);
        QVERIFY(item && item->widget());
        QCOMPARE(item->widget()->objectName(), name);
        int r, c, rs, cs;
        // itemAtPosition() finds a spanning item from any cell it covers, so it can't tell where
        // the item starts or how wide it is. The spans have to be asked for separately: 2 columns
        // for "textStatus", 1 for the others.
        grid->getItemPosition(grid->indexOf(item->widget()), &r, &c, &rs, &cs);
        QCOMPARE(rs, 1);
        QCOMPARE(cs, columnSpan);

        // Has to be isNull() and not isEmpty(): the text of "textStatus" is empty too, and it
        // would then be taken for a bar.
        if (text.isNull()) {
            auto* bar = qobject_cast<QProgressBar*>(item->widget());
            QVERIFY(bar);
            QCOMPARE(bar->value(), 0);
            QCOMPARE(bar->minimum(), 0);
            QCOMPARE(bar->maximum(), 100);
            return;
        }
        auto* label = qobject_cast<QLabel*>(item->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QVERIFY(!label->wordWrap());
        const QSizePolicy policy = label->sizePolicy();
        // Compares two truth values, so a caption passes with any horizontal policy other than
        // Expanding.
        QCOMPARE(policy.horizontalPolicy() == QSizePolicy::Expanding, expanding);
        QCOMPARE(policy.verticalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(policy.horizontalStretch(), 0);
    }

    // Walks the nesting from the outside in: the outer box holds just the inner one, which holds
    // the grid and, below it, the log. Each cast is verified before the next step goes through it.
    void structure()
    {
        ImportMailsWidget w;
        QCOMPARE(w.objectName(), QStringLiteral("ImportMailsWidget"));
        QCOMPARE(w.size(), QSize(400, 300));
        QCOMPARE(QString::fromLatin1(w.metaObject()->className()), QStringLiteral("Ferry::ImportMailsWidget"));

        auto* outer = qobject_cast<QVBoxLayout*>(w.layout());
        QVERIFY(outer);
        QCOMPARE(outer->objectName(), QStringLiteral("verticalLayout_2"));
        QCOMPARE(outer->contentsMargins(), QMargins());
        QCOMPARE(outer->count(), 1);
        auto* inner = qobject_cast<QVBoxLayout*>(outer->itemAt(0)->layout());
        QVERIFY(inner);
        QCOMPARE(inner->objectName(), QStringLiteral("verticalLayout"));
        QCOMPARE(inner->count(), 2);
        auto* grid = qobject_cast<QGridLayout*>(inner->itemAt(0)->layout());
        QVERIFY(grid);
        QCOMPARE(grid->objectName(), QStringLiteral("gridLayout"));
        QCOMPARE(grid->contentsMargins(), QMargins());
        // The cell to the left of "current" has no caption. The rows of grid_data() can only
        // describe occupied cells, so the gap is checked here.
        QCOMPARE(grid->itemAtPosition(1, 0), nullptr);
        auto* log = qobject_cast<Mosaic::CustomLogWidget*>(inner->itemAt(1)->widget());
        QVERIFY(log);
        QCOMPARE(log->objectName(), QStringLiteral("log"));
        QCOMPARE(log->count(), 0);
        // Tests a single flag, because alignment() can carry horizontal bits as well.
        QVERIFY(child<QLabel>(w, "textStatus")->alignment() & Qt::AlignTop);
    }

    // The run's figures go below the bars, and a new run starts without them.
    void detailsAndClear()
    {
        ImportMailsWidget w;
        auto* details = child<QLabel>(w, "details");
        QVERIFY(details->text().isEmpty());
        w.setDetails(QStringLiteral("12 messages, 3 a second, 0:04 left"));
        QCOMPARE(details->text(), QStringLiteral("12 messages, 3 a second, 0:04 left"));
        QVERIFY(!details->wordWrap());
        w.clear();
        QVERIFY(details->text().isEmpty());
    }

    void settersAndClear()
    {
        ImportMailsWidget w;
        w.setStatusMessage(QStringLiteral("Importing"));
        w.setFrom(QStringLiteral("../Inbox"));
        w.setTo(QStringLiteral("Inbox"));
        w.setCurrent(QStringLiteral("message 3"));
        // The overload for numbers moves the bar, while the one for strings sets the label. The
        // label must still read "message 3" afterwards.
        w.setCurrent(42);
        w.setOverall(7);
        w.addInfoLogEntry(QStringLiteral("one"));
        w.addErrorLogEntry(QStringLiteral("two"));
        w.addItem(new QListWidgetItem(QStringLiteral("three")));
        QCOMPARE(labelText(w, "textStatus"), QStringLiteral("Importing"));
        QCOMPARE(labelText(w, "from"), QStringLiteral("../Inbox"));
        QCOMPARE(labelText(w, "to"), QStringLiteral("Inbox"));
        QCOMPARE(labelText(w, "current"), QStringLiteral("message 3"));
        QCOMPARE(child<QProgressBar>(w, "done_current")->value(), 42);
        QCOMPARE(child<QProgressBar>(w, "done_overall")->value(), 7);
        QCOMPARE(logTexts(w), (QStringList{"one", "two", "three"}));

        w.setLastCurrentItem();
        auto* log = child<Mosaic::CustomLogWidget>(w, "log");
        // Three entries were added, so the last row is 2.
        QCOMPARE(log->currentRow(), 2);

        w.clear();
        // clear() keeps the status line but empties the other three labels; they do not go back to
        // the "..." of a new widget.
        QCOMPARE(labelText(w, "textStatus"), QStringLiteral("Importing"));
        for (const char* name : {"from", "to", "current"}) {
            QCOMPARE(labelText(w, name), QString());
        }
        QCOMPARE(child<QProgressBar>(w, "done_current")->value(), 0);
        QCOMPARE(child<QProgressBar>(w, "done_overall")->value(), 0);
        QCOMPARE(log->count(), 0);
        // With no rows left, the call must cope and leave no current item.
        w.setLastCurrentItem();
        QCOMPARE(log->currentItem(), nullptr);
    }

    // Info and error entries differ in icon and colour, and an error says so to a
    // screen reader.
    void logEntryKinds()
    {
        Mosaic::CustomLogWidget log;
        log.addInfoLogEntry(QStringLiteral("Start import file Inbox..."));
        log.addErrorLogEntry(QStringLiteral("Could not import /tmp/x"));
        QCOMPARE(log.count(), 2);
        QListWidgetItem* info = log.item(0);
        QListWidgetItem* error = log.item(1);
        QCOMPARE(info->data(Mosaic::CustomLogWidget::LogTypeRole).toInt(), int(Mosaic::CustomLogWidget::Info));
        QCOMPARE(error->data(Mosaic::CustomLogWidget::LogTypeRole).toInt(), int(Mosaic::CustomLogWidget::Error));
        QCOMPARE(error->text(), QStringLiteral("Could not import /tmp/x"));
        // The prefix is in the accessible text only; the visible text above stays as it was passed
        // in.
        QCOMPARE(error->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Error: Could not import /tmp/x"));
        QCOMPARE(info->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Start import file Inbox..."));
        QVERIFY(!info->icon().isNull());
        QVERIFY(!error->icon().isNull());
        QVERIFY(info->icon().cacheKey() != error->icon().cacheKey());
        QVERIFY(error->foreground().color() != info->foreground().color());
        // Without this check, an error in the plain text colour would pass as long as the info
        // entry had another one.
        QVERIFY(error->foreground().color() != log.palette().color(QPalette::Text));
    }

    // Two lines put a running import on the panel; the sink survives the panel.
    void sinkForwardsReports()
    {
        QWidget window;
        // Made on the heap so that it can be deleted below while the window and the FilterInfo
        // live on.
        auto* panel = new ImportMailsWidget(&window);
        FilterInfo info;
        info.setFilterInfoGui(new ImportMailsWidgetSink(panel));

        info.setStatusMessage(QStringLiteral("Importing"));
        info.setFrom(QStringLiteral("../Inbox"));
        info.setTo(QStringLiteral("Inbox"));
        info.setCurrent(QStringLiteral("3"));
        info.setCurrent(30);
        info.setOverall(60);
        info.addInfoLogEntry(QStringLiteral("one"));
        info.addErrorLogEntry(QStringLiteral("two"));
        QCOMPARE(labelText(*panel, "textStatus"), QStringLiteral("Importing"));
        QCOMPARE(labelText(*panel, "from"), QStringLiteral("../Inbox"));
        QCOMPARE(labelText(*panel, "to"), QStringLiteral("Inbox"));
        QCOMPARE(labelText(*panel, "current"), QStringLiteral("3"));
        QCOMPARE(child<QProgressBar>(*panel, "done_current")->value(), 30);
        QCOMPARE(child<QProgressBar>(*panel, "done_overall")->value(), 60);
        QCOMPARE(logTexts(*panel), (QStringList{"one", "two"}));
        // The newest of the two entries is current, though setLastCurrentItem() was not called
        // here.
        QCOMPARE(child<Mosaic::CustomLogWidget>(*panel, "log")->currentRow(), 1);
        QCOMPARE(info.parentWidget(), &window);

        QString shown;
        // alert() does not return until its box is closed, so the closing is queued first and runs
        // in the box's own event loop. The box is looked for among the top-level widgets, since
        // the test holds no pointer to it.
        QTimer::singleShot(0, this, [&] {
            const QWidgetList widgets = QApplication::topLevelWidgets();
            for (QWidget* w : widgets) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    shown = box->text();
                    box->accept();
                }
            }
        });
        info.alert(QStringLiteral("Unable to open x, skipping"));
        // Still empty if the timer found no visible message box.
        QCOMPARE(shown, QStringLiteral("Unable to open x, skipping"));

        info.clear();
        QCOMPARE(logTexts(*panel), QStringList{});

        delete panel;
        // With the panel gone, reports must be dropped without touching it, and getting past these
        // calls is part of the test.
        info.addInfoLogEntry(QStringLiteral("dropped"));
        info.setOverall(100);
        QCOMPARE(info.parentWidget(), nullptr);
    }
};

QTEST_MAIN(ImportMailsWidgetTest)
#include "tst_importmailswidget.moc"
