// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "recordingdialogs.h"

// Takes the place of the file dialogs for as long as the object lives, by registering itself as
// their instance. Each call first records its request and then uses up one queued answer, so the
// answers have to be queued in the order the dialogs will open.
RecordingDialogs::RecordingDialogs()
{
    Ferry::FileDialogs::setInstance(this);
}

RecordingDialogs::~RecordingDialogs()
{
    Ferry::FileDialogs::setInstance(nullptr);
}

QStringList RecordingDialogs::next()
{
    return answers.isEmpty() ? QStringList() : answers.takeFirst();
}

QString RecordingDialogs::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                               QFileDialog::Options options)
{
    requests.append({ExistingDirectory, parent, caption, dir, QString(), options});
    const QStringList a = next();
    return a.isEmpty() ? QString() : a.first();
}

QString RecordingDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                          const QString& filter, QFileDialog::Options options)
{
    requests.append({OpenFileName, parent, caption, dir, filter, options});
    // An answer is a list even for a single name: {"/a", "/b"} yields "/a", and "/b" is dropped
    // with it. An empty list acts as a cancel.
    const QStringList a = next();
    return a.isEmpty() ? QString() : a.first();
}

QStringList RecordingDialogs::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                               const QString& filter, QFileDialog::Options options)
{
    requests.append({OpenFileNames, parent, caption, dir, filter, options});
    return next();
}
