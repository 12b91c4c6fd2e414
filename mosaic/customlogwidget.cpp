// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "customlogwidget.h"

#include <tarni18n.h>

#include <QEvent>
#include <QStyle>

namespace Mosaic {

namespace {
// Readable on both light and dark bases: a dark red on light backgrounds, a light
// red on dark ones.
QColor errorColour(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightness() < 128 ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x00, 0x20);
}
} // namespace

CustomLogWidget::CustomLogWidget(QWidget* parent)
    : QListWidget(parent)
{
    // A run can log thousands of lines; all entries are one line high.
    setUniformItemSizes(true);
    const int iconExtent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    setIconSize(QSize(iconExtent, iconExtent));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAccessibleName(i18n("Import log"));
}

CustomLogWidget::~CustomLogWidget() = default;

void CustomLogWidget::addInfoLogEntry(const QString& text)
{
    addEntry(text, Info);
}

void CustomLogWidget::addErrorLogEntry(const QString& text)
{
    addEntry(text, Error);
}

void CustomLogWidget::addEntry(const QString& text, LogType type)
{
    auto* item = new QListWidgetItem(text);
    item->setData(LogTypeRole, int(type));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setData(Qt::AccessibleTextRole,
                  type == Error ? i18nc("log entry that reports a failure", "Error: %1", text) : text);
    decorate(item);
    insertItem(count(), item);
}

void CustomLogWidget::decorate(QListWidgetItem* item) const
{
    if (item->data(LogTypeRole).toInt() == Error) {
        item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
        item->setForeground(errorColour(palette()));
    } else {
        item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    }
}

void CustomLogWidget::changeEvent(QEvent* event)
{
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        for (int i = 0; i < count(); ++i) {
            decorate(item(i));
        }
    }
}

} // namespace Mosaic
