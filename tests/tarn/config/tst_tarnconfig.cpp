// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <tarnconfig.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString writeConfig(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("test.ini"));
    QFile f(path);
    // A short write counts as failure too, since a test on half a fixture would report something
    // misleading.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        // QVERIFY returns without a value and so cannot be used in a function that returns a
        // string; qFatal ends the whole program instead.
        qFatal("cannot write fixture %s", qPrintable(path));
    }
    // The QFile is destroyed on return, which flushes and closes it, so the caller can read the
    // path at once. A second call with the same directory overwrites the first file.
    return path;
}
} // namespace

class TarnConfigTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupList_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("file order, not sorted")
            << QByteArray("[General]\nA=1\n[Install4F96D1932A9F858E]\nB=2\n[Profile1]\n[Profile0]\n")
            << QStringList{"General", "Install4F96D1932A9F858E", "Profile1", "Profile0"};
        QTest::newRow("a group given twice is listed once")
            << QByteArray("[a]\n[b]\n[a]\n") << QStringList{"a", "b"};
        // The byte order mark must not hide the first header. Blanks outside the brackets are
        // dropped, while the one inside "b c" belongs to the name.
        QTest::newRow("CR LF, BOM, blanks around headers")
            << QByteArray("\xEF\xBB\xBF[a]\r\n  [b c]  \r\n") << QStringList{"a", "b c"};
        // Four lines are passed over, two comments, an empty name and a header without its closing
        // bracket, and reading goes on to the valid one.
        QTest::newRow("comments and malformed headers")
            << QByteArray("#[x]\n;[y]\n[]\n[open\n[ok]\n") << QStringList{"ok"};
        QTest::newRow("keys before the first group are not a group")
            << QByteArray("k=v\n[a]\n") << QStringList{"a"};
        QTest::newRow("UTF-8 names") << QByteArray("[Prüfung]\n") << QStringList{"Prüfung"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        // The explicit length of 11 carries the literal past its zero byte: 4 + 3 + 4. One such
        // byte rejects the whole file, so even [a], which precedes it, is not listed.
        QTest::newRow("binary") << QByteArray("[a]\n\0\x01\x02[b]\n", 11) << QStringList{};
    }

    void groupList()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, groups);
        QTemporaryDir dir;
        // The warning is announced just for the row that causes it, because an announced message
        // that does not arrive fails the test.
        if (content.contains('\0')) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not a text file")));
        }
        const TarnConfig config(writeConfig(dir, content));
        QCOMPARE(config.groupList(), groups);
        for (const QString& g : std::as_const(groups)) {
            QVERIFY(config.hasGroup(g));
            QVERIFY(config.group(g).exists());
        }
    }

    void readEntry_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<QString>("value"); // null when absent

        QTest::newRow("plain") << QByteArray("[g]\nName=default\n") << "g" << "Name" << true << "default";
        QTest::newRow("blanks around = and at the ends")
            << QByteArray("[g]\n  Name =  my profile \t\n") << "g" << "Name" << true << "my profile";
        QTest::newRow("CR LF") << QByteArray("[g]\r\nPath=a.default\r\n") << "g" << "Path" << true << "a.default";
        QTest::newRow("commas stay") << QByteArray("[g]\nName=a,b, c\n") << "g" << "Name" << true << "a,b, c";
        QTest::newRow("percent signs stay") << QByteArray("[g]\nPath=a%20b%U\n") << "g" << "Path" << true << "a%20b%U";
        // In the file these are single backslashes, so \n, \t and \x41 stand there as plain
        // characters and must not turn into a line break, a tab or an A.
        QTest::newRow("backslashes stay")
            << QByteArray("[g]\nPath=C:\\Users\\n\\t\\x41\n") << "g" << "Path" << true << "C:\\Users\\n\\t\\x41";
        QTest::newRow("quotes stay") << QByteArray("[g]\nName=\"q\"\n") << "g" << "Name" << true << "\"q\"";
        QTest::newRow("second = is part of the value") << QByteArray("[g]\nk=a=b\n") << "g" << "k" << true << "a=b";
        QTest::newRow("UTF-8 path")
            << QByteArray("[g]\nPath=/home/zoë/Profilé ü\n") << "g" << "Path" << true << "/home/zoë/Profilé ü";
        // The key is there with nothing behind it, so the value is empty but not null, unlike the
        // rows for absent keys.
        QTest::newRow("empty value") << QByteArray("[g]\nk=\n") << "g" << "k" << true << "";
        QTest::newRow("last value wins") << QByteArray("[g]\nk=1\nk=2\n") << "g" << "k" << true << "2";
        // The second [g] adds to the first instead of replacing it, so the key read before [h] is
        // still found.
        QTest::newRow("groups named twice merge")
            << QByteArray("[g]\na=1\n[h]\n[g]\nb=2\n") << "g" << "a" << true << "1";
        QTest::newRow("keys are case-sensitive") << QByteArray("[g]\nname=x\n") << "g" << "Name" << false << QString();
        QTest::newRow("missing key") << QByteArray("[g]\nk=v\n") << "g" << "other" << false << QString();
        QTest::newRow("key of another group") << QByteArray("[g]\n[h]\nk=v\n") << "g" << "k" << false << QString();
        QTest::newRow("missing group") << QByteArray("[g]\nk=v\n") << "x" << "k" << false << QString();
        QTest::newRow("commented key") << QByteArray("[g]\n# k=v\n;k=w\n") << "g" << "k" << false << QString();
        QTest::newRow("line without =") << QByteArray("[g]\nk\n") << "g" << "k" << false << QString();
        // Keys ahead of the first header belong to the group with the empty name, which
        // groupList() does not report.
        QTest::newRow("unnamed group") << QByteArray("k=v\n[g]\n") << "" << "k" << true << "v";
        // The A is written as \x41 because a plain A after \xff would be taken as a further hex
        // digit. The row checks the line after the broken one, not the broken value.
        QTest::newRow("invalid UTF-8 does not break the line")
            << QByteArray("[g]\nk=a\xff\x41\nn=1\n") << "g" << "n" << true << "1";
    }

    void readEntry()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(bool, hasKey);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const TarnConfig config(writeConfig(dir, content));
        const TarnConfigGroup g = config.group(group);
        QCOMPARE(g.hasKey(key), hasKey);
        const QString read = g.readEntry(key);
        QCOMPARE(read, value);
        // QString treats null and empty as equal in a comparison, so the difference between an
        // absent key and an empty value needs its own check.
        QCOMPARE(read.isNull(), value.isNull());
        // The fallback stands in for an absent key, not for an empty value: "k=" still gives an
        // empty string.
        QCOMPARE(g.readEntry(key, "fallback"), hasKey ? value : QStringLiteral("fallback"));
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("written"); // null: key absent
        QTest::addColumn<int>("asInt");
        QTest::addColumn<bool>("asBool");
        QTest::newRow("1") << "1" << 1 << true;
        QTest::newRow("0") << "0" << 0 << false;
        QTest::newRow("blanks") << " 1 " << 1 << true;
        QTest::newRow("absent") << QString() << -7 << true;
        QTest::newRow("not a number") << "yes" << -7 << true;
        // This is no integer, so the int falls back to -7, but it is understood as a boolean: the
        // default passed in numbers() is true, and false comes back.
        QTest::newRow("false") << "false" << -7 << false;
        // The number exceeds the int maximum of 2147483647 and must give the default, not a
        // wrapped or clipped value.
        QTest::newRow("too large") << "99999999999" << -7 << true;
    }

    void numbers()
    {
        QFETCH(QString, written);
        QFETCH(int, asInt);
        QFETCH(bool, asBool);
        QTemporaryDir dir;
        QByteArray content("[g]\n");
        if (!written.isNull()) {
            content += "Default=" + written.toUtf8() + '\n';
        }
        const TarnConfig config(writeConfig(dir, content));
        const TarnConfigGroup g = config.group(QStringLiteral("g"));
        // The type of the default selects the conversion, so the same entry is read once as int
        // and once as bool. No row writes -7, so that result always means the default was used.
        QCOMPARE(g.readEntry(QStringLiteral("Default"), -7), asInt);
        QCOMPARE(g.readEntry(QStringLiteral("Default"), true), asBool);
    }

    void unreadableSources()
    {
        QTemporaryDir dir;
        // A missing file reads as an empty configuration, and no warning is announced for it. A
        // directory is empty as well, but there the failed open is reported.
        QCOMPARE(TarnConfig(dir.filePath(QStringLiteral("missing.ini"))).groupList(), QStringList());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^open\\(.*\\) failed: ")));
        QCOMPARE(TarnConfig(dir.path()).groupList(), QStringList()); // a directory

        // Larger than any configuration file: not read at all.
        const QString big = writeConfig(dir, QByteArray("[g]\nk=v\n"));
        QFile f(big);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Growing the file keeps its first bytes, so it still begins with a valid group. An empty
        // list then shows that the size, one byte over the limit, kept it from being read.
        QVERIFY(f.resize(TarnConfig::MaximumFileSize + 1));
        f.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("too large")));
        QCOMPARE(TarnConfig(big).groupList(), QStringList());
    }

    void groupOutlivesConfig()
    {
        QTemporaryDir dir;
        const QString path = writeConfig(dir, "[g]\nk=v\nl=w\n");
        auto config = std::make_unique<TarnConfig>(path);
        const TarnConfigGroup g = config->group(QStringLiteral("g"));
        // The group has to keep its data alive by itself. If it merely pointed into the
        // configuration, the reads below would use freed memory.
        config.reset();
        QCOMPARE(g.readEntry(QStringLiteral("k")), QStringLiteral("v"));
        QCOMPARE(g.keyList(), (QStringList{"k", "l"}));
    }
};

QTEST_GUILESS_MAIN(TarnConfigTest)
#include "tst_tarnconfig.moc"
