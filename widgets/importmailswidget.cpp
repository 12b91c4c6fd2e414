#include "importmailswidget.h"

#include <customlogwidget.h>
#include <tarni18n.h>

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Ferry {

class ImportMailsWidget::Private
{
public:
    void setupUi(QWidget* widget);

    QVBoxLayout* verticalLayout_2 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* textStatus = nullptr;
    QLabel* current = nullptr;
    QLabel* textLabel1_3 = nullptr;
    QLabel* from = nullptr;
    QLabel* textLabel2 = nullptr;
    QLabel* to = nullptr;
    QLabel* textLabel3 = nullptr;
    QProgressBar* done_current = nullptr;
    QLabel* textLabel4 = nullptr;
    QProgressBar* done_overall = nullptr;
    Mosaic::CustomLogWidget* log = nullptr;
};

namespace {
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
        policy.setHeightForWidth(label->sizePolicy().hasHeightForWidth());
        label->setSizePolicy(policy);
    }
    return label;
}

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
    if (widget->objectName().isEmpty()) {
        widget->setObjectName(QStringLiteral("ImportMailsWidget"));
    }
    widget->resize(400, 300);

    verticalLayout_2 = new QVBoxLayout(widget);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);

    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);

    textStatus = makeLabel(widget, "textStatus", QString(), false);
    textStatus->setAlignment(Qt::AlignTop);
    gridLayout->addWidget(textStatus, 0, 0, 1, 2);

    current = makeLabel(widget, "current", i18n("..."), true);
    gridLayout->addWidget(current, 1, 1);

    textLabel1_3 = makeLabel(widget, "textLabel1_3", i18n("From:"), false);
    gridLayout->addWidget(textLabel1_3, 2, 0);
    from = makeLabel(widget, "from", i18n("..."), true);
    gridLayout->addWidget(from, 2, 1);

    textLabel2 = makeLabel(widget, "textLabel2", i18n("To:"), false);
    gridLayout->addWidget(textLabel2, 3, 0);
    to = makeLabel(widget, "to", i18n("..."), true);
    gridLayout->addWidget(to, 3, 1);

    textLabel3 = makeLabel(widget, "textLabel3", i18n("Current:"), false);
    gridLayout->addWidget(textLabel3, 4, 0);
    done_current = makeBar(widget, "done_current");
    gridLayout->addWidget(done_current, 4, 1);

    textLabel4 = makeLabel(widget, "textLabel4", i18n("Total:"), false);
    gridLayout->addWidget(textLabel4, 5, 0);
    done_overall = makeBar(widget, "done_overall");
    gridLayout->addWidget(done_overall, 5, 1);

    verticalLayout->addLayout(gridLayout);

    log = new Mosaic::CustomLogWidget(widget);
    log->setObjectName(QStringLiteral("log"));
    verticalLayout->addWidget(log);

    verticalLayout_2->addLayout(verticalLayout);

    QMetaObject::connectSlotsByName(widget);
}

ImportMailsWidget::ImportMailsWidget(QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    d->setupUi(this);
}

ImportMailsWidget::~ImportMailsWidget() = default;

void ImportMailsWidget::setStatusMessage(const QString& status)
{
    d->textStatus->setText(status);
}

void ImportMailsWidget::setFrom(const QString& from)
{
    d->from->setText(from);
}

void ImportMailsWidget::setTo(const QString& to)
{
    d->to->setText(to);
}

void ImportMailsWidget::setCurrent(const QString& current)
{
    d->current->setText(current);
}

void ImportMailsWidget::setCurrent(int percent)
{
    d->done_current->setValue(percent);
}

void ImportMailsWidget::setOverall(int percent)
{
    d->done_overall->setValue(percent);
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
    d->log->insertItem(d->log->count(), item);
}

void ImportMailsWidget::setLastCurrentItem()
{
    const int count = d->log->count();
    QListWidgetItem* last = count > 0 ? d->log->item(count - 1) : nullptr;
    d->log->setCurrentItem(last);
    if (last) {
        d->log->scrollToItem(last);
    }
}

void ImportMailsWidget::clear()
{
    d->log->clear();
    d->done_current->setValue(0);
    d->done_overall->setValue(0);
    d->current->setText(QString());
    d->from->setText(QString());
    d->to->setText(QString());
}

} // namespace Ferry
