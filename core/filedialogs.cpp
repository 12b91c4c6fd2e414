// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filedialogs.h"

namespace Ferry {

namespace {
// Null means that the Qt dialogs are in force. The pointer is borrowed, so whoever installs an
// object must call setInstance(nullptr) before destroying it.
FileDialogs* s_installed = nullptr;
} // namespace

FileDialogs::FileDialogs() = default;
FileDialogs::~FileDialogs() = default;

QString FileDialogs::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                          QFileDialog::Options options)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}

QString FileDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter, QFileDialog::Options options)
{
    // The null argument is Qt's selected-filter output, so callers cannot learn which filter the
    // user picked.
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, nullptr, options);
}

QStringList FileDialogs::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                          const QString& filter, QFileDialog::Options options)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter, nullptr, options);
}

FileDialogs* FileDialogs::instance()
{
    // Built on the first call, even when other dialogs are installed, and kept until exit, so the
    // returned address stays valid after a later setInstance(nullptr).
    static FileDialogs qtDialogs;
    return s_installed ? s_installed : &qtDialogs;
}

void FileDialogs::setInstance(FileDialogs* dialogs)
{
    s_installed = dialogs;
}

} // namespace Ferry
