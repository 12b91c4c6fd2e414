// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// ferry-assistant: imports mail from other programs into the mail store, one wizard
// page at a time.
#include "importassistant.h"

#include <QApplication>
#include <QCommandLineParser>

#include <tarni18n.h>

#include <cstdio>

namespace {

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(i18n("Imports mail from other mail programs (Thunderbird, Evolution, mbox "
                                          "files and more) into the mail store, one page at a time."));
    parser.addHelpOption();
    parser.addVersionOption();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("ferry-assistant"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FERRY_VERSION));

    // --help and --version answer without a window, so without a display too: before
    // the application connects to one.
    {
        QCoreApplication probe(argc, argv);
        Tarn::loadTranslations(&probe);
        QCommandLineParser parser;
        describe(parser);
        parser.parse(QCoreApplication::arguments());
        if (parser.isSet(QStringLiteral("help"))) {
            std::fputs(qPrintable(parser.helpText()), stdout);
            return 0;
        }
        if (parser.isSet(QStringLiteral("version"))) {
            std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                        qPrintable(QCoreApplication::applicationVersion()));
            return 0;
        }
    }

    QApplication app(argc, argv);
    Tarn::loadTranslations(&app);
    // Desktops match the window to the installed launcher and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tarn.pim.ferry.assistant"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.tarn.pim.ferry.assistant")));
    // What QApplication left of the arguments (it takes its own, such as -platform):
    // anything else is a mistake, reported with the usage.
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        const QString line = i18n("ferry-assistant: unexpected argument '%1'", parser.positionalArguments().first());
        std::fprintf(stderr, "%s\n%s", qPrintable(line), qPrintable(parser.helpText()));
        return 2;
    }

    ImportAssistant assistant;
    assistant.show();
    return app.exec();
}
