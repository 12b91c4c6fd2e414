// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tarnconfig.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

namespace {
// Reads one INI-style file into memory in a single pass and answers lookups by group and key from
// that copy. The TarnConfig constructor settles on a path, vets the file's size and content, and
// hands the bytes to parse(), which fills a Private that is held as const afterwards. A
// TarnConfigGroup shares that Private and keeps just a group name, so its lookups search the hash
// afresh. The typed readEntry() overloads convert what the string overload returns and fall back
// to the caller's default.
Q_LOGGING_CATEGORY(TARNCONFIG_LOG, "org.tarn.config", QtWarningMsg)

struct Group {
    QStringList keys;               // in order of first appearance
    QHash<QString, QString> values; // last value wins
};
} // namespace

class TarnConfig::Private
{
public:
    // Set before parse() runs, because its debug message names the file.
    QString path;
    QStringList groupNames;
    QHash<QString, Group> groups; // the unnamed group is stored under a null key

    void parse(const QByteArray& data);
    const Group* find(const QString& name) const
    {
        // constFind() leaves the hash as it is, where operator[] would insert an empty group. The
        // pointer returned aims into the hash, so it must not outlive this Private.
        const auto it = groups.constFind(name);
        return it == groups.constEnd() ? nullptr : &it.value();
    }
};

void TarnConfig::Private::parse(const QByteArray& data)
{
    QString current; // null: the unnamed group before the first header
    qsizetype start = 0;
    if (data.startsWith("\xEF\xBB\xBF")) {
        start = 3;
    }
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0) {
            end = data.size();
        }
        // Trimming also drops the CR of a CR LF ending and lets an indented header or comment be
        // recognised by its first character.
        const QString line = QString::fromUtf8(data.constData() + start, end - start).trimmed();
        // For a last line without a newline, end is data.size(), so start becomes size + 1 and the
        // loop stops.
        start = end + 1;

        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            // A missing bracket gives -1 and "[]" gives 1. Both are skipped with current
            // unchanged, so the keys that follow go to the group before. In "[a]b]" the last
            // bracket is at 4, which makes the name "a]b".
            if (close <= 1) {
                qCDebug(TARNCONFIG_LOG) << "Ignoring malformed group line in" << path << line;
                continue;
            }
            current = line.mid(1, close - 1);
            if (!groups.contains(current)) {
                groups.insert(current, Group());
                groupNames.append(current);
            }
            continue;
        }
        // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            continue;
        }
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty()) {
            continue;
        }
        const QString value = line.mid(eq + 1).trimmed();
        // A named group was inserted at its header, but the unnamed one comes into being here,
        // with its first key, and is not added to groupNames.
        Group& group = groups[current];
        // Tested before the insert below, so a repeated key keeps its first place in keys and is
        // listed once.
        if (!group.values.contains(key)) {
            group.keys.append(key);
        }
        group.values.insert(key, value);
    }
}

TarnConfig::TarnConfig(const QString& fileName, OpenFlags mode, QStandardPaths::StandardLocation type)
{
    Q_UNUSED(mode)
    auto p = std::make_shared<Private>();
    if (QFileInfo(fileName).isAbsolute()) {
        // An absolute path is kept even if no such file exists, so name() still reports it.
        p->path = fileName;
    } else if (!fileName.isEmpty()) {
        p->path = QStandardPaths::locate(type, fileName);
    }

    if (!p->path.isEmpty()) {
        QFile file(p->path);
        if (!file.exists()) {
            // A missing file is an empty configuration, not an error.
        } else if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(TARNCONFIG_LOG).noquote() << QStringLiteral("open(%1) failed: %2").arg(p->path, file.errorString());
        } else if (file.size() > MaximumFileSize) {
            qCWarning(TARNCONFIG_LOG).noquote()
                << QStringLiteral("%1 is %2 bytes, too large to be a configuration file").arg(p->path).arg(file.size());
        } else {
            // As much as the file holds (and a byte more, for one that grew meanwhile), not
            // a buffer of the largest size allowed.
            const QByteArray data = file.read(file.size() + 1);
            // The size is tested again because the file may have grown since the first test: one
            // of exactly 16777216 bytes then yields 16777217 here and is refused.
            if (data.contains('\0') || data.size() > MaximumFileSize) {
                qCWarning(TARNCONFIG_LOG).noquote() << QStringLiteral("%1 is not a text file, ignoring it").arg(p->path);
            } else {
                p->parse(data);
            }
        }
    }
    d = std::move(p);
}

