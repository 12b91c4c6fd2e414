// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <Ferry/Core/filedialogs.h>

#include <QList>
#include <QStringList>

// Answers the filters' file and directory dialogs from a queue and records what each
// asked for. Installs itself on construction and restores the default when destroyed.
class RecordingDialogs : public Ferry::FileDialogs
{
public:
    enum Kind { ExistingDirectory, OpenFileName, OpenFileNames };
    struct Request {
        Kind kind;
        QWidget* parent;
        QString caption;
        QString dir;
        QString filter;
        QFileDialog::Options options;
    };

    RecordingDialogs();
    ~RecordingDialogs() override;

    QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                 QFileDialog::Options options) override;
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            QFileDialog::Options options) override;
    QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter, QFileDialog::Options options) override;

    // Each dialog takes the next answer; an empty queue answers as a cancelled dialog.
    QList<QStringList> answers;
    QList<Request> requests;

private:
    QStringList next();
};
