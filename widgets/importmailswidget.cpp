// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "importmailswidget.h"

#include <customlogwidget.h>
#include <tarni18n.h>

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Ferry {

// Builds the import panel and passes each setter's value straight to the child widget that shows
// it. The constructor creates Private and has setupUi() lay out a two-column grid of captions,
// texts and bars with the log beneath it. From then on every method reaches the children through
// d, so none of them works before setupUi() has run. The children belong to the Qt parent tree,
// and Private merely points at them.
class ImportMailsWidget::Private
{
public:
    void setupUi(QWidget* widget);

    QVBoxLayout* outerLayout = nullptr;
    QVBoxLayout* panelLayout = nullptr;
    QGridLayout* fieldsLayout = nullptr;
    QLabel* statusText = nullptr;
    QLabel* currentText = nullptr; // what is being imported now
    QLabel* fromCaption = nullptr;
    QLabel* fromText = nullptr;
    QLabel* toCaption = nullptr;
    QLabel* toText = nullptr;
    QLabel* currentCaption = nullptr;
    QProgressBar* currentBar = nullptr;
    QLabel* totalCaption = nullptr;
    QProgressBar* totalBar = nullptr;
    QLabel* detailsText = nullptr; // the run's figures
    Mosaic::CustomLogWidget* log = nullptr;
};

namespace {
// With `expanding` the label takes the spare width of its column; otherwise it keeps the default
// size policy of QLabel.
QLabel* makeLabel(QWidget* parent, const char* objectName, const QString& text, bool expanding)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setWordWrap(false);
    label->setText(text);
    if (expanding) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHorizontalStretch(0);
        policy.setVerticalStretch(0);
        // The new policy replaces the label's own one, so its height-for-width flag is carried
        // over.
        policy.setHeightForWidth(label->sizePolicy().hasHeightForWidth());
        label->setSizePolicy(policy);
    }
    return label;
}

// The range stays at the QProgressBar default of 0 to 100. A new bar has no valid value yet, so 0
// is set to make it start as an empty bar at 0%.
QProgressBar* makeBar(QWidget* parent, const char* objectName)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(objectName));
    bar->setValue(0);
    return bar;
}
} // namespace

void ImportMailsWidget::Private::setupUi(QWidget* widget)
{
    // A name already given to the widget is kept.
    if (widget->objectName().isEmpty()) {
        widget->setObjectName(QStringLiteral("ImportMailsWidget"));
    }
    widget->resize(400, 300);

    outerLayout = new QVBoxLayout(widget);
    outerLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    // Without margins of its own the panel lines up with whatever layout the host puts it in.
    outerLayout->setContentsMargins(0, 0, 0, 0);

    // Created without a parent; addLayout() further down hands it to the outer layout, as it does
    // the grid to this one.
    panelLayout = new QVBoxLayout();
    panelLayout->setObjectName(QStringLiteral("verticalLayout"));

    fieldsLayout = new QGridLayout();
    fieldsLayout->setObjectName(QStringLiteral("gridLayout"));
    fieldsLayout->setContentsMargins(0, 0, 0, 0);

    // Row 0 spans both columns, since the status line has no caption.
    statusText = makeLabel(widget, "textStatus", QString(), false);
    statusText->setAlignment(Qt::AlignTop);
    fieldsLayout->addWidget(statusText, 0, 0, 1, 2);

    currentText = makeLabel(widget, "current", i18n("..."), true);
    // Column 0 of this row stays empty, which aligns the text with the values of the rows below.
    fieldsLayout->addWidget(currentText, 1, 1);

    fromCaption = makeLabel(widget, "textLabel1_3", i18n("From:"), false);
    fieldsLayout->addWidget(fromCaption, 2, 0);
    fromText = makeLabel(widget, "from", i18n("..."), true);
    fieldsLayout->addWidget(fromText, 2, 1);

    toCaption = makeLabel(widget, "textLabel2", i18n("To:"), false);
    fieldsLayout->addWidget(toCaption, 3, 0);
    toText = makeLabel(widget, "to", i18n("..."), true);
    fieldsLayout->addWidget(toText, 3, 1);

    currentCaption = makeLabel(widget, "textLabel3", i18n("Current:"), false);
    fieldsLayout->addWidget(currentCaption, 4, 0);
    currentBar = makeBar(widget, "done_current");
    fieldsLayout->addWidget(currentBar, 4, 1);

    totalCaption = makeLabel(widget, "textLabel4", i18n("Total:"), false);
    fieldsLayout->addWidget(totalCaption, 5, 0);
    totalBar = makeBar(widget, "done_overall");
    fieldsLayout->addWidget(totalBar, 5, 1);

    detailsText = makeLabel(widget, "details", QString(), true);
    fieldsLayout->addWidget(detailsText, 6, 0, 1, 2);

    panelLayout->addLayout(fieldsLayout);

    log = new Mosaic::CustomLogWidget(widget);
    log->setObjectName(QStringLiteral("log"));
    panelLayout->addWidget(log);

    outerLayout->addLayout(panelLayout);

    // Matches slots named on_<object name>_<signal> to the children, so it has to follow the
    // setObjectName() calls.
    QMetaObject::connectSlotsByName(widget);
}

ImportMailsWidget::ImportMailsWidget(QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    d->setupUi(this);
}

// Defaulted here and not in the header because unique_ptr needs the complete Private to delete it.
ImportMailsWidget::~ImportMailsWidget() = default;

void ImportMailsWidget::setStatusMessage(const QString& status)
{
    d->statusText->setText(status);
}

void ImportMailsWidget::setFrom(const QString& from)
{
    d->fromText->setText(from);
}

void ImportMailsWidget::setTo(const QString& to)
{
    d->toText->setText(to);
}

void ImportMailsWidget::setCurrent(const QString& current)
{
    d->currentText->setText(current);
}

// QProgressBar ignores a value outside its range: after 62, a call with 101 leaves the bar at 62.
void ImportMailsWidget::setCurrent(int percent)
{
    d->currentBar->setValue(percent);
}

void ImportMailsWidget::setOverall(int percent)
{
    d->totalBar->setValue(percent);
}

void ImportMailsWidget::setDetails(const QString& details)
{
    d->detailsText->setText(details);
}

void ImportMailsWidget::addInfoLogEntry(const QString& log)
{
    d->log->addInfoLogEntry(log);
}

void ImportMailsWidget::addErrorLogEntry(const QString& log)
{
    d->log->addErrorLogEntry(log);
}

void ImportMailsWidget::addItem(QListWidgetItem* item)
{
    // Rows count from 0, so with three entries the new one goes in at row 3, the end.
    d->log->insertItem(d->log->count(), item);
}

void ImportMailsWidget::setLastCurrentItem()
{
    const int count = d->log->count();
    // With four entries this is row 3. An empty log gives null, which clears the current entry and
    // leaves nothing to scroll to.
    QListWidgetItem* last = count > 0 ? d->log->item(count - 1) : nullptr;
    d->log->setCurrentItem(last);
    if (last) {
        d->log->scrollToItem(last);
    }
}

// The texts become empty here and do not return to the "..." that setupUi() gave them.
void ImportMailsWidget::clear()
{
    d->log->clear();
    d->currentBar->setValue(0);
    d->totalBar->setValue(0);
    d->currentText->setText(QString());
    d->fromText->setText(QString());
    d->toText->setText(QString());
    d->detailsText->setText(QString());
}

} // namespace Ferry