TarnConfig::~TarnConfig() = default;

QString TarnConfig::name() const
{
    return d->path;
}

QStringList TarnConfig::groupList() const
{
    return d->groupNames;
}

bool TarnConfig::hasGroup(const QString& group) const
{
    // A null name gives false even when keys stand before the first header, which find() would
    // report as a group.
    return !group.isNull() && d->find(group) != nullptr;
}

TarnConfigGroup TarnConfig::group(const QString& group) const
{
    return TarnConfigGroup(this, group);
}

// Sharing the data, not pointing at config, is what lets a group outlive it. A null config leaves
// d null, which the lookups below treat as a group that is absent.
TarnConfigGroup::TarnConfigGroup(const TarnConfig* config, const QString& group)
    : d(config ? config->d : nullptr)
    , mName(group)
{
}

TarnConfigGroup::~TarnConfigGroup() = default;
TarnConfigGroup::TarnConfigGroup(const TarnConfigGroup&) = default;
TarnConfigGroup& TarnConfigGroup::operator=(const TarnConfigGroup&) = default;

namespace {
// The unnamed group is stored under a null key; "" asks for it too.
QString storageKey(const QString& name)
{
    return name.isEmpty() ? QString() : name;
}
} // namespace

QString TarnConfigGroup::name() const
{
    return mName;
}

bool TarnConfigGroup::exists() const
{
    return d && d->find(storageKey(mName)) != nullptr;
}

QStringList TarnConfigGroup::keyList() const
{
    const Group* g = d ? d->find(storageKey(mName)) : nullptr;
    return g ? g->keys : QStringList();
}

bool TarnConfigGroup::hasKey(const QString& key) const
{
    const Group* g = d ? d->find(storageKey(mName)) : nullptr;
    return g && g->values.contains(key);
}

QString TarnConfigGroup::readEntry(const QString& key, const QString& defaultValue) const
{
    const Group* g = d ? d->find(storageKey(mName)) : nullptr;
    if (!g) {
        return defaultValue;
    }
    const auto it = g->values.constFind(key);
    return it == g->values.constEnd() ? defaultValue : it.value();
}

QString TarnConfigGroup::readEntry(const QString& key, const char* defaultValue) const
{
    return readEntry(key, defaultValue ? QString::fromUtf8(defaultValue) : QString());
}

int TarnConfigGroup::readEntry(const QString& key, int defaultValue) const
{
    bool ok = false;
    // An absent key gives a null string, which fails to convert just as a malformed one does. So
    // does a number outside int: "3000000000" gives the default here, but is read by the qint64
    // overload.
    const int value = readEntry(key, QString()).toInt(&ok);
    return ok ? value : defaultValue;
}

qint64 TarnConfigGroup::readEntry(const QString& key, qint64 defaultValue) const
{
    bool ok = false;
    const qint64 value = readEntry(key, QString()).toLongLong(&ok);
    return ok ? value : defaultValue;
}

bool TarnConfigGroup::readEntry(const QString& key, bool defaultValue) const
{
    const QString value = readEntry(key, QString()).toLower();
    if (value == QLatin1String("true") || value == QLatin1String("on") || value == QLatin1String("yes")) {
        return true;
    }
    if (value == QLatin1String("false") || value == QLatin1String("off") || value == QLatin1String("no")) {
        return false;
    }
    // An absent or empty value also ends up here and fails to convert, which gives the default;
    // "-1" and "2" are true.
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? number != 0 : defaultValue;
}
