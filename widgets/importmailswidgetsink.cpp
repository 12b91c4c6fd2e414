// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "importmailswidgetsink.h"

#include "importmailswidget.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace Ferry {

// Forwards import reports to the panel through show(), which checks that the panel still exists,
// applies the update and then runs pending events. clear() and alert() go their own way: the first
// runs no events, the second opens a message box.
ImportMailsWidgetSink::ImportMailsWidgetSink(ImportMailsWidget* widget)
    : mWidget(widget)
{
}

ImportMailsWidgetSink::~ImportMailsWidgetSink() = default;

void ImportMailsWidgetSink::show(const std::function<void(ImportMailsWidget&)>& update)
{
    if (mWidget) {
        update(*mWidget);
        // Handlers run here may destroy the panel, so the widget is not touched after this line.
        QCoreApplication::processEvents();
    }
}

ImportMailsWidget* ImportMailsWidgetSink::widget() const
{
    return mWidget.data();
}

void ImportMailsWidgetSink::setStatusMessage(const QString& status)
{
    show([&](ImportMailsWidget& w) { w.setStatusMessage(status); });
}

void ImportMailsWidgetSink::setFrom(const QString& from)
{
    show([&](ImportMailsWidget& w) { w.setFrom(from); });
}

void ImportMailsWidgetSink::setTo(const QString& to)
{
    show([&](ImportMailsWidget& w) { w.setTo(to); });
}

void ImportMailsWidgetSink::setCurrent(const QString& current)
{
    show([&](ImportMailsWidget& w) { w.setCurrent(current); });
}

void ImportMailsWidgetSink::setCurrent(int percent)
{
    show([&](ImportMailsWidget& w) { w.setCurrent(percent); });
}

void ImportMailsWidgetSink::setOverall(int percent)
{
    show([&](ImportMailsWidget& w) { w.setOverall(percent); });
}

void ImportMailsWidgetSink::addInfoLogEntry(const QString& log)
{
    // Both steps share one update, so events run once, with the new line already scrolled into
    // view.
    show([&](ImportMailsWidget& w) {
        w.addInfoLogEntry(log);
        w.setLastCurrentItem();
    });
}

void ImportMailsWidgetSink::addErrorLogEntry(const QString& log)
{
    show([&](ImportMailsWidget& w) {
        w.addErrorLogEntry(log);
        w.setLastCurrentItem();
    });
}

void ImportMailsWidgetSink::clear()
{
    // The blanked panel is repainted when events are next processed, for instance by the following
    // report.
    if (mWidget) {
        mWidget->clear();
    }
}

void ImportMailsWidgetSink::alert(const QString& message)
{
    QMessageBox::information(parent(), QString(), message);
}

QWidget* ImportMailsWidgetSink::parent() const
{
    // Null once the panel is gone; alert() then opens a box without a parent.
    return mWidget ? mWidget->window() : nullptr;
}

} // namespace Ferry
