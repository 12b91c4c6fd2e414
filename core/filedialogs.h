// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

namespace Ferry {

// The one place through which filters ask the user for files and directories.
// The default shows the Qt dialogs with exactly the arguments given. Tests and the
// command-line host install their own answers with setInstance().
class FERRY_EXPORT FileDialogs
{
public:
    FileDialogs();
    virtual ~FileDialogs();

    virtual QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                         QFileDialog::Options options);
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter, QFileDialog::Options options);
    virtual QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                         const QString& filter, QFileDialog::Options options);

    // The dialogs in force: the one installed, or the Qt default.
    static FileDialogs* instance();
    // Installs `dialogs` (not owned; null restores the default).
    static void setInstance(FileDialogs* dialogs);

private:
    Q_DISABLE_COPY(FileDialogs)
};

} // namespace Ferry
