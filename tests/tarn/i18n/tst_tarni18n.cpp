// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "tarni18n.h"

#include <QTest>

#include <clocale>

// gettext reads LANGUAGE only when the messages locale is not "C"; C.UTF-8 is the
// one locale every glibc system has, and it counts as not "C" there.
class TarnI18nTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // setlocale returns null when the locale is not available. Failing here skips all tests,
        // which is clearer than each one reporting untranslated text.
        QVERIFY(std::setlocale(LC_ALL, "C.UTF-8"));
        qputenv("LANGUAGE", "de");
        Tarn::setCatalogueDirectory("libferry6", QStringLiteral(FERRY_TEST_CATALOGUE_DIR));
    }

    void translates()
    {
        QCOMPARE(i18n("Finished importing emails from %1", QStringLiteral("/tmp/Inbox")),
                 QStringLiteral("Import der E-Mails aus /tmp/Inbox abgeschlossen"));
        // The context is part of the key in a gettext catalogue, so the text is found only
        // together with it.
        QCOMPARE(i18nc("name of thunderbird application", "Thunderbird"), QStringLiteral("Donnervogel"));
        // The same text without its context is another text.
        QCOMPARE(i18n("Thunderbird"), QStringLiteral("Thunderbird"));
    }

    void choosesPluralForm_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("withFolder");
        QTest::addColumn<QString>("withContext");

        // The singular with context spells out "eine" and has no %1, so a translation may leave
        // the count out.
        QTest::newRow("one") << 1 << "1 doppelte Nachricht nicht importiert"
                             << "1 doppelte Nachricht nicht in den Ordner MBOX-x in Skiff importiert"
                             << "eine Nachricht";
        QTest::newRow("two") << 2 << "2 doppelte Nachrichten nicht importiert"
                             << "2 doppelte Nachrichten nicht in den Ordner MBOX-x in Skiff importiert"
                             << "2 Nachrichten";
        // Zero takes the plural form, in German as in English.
        QTest::newRow("none") << 0 << "0 doppelte Nachrichten nicht importiert"
                              << "0 doppelte Nachrichten nicht in den Ordner MBOX-x in Skiff importiert"
                              << "0 Nachrichten";
    }

    void choosesPluralForm()
    {
        QFETCH(int, count);
        QFETCH(QString, plain);
        QFETCH(QString, withFolder);
        QFETCH(QString, withContext);
        QCOMPARE(i18np("1 duplicate message not imported", "%1 duplicate messages not imported", count), plain);
        // The count fills %1, so the further arguments start at %2.
        QCOMPARE(i18np("1 duplicate message not imported to folder %2 in Skiff",
                       "%1 duplicate messages not imported to folder %2 in Skiff", count, QStringLiteral("MBOX-x")),
                 withFolder);
        QCOMPARE(i18ncp("messages of a folder", "1 message", "%1 messages", count), withContext);
    }

    // Arguments are put in by number, once: a "%1" that an argument brings along
    // stays as it is.
    void substitutesOnce()
    {
        // The German text names the second argument first, so placeholders go by number and not by
        // position.
        QCOMPARE(i18n("Importing %1 into %2", QStringLiteral("100%2 %1 done"), QStringLiteral("Inbox")),
                 QStringLiteral("Nach Inbox wird 100%2 %1 done importiert"));
        // %2 gives b and %1 gives a%2, whose own %2 is left alone. %3 has no argument and stays.
        // In %%1 the first sign is plain text and %1 is replaced. %0 stays, and %12 is read as
        // twelve, not as %1 followed by a 2.
        QCOMPARE(Tarn::substituteArguments(QStringLiteral("%2%1%3 %%1 %0 %12"), {QStringLiteral("a%2"), QStringLiteral("b")}),
                 QStringLiteral("ba%2%3 %a%2 %0 %12"));
    }

    void passesUnknownTextsThrough()
    {
        QCOMPARE(i18n("Not in the catalogue %1", 5), QStringLiteral("Not in the catalogue 5"));
        QCOMPARE(i18nc("some context", "Not in the catalogue"), QStringLiteral("Not in the catalogue"));
        // Without a translation the English texts are used with the English rule, one against
        // many, and arguments are still filled in: 3 gives "3 unknowns".
        QCOMPARE(i18np("1 unknown", "%1 unknowns", 1), QStringLiteral("1 unknown"));
        QCOMPARE(i18ncp("some context", "1 unknown", "%1 unknowns", 3), QStringLiteral("3 unknowns"));
    }
};

// Provides main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TarnI18nTest)
#include "tst_tarni18n.moc"
