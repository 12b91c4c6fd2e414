// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QWidget>

#include <memory>

class QListWidgetItem;

namespace Ferry {

// The panel a host shows while an import runs: a status line, the source and target
// of the message in hand, the item being read, a bar for the file or folder in hand,
// a bar for the whole run, and a log of info and error lines.
//
// Its display operations carry the names of FilterInfoGui's, so a sink can forward a
// relay's reports one to one (ImportMailsWidgetSink does).
class FERRY_EXPORT ImportMailsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ImportMailsWidget(QWidget* parent = nullptr);
    ~ImportMailsWidget() override;

    void setStatusMessage(const QString& status);
    void setFrom(const QString& from);
    void setTo(const QString& to);
    void setCurrent(const QString& current);
    // Progress values go to the bars unaltered (range 0..100).
    void setCurrent(int percent);
    void setOverall(int percent);
    // The figures of the run below the bars: messages done, bytes of the source, a rate
    // and the time left, as the host words them.
    void setDetails(const QString& details);
    void addInfoLogEntry(const QString& log);
    void addErrorLogEntry(const QString& log);
    // Appends `item` to the log; the log takes ownership.
    void addItem(QListWidgetItem* item);
    // Makes the last log entry current and scrolls to it; clears the current entry
    // of an empty log.
    void setLastCurrentItem();
    // Empties the log, resets both bars and blanks source, target, current item and the
    // figures. The status line is kept.
    void clear();

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
