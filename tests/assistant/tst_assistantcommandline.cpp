// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// ferry-assistant --help and --version answer on standard output without a window:
// run with no display and the X11 platform, any attempt to open one fails loudly.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class AssistantCommandLineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersWithoutAWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("firstLine");
        // The usage names the program as it was started.
        QTest::newRow("--help") << QStringList{"--help"} << "Usage: " FERRY_ASSISTANT " [options]";
        QTest::newRow("-h") << QStringList{"-h"} << "Usage: " FERRY_ASSISTANT " [options]";
        QTest::newRow("--version") << QStringList{"--version"} << "ferry-assistant " FERRY_VERSION;
        QTest::newRow("-v") << QStringList{"-v"} << "ferry-assistant " FERRY_VERSION;
    }

    void answersWithoutAWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(FERRY_ASSISTANT), arguments);
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), firstLine);
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()), QString());
        if (arguments.first().startsWith(QLatin1String("-h")) || arguments.first() == QLatin1String("--help")) {
            QVERIFY2(out.contains(QLatin1String("--version")), qPrintable(out));
        }
    }
};

QTEST_MAIN(AssistantCommandLineTest)
#include "tst_assistantcommandline.moc"
