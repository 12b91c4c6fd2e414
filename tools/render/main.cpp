// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Draws the import progress panel in the middle of a run, the profile chooser and
// the pages of the import assistant into PNG files, off screen, so the layout can be
// checked without a desktop.
//
//   ferry-render [output-directory]     (default: ./ferry-screens/)

#ifdef FERRY_RENDER_ASSISTANT
#include "assistantpictures.h"
#endif
#include <Ferry/Filters/filterthunderbird.h>
#include <Ferry/Widgets/importmailswidget.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QPixmap>
#include <QTextStream>

#include <cstdio>

namespace {

// Each stage of main() hands a finished widget to save(), which grabs it and writes one PNG,
// printing the path to stdout or an error to stderr. The results are gathered in one flag, so a
// picture that fails does not keep the later ones from being drawn, but the exit code becomes 1.
bool save(QWidget* widget, const QString& path)
{
    // Showing the widget and running the pending events lets its layout settle before the grab.
    widget->show();
    QCoreApplication::processEvents();
    const QPixmap picture = widget->grab();
    if (picture.isNull() || !picture.save(path, "PNG")) {
        std::fprintf(stderr, "ferry-render: writing %s failed\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// setCurrent() is overloaded: the text goes to the line of the current item, the number to the
// upper bar.
void fillPanel(Ferry::ImportMailsWidget& panel)
{
    panel.setStatusMessage(QStringLiteral("Importing Thunderbird local folders"));
    panel.setCurrent(QStringLiteral("Message 214 of Inbox.sbd/Work"));
    panel.setFrom(QStringLiteral("../Inbox/Work"));
    panel.setTo(QStringLiteral("Inbox"));
    panel.setCurrent(62);
    panel.setOverall(35);
    panel.addInfoLogEntry(QStringLiteral("Start import file 2019.old..."));
    panel.addInfoLogEntry(QStringLiteral("Start import file Work..."));
    panel.addErrorLogEntry(QStringLiteral("Could not import /tmp/ferry-thunderbird-a81F2c"));
    panel.addInfoLogEntry(QStringLiteral("Start import file Deep..."));
    panel.addErrorLogEntry(QStringLiteral("Unable to read folder /home/user/Mail/Locked.sbd, skipping"));
    panel.addInfoLogEntry(QStringLiteral("Start import file Inbox..."));
    panel.setLastCurrentItem();
}

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is picked when QApplication is constructed, so this has to come first. A
    // value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // At most one argument is taken, and one with a leading dash, such as --help, ends in the
    // usage line and exit code 2.
    if (args.size() > 2 || (args.size() == 2 && args.at(1).startsWith(QLatin1Char('-')))) {
        std::fprintf(stderr, "usage: ferry-render [output-directory]\n");
        return 2;
    }
    const QString outDir = args.size() == 2 ? args.at(1) : QStringLiteral("ferry-screens");
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "ferry-render: mkdir(%s) failed\n", qPrintable(outDir));
        return 1;
    }

    Ferry::ImportMailsWidget panel;
    panel.resize(520, 360);
    fillPanel(panel);
    bool ok = save(&panel, QDir(outDir).filePath(QStringLiteral("importmailswidget.png")));

    // The chooser is the library's own, shown as a host meets it: through
    // defaultProfile() on a settings folder of two profiles.
    QTemporaryDir settings;
    QFile ini(settings.filePath(QStringLiteral("profiles.ini")));
    if (!ini.open(QIODevice::WriteOnly)
        || ini.write("[Profile0]\nName=home\nPath=h1x9.home\n\n[Profile1]\nName=work\nPath=w7k2.default\n"
                     "Default=1\n")
            < 0) {
        std::fprintf(stderr, "ferry-render: writing %s failed\n", qPrintable(ini.fileName()));
        return 1;
    }
    // Closing flushes the buffered text to disk, so the chooser reads a complete file.
    ini.close();
    bool chooserDrawn = false;
    // Queued before the call below because defaultProfile() blocks while its dialog is open; the
    // timer fires inside that dialog's event loop. Rejecting the dialog lets the call return.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog->adjustSize();
            chooserDrawn = save(dialog, QDir(outDir).filePath(QStringLiteral("selectthunderbirdprofiledialog.png")));
            dialog->reject();
        }
    });
    Ferry::FilterThunderbird::defaultProfile(settings.path(), nullptr);
    // Still false when no modal dialog came up, which counts as a failed picture.
    ok = chooserDrawn && ok;

#ifdef FERRY_RENDER_ASSISTANT
    // The call stands left of && so that it runs even when ok is already false.
    ok = renderAssistant(outDir, save) && ok;
#endif
    return ok ? 0 : 1;
}
