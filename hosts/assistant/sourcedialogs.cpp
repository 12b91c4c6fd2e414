// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "sourcedialogs.h"

#include <Ferry/StoreImporter/storesession.h>
#include <Ferry/Widgets/selectthunderbirdprofile.h>

#include <QMessageBox>

#include <tarni18n.h>

// Makes itself the FileDialogs instance while it exists, so that a filter's questions for files
// and folders arrive here. Each override wraps its dialog in a callable for askUntilAccepted(),
// which takes a replayed answer or calls it, checks the paths against the session, and records the
// result. RunPage reads the counts and answers after the run and passes those of a dry run to the
// next object.
SourceDialogs::SourceDialogs(const Ferry::StoreSession* session, QWidget* window, const QString& profileSettings)
    : mSession(session)
    , mWindow(window)
    , mProfileSettings(profileSettings)
{
    Ferry::FileDialogs::setInstance(this);
}

SourceDialogs::~SourceDialogs()
{
    // Resets to null, not to an earlier instance, so two of these must not overlap in lifetime.
    Ferry::FileDialogs::setInstance(nullptr);
}

QStringList SourceDialogs::askUntilAccepted(const std::function<QStringList()>& ask)
{
    // Counted once per question, outside the loop: a refused folder followed by a good one is
    // still one asked, one answered.
    ++mAsked;
    for (;;) {
        // Replayed answers are used up one per pass and checked like fresh ones; when none is
        // left, the dialog opens.
        const QStringList answer = mReplay.isEmpty() ? ask() : mReplay.takeFirst();
        QString error;
        bool accepted = true;
        // An empty answer skips this loop and stays accepted, which is how cancelling ends the
        // question.
        for (const QString& path : answer) {
            if (!mSession->checkSource(path, &error)) {
                accepted = false;
                break;
            }
        }
        if (accepted) {
            if (!answer.isEmpty()) {
                ++mAnswered;
            }
            // Cancelled questions are recorded too, so that a replay stays in step with the
            // filter's questions.
            mAnswers.append(answer);
            return answer;
        }
        QMessageBox::warning(mWindow, i18n("Cannot import from there"),
                             error);
    }
}

QString SourceDialogs::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                            QFileDialog::Options options)
{
    return askUntilAccepted([&] {
               QWidget* over = parent ? parent : mWindow;
               if (!mProfileSettings.isEmpty()) {
                   // A profile by the name the user gave it, rather than a folder named
                   // by a hash; the filter finds the mail folders inside it.
                   const Ferry::ProfileChoice choice = Ferry::selectThunderbirdProfile(mProfileSettings, over);
                   if (choice.answer == Ferry::ProfileChoice::Answer::Cancelled) {
                       return QStringList{};
                   }
                   // Any answer other than these two falls through to the directory dialog.
                   if (choice.answer == Ferry::ProfileChoice::Answer::Profile) {
                       return QStringList{choice.directory};
                   }
               }
               // The qualified call reaches the base class's dialog; an unqualified one would come
               // back to this override.
               const QString answer = Ferry::FileDialogs::getExistingDirectory(over, caption, dir, options);
               return answer.isEmpty() ? QStringList{} : QStringList{answer};
           })
        .value(0);
}

QString SourceDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter, QFileDialog::Options options)
{
    return askUntilAccepted([&] {
               const QString answer =
                   Ferry::FileDialogs::getOpenFileName(parent ? parent : mWindow, caption, dir, filter, options);
               return answer.isEmpty() ? QStringList{} : QStringList{answer};
           })
        .value(0);
}

QStringList SourceDialogs::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                            const QString& filter, QFileDialog::Options options)
{
    return askUntilAccepted([&] {
        // One refused path has the whole selection asked for again.
        return Ferry::FileDialogs::getOpenFileNames(parent ? parent : mWindow, caption, dir, filter, options);
    });
}
