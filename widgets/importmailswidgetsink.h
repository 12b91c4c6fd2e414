// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>
#include <Ferry/Core/filterinfogui.h>

#include <QPointer>

#include <functional>

namespace Ferry {

class ImportMailsWidget;

// A sink that shows a relay's reports on an ImportMailsWidget:
//
//     auto* panel = new ImportMailsWidget(window);
//     info.setFilterInfoGui(new ImportMailsWidgetSink(panel));
//
// Log lines are appended and scrolled into view; alerts are shown in a modal message
// box over the panel's window, which is also the parent of the filters' dialogs.
//
// An import runs on the GUI thread, so after each report the sink lets pending events
// through: the panel repaints, and a Cancel button that calls
// FilterInfo::terminateASAP() can be clicked. A host must keep the rest of its window
// from starting a second run meanwhile.
//
// The widget is not owned; when it is destroyed first the sink drops every report.
class FERRY_EXPORT ImportMailsWidgetSink : public FilterInfoGui
{
public:
    explicit ImportMailsWidgetSink(ImportMailsWidget* widget);
    ~ImportMailsWidgetSink() override;

    void setStatusMessage(const QString& status) override;
    void setFrom(const QString& from) override;
    void setTo(const QString& to) override;
    void setCurrent(const QString& current) override;
    void setCurrent(int percent) override;
    void setOverall(int percent) override;
    void addInfoLogEntry(const QString& log) override;
    void addErrorLogEntry(const QString& log) override;
    void clear() override;
    void alert(const QString& message) override;
    QWidget* parent() const override;

    ImportMailsWidget* widget() const;

private:
    // Updates the widget, if it still exists, and lets pending events through.
    void show(const std::function<void(ImportMailsWidget&)>& update);

    QPointer<ImportMailsWidget> mWidget;
};

} // namespace Ferry
