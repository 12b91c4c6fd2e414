// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QListWidget>

namespace Mosaic {

// A list of log lines of two kinds, info and error, told apart at a glance: each
// entry carries an icon of its kind, errors are drawn in an error colour, and an
// error's accessible text starts with "Error:" so that a screen reader announces it
// as one. The kind of an entry is kept in its LogTypeRole data.
class CustomLogWidget : public QListWidget
{
    Q_OBJECT
public:
    enum LogType {
        Info = 1,
        Error = 2,
    };
    static constexpr int LogTypeRole = Qt::UserRole + 1;

    explicit CustomLogWidget(QWidget* parent = nullptr);
    ~CustomLogWidget() override;

    // Each appends one entry at the end of the list.
    void addInfoLogEntry(const QString& text);
    void addErrorLogEntry(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void addEntry(const QString& text, LogType type);
    void decorate(QListWidgetItem* item) const;
};

} // namespace Mosaic
