#include "assistantpictures.h"

#include "assistantdriver.h"
#include "importassistant.h"
#include "importmailswidget.h"
#include "runpage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

bool renderAssistant(const QString& outDir, const std::function<bool(QWidget*, const QString&)>& save)
{
    QTemporaryDir tmp;
    const QString home = tmp.filePath(QStringLiteral("home"));
    AssistantDriver::makeThunderbirdProfile(home, 4000);
    QDir().mkpath(home + QLatin1String("/.config/geary"));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QLatin1String("/.config")));
    qputenv("FERRY_STORE", QFile::encodeName(tmp.filePath(QStringLiteral("store"))));

    const auto path = [&outDir](const char* name) { return QDir(outDir).filePath(QLatin1String(name)); };
    ImportAssistant wizard;
    wizard.show();
    bool ok = save(&wizard, path("assistant-1-filters.png"));
    AssistantDriver::click(&wizard, QWizard::NextButton);
    ok = save(&wizard, path("assistant-2-info.png")) && ok;
    AssistantDriver::click(&wizard, QWizard::NextButton);
    ok = save(&wizard, path("assistant-3-options.png")) && ok;

    // The run: the directory dialog answered with the profile, the page drawn once the
    // Inbox is under way.
    AssistantDriver::answerDirectoryDialog(&wizard, AssistantDriver::profileDirectory(home));
    auto* bar = wizard.runPage()->panel()->findChild<QProgressBar*>(QStringLiteral("done_current"));
    auto* to = wizard.runPage()->panel()->findChild<QLabel*>(QStringLiteral("to"));
    bool drawn = false;
    QTimer snapper;
    QObject::connect(&snapper, &QTimer::timeout, [&] {
        // The Inbox is the one file at the top level: its target text is empty.
        if (!drawn && wizard.runPage()->isRunning() && to->text().isEmpty() && bar->value() >= 40) {
            drawn = true;
            ok = save(&wizard, path("assistant-4-run.png")) && ok;
        }
    });
    snapper.start(1);
    AssistantDriver::click(&wizard, QWizard::CommitButton);
    while (!wizard.runPage()->isComplete()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    snapper.stop();
    ok = drawn && ok;
    AssistantDriver::click(&wizard, QWizard::CommitButton);
    ok = save(&wizard, path("assistant-5-summary.png")) && ok;
    return ok;
}
