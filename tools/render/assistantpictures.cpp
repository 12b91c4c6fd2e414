// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "assistantpictures.h"

#include <Ferry/Widgets/importmailswidget.h>

#include "assistantdriver.h"
#include "importassistant.h"
#include "runpage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

namespace {

using Save = std::function<bool(QWidget*, const QString&)>;

// One walk through the wizard into `store`, drawing the pages named in `pictures`
// (filters, info, options, run, summary; an empty name is not drawn). With `stop`,
// Cancel is clicked in the middle of the Inbox.
bool walk(const QString& home, const QString& store, const QStringList& pictures, bool stop, const Save& save)
{
    bool ok = true;
    const auto draw = [&](QWidget* widget, int page) {
        if (!pictures.value(page).isEmpty()) {
            ok = save(widget, pictures.value(page)) && ok;
        }
    };
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QLatin1String("/.config")));
    qputenv("FERRY_STORE", QFile::encodeName(store));

    ImportAssistant wizard;
    wizard.show();
    draw(&wizard, 0);
    AssistantDriver::click(&wizard, QWizard::NextButton);
    draw(&wizard, 1);
    AssistantDriver::click(&wizard, QWizard::NextButton);
    draw(&wizard, 2);

    // The run: the profile chooser answered with the default profile; the page drawn, or the
    // run stopped, once the Inbox is under way.
    AssistantDriver::answerProfileChooser(&wizard);
    auto* bar = wizard.runPage()->panel()->findChild<QProgressBar*>(QStringLiteral("done_current"));
    auto* to = wizard.runPage()->panel()->findChild<QLabel*>(QStringLiteral("to"));
    bool reached = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // The Inbox is the one file at the top level: its target text is empty.
        if (!reached && wizard.runPage()->isRunning() && to->text().isEmpty() && bar->value() >= 40) {
            reached = true;
            draw(&wizard, 3);
            if (stop) {
                AssistantDriver::click(&wizard, QWizard::CancelButton);
            }
        }
    });
    watcher.start(1);
    AssistantDriver::click(&wizard, QWizard::CommitButton);
    while (!wizard.runPage()->isComplete()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    watcher.stop();
    AssistantDriver::click(&wizard, QWizard::CommitButton);
    draw(&wizard, 4);
    return reached && ok;
}

} // namespace

bool renderAssistant(const QString& outDir, const Save& save)
{
    QTemporaryDir tmp;
    const auto path = [&outDir](const char* name) { return QDir(outDir).filePath(QLatin1String(name)); };

    const QString home = tmp.filePath(QStringLiteral("home"));
    AssistantDriver::makeThunderbirdProfile(home, 4000);
    QDir().mkpath(home + QLatin1String("/.config/geary"));
    bool ok = walk(home, tmp.filePath(QStringLiteral("store")),
                   {path("assistant-1-filters.png"), path("assistant-2-info.png"), path("assistant-3-options.png"),
                    path("assistant-4-run.png"), path("assistant-5-summary.png")},
                   false, save);

    // Stopped, after a pipe among the mailboxes was reported: the summary with its
    // problems.
    const QString troubled = tmp.filePath(QStringLiteral("troubled"));
    AssistantDriver::makeThunderbirdProfile(troubled, 4000);
    const QString fifo = AssistantDriver::profileDirectory(troubled) + QLatin1String("/Mail/Local Folders/Drafts");
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) {
        std::fprintf(stderr, "ferry-render: mkfifo(%s) failed\n", qPrintable(fifo));
        return false;
    }
    ok = walk(troubled, tmp.filePath(QStringLiteral("store2")), {{}, {}, {}, {}, path("assistant-6-stopped.png")},
              true, save)
        && ok;
    return ok;
}
