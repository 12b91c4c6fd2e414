// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <Ferry/Core/filedialogs.h>

// Answers every file or directory dialog a filter opens with the sources named on
// the command line, and remembers what was asked.
class CliDialogs : public Ferry::FileDialogs
{
public:
    explicit CliDialogs(const QStringList& sources);
    ~CliDialogs() override;

    QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                 QFileDialog::Options options) override;
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            QFileDialog::Options options) override;
    QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter, QFileDialog::Options options) override;

    int asked() const { return mAsked; }

private:
    QStringList mSources;
    int mAsked = 0;
};
