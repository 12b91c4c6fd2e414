// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "clidialogs.h"

CliDialogs::CliDialogs(const QStringList& sources)
    : mSources(sources)
{
    // The registration lasts exactly as long as this object, since the destructor sets the
    // instance back to null, so keep it alive for the whole import.
    Ferry::FileDialogs::setInstance(this);
}

CliDialogs::~CliDialogs()
{
    Ferry::FileDialogs::setInstance(nullptr);
}

QString CliDialogs::getExistingDirectory(QWidget*, const QString&, const QString&, QFileDialog::Options)
{
    ++mAsked;
    // value(0) yields an empty string for an empty list; further sources are dropped.
    return mSources.value(0);
}

QString CliDialogs::getOpenFileName(QWidget*, const QString&, const QString&, const QString&, QFileDialog::Options)
{
    ++mAsked;
    return mSources.value(0);
}

QStringList CliDialogs::getOpenFileNames(QWidget*, const QString&, const QString&, const QString&,
                                         QFileDialog::Options)
{
    ++mAsked;
    return mSources;
}
