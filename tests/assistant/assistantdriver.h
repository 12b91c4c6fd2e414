// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QWizard>

#include <functional>

class QTimer;

// Drives the import assistant as a user would, for its tests and its pictures.
namespace AssistantDriver {

// A Thunderbird profile "default" (directory "ab12.default", the default one) in
// `home`/.thunderbird, listed in profiles.ini beside a profile "Archive" without
// mail; its local folders hold an Inbox of `inboxMessages` messages, Inbox.sbd/Work
// and Trash. Returns the messages of each store folder path
// ("Thunderbird-Import/Inbox") as the filter cuts them.
QMap<QString, QList<QByteArray>> makeThunderbirdProfile(const QString& home, int inboxMessages);

// The profile's directory in `home`.
QString profileDirectory(const QString& home);

// What to do with one modal dialog.
using Step = std::function<void(QWidget* dialog)>;
// A directory dialog: `path` entered and the accept button clicked.
Step chooseDirectory(const QString& path);
// The profile chooser: its entries and the current one kept (where not null), then OK.
Step acceptProfile(QStringList* entries = nullptr, QString* current = nullptr);
// The profile chooser: "Other folder..." (the directory dialog comes next).
Step otherFolder();
// Any dialog: closed with Cancel (Escape); its text, for a message box, kept in `*text`.
Step cancel(QString* text = nullptr);

// Takes the next modal dialogs that open, one step each, in order. The returned timer
// (a child of `owner`) stops after the last step.
QTimer* answerDialogs(QObject* owner, const QList<Step>& steps);
// The same for the profile chooser, answered with the profile it offers.
QTimer* answerProfileChooser(QObject* owner);

// Clicks one of the wizard's buttons.
void click(QWizard* wizard, QWizard::WizardButton which);

// The messages of every folder of the maildir store at `root`, by folder path, each
// folder's files in name order.
QMap<QString, QList<QByteArray>> readStore(const QString& root);

} // namespace AssistantDriver
