// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <Ferry/Core/filedialogs.h>

#include <QList>
#include <QStringList>

#include <functional>

namespace Ferry {
class StoreSession;
}

// The file and directory dialogs a filter opens during a run: the real ones, over
// the assistant's window, asked again while the answer is the store itself or
// overlaps it (a walk of it would read what the run writes). Installed for its
// lifetime.
//
// For a filter that finds its mail through a program's profiles (the Thunderbird
// family), a directory is asked for with the profile chooser: the profiles by name,
// the default one current, and "Other folder..." for the directory dialog.
class SourceDialogs : public Ferry::FileDialogs
{
public:
    // `profileSettings`: the folder of the program's profiles.ini; empty for a filter
    // without profiles.
    SourceDialogs(const Ferry::StoreSession* session, QWidget* window, const QString& profileSettings = QString());
    ~SourceDialogs() override;

    QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                 QFileDialog::Options options) override;
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            QFileDialog::Options options) override;
    QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter, QFileDialog::Options options) override;

    // How many dialogs were opened, and how many were answered (not cancelled).
    int asked() const { return mAsked; }
    int answered() const { return mAnswered; }

    // The answers given, one list of paths per dialog, in order.
    const QList<QStringList>& answers() const { return mAnswers; }
    // Answers the next dialogs with these, in order, without showing them: a run that
    // repeats one before it (the import after its dry run) reads the same sources.
    void setReplay(const QList<QStringList>& answers) { mReplay = answers; }

private:
    // Asks until the answer is empty (cancelled) or every path in it is accepted.
    QStringList askUntilAccepted(const std::function<QStringList()>& ask);

    const Ferry::StoreSession* const mSession;
    QWidget* const mWindow;
    const QString mProfileSettings;
    int mAsked = 0;
    int mAnswered = 0;
    QList<QStringList> mAnswers;
    QList<QStringList> mReplay;
};
