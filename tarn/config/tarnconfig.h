// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <memory>

class TarnConfigGroup;

// Read-only access to an INI-style configuration file, by group and key.
//
// The file is read once, at construction. The format as read here:
//  - one entry per line; lines end in LF or CR LF; a UTF-8 byte-order mark is ignored;
//  - "[name]" starts a group; a group named twice is one group, listed where it first
//    appeared;
//  - "key=value"; blanks around the key and the value are dropped, everything else is
//    kept as written (no escapes, quotes, lists or percent-decoding are interpreted, so
//    Windows paths with backslashes come through unchanged); a key given twice keeps
//    its last value;
//  - blank lines, lines starting with '#' or ';', and lines without '=' are ignored;
//  - keys before the first group belong to the unnamed group, which groupList() omits.
// Text is decoded as UTF-8. A file that is missing, unreadable, not text or larger than
// MaximumFileSize reads as an empty configuration.
class TarnConfig
{
public:
    enum OpenFlag {
        SimpleConfig = 0x00,
        IncludeGlobals = 0x01,
        CascadeConfig = 0x02,
        FullConfig = IncludeGlobals | CascadeConfig,
    };
    Q_DECLARE_FLAGS(OpenFlags, OpenFlag)

    static constexpr qint64 MaximumFileSize = 16 * 1024 * 1024;

    // An absolute `fileName` names the file itself; a relative one is looked up in the
    // standard location `type`. Only that one file is read, whatever `mode` says.
    explicit TarnConfig(const QString& fileName, OpenFlags mode = FullConfig,
                        QStandardPaths::StandardLocation type = QStandardPaths::GenericConfigLocation);
    ~TarnConfig();
    TarnConfig(const TarnConfig&) = delete;
    TarnConfig& operator=(const TarnConfig&) = delete;

    // The path that was read (empty when a relative name was not found).
    QString name() const;

    // Names of the named groups, in the order they first appear in the file.
    QStringList groupList() const;
    bool hasGroup(const QString& group) const;
    // A view of one group; a group that is not in the file reads as empty.
    TarnConfigGroup group(const QString& group) const;

private:
    friend class TarnConfigGroup;
    class Private;
    std::shared_ptr<const Private> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TarnConfig::OpenFlags)

// One group of a TarnConfig. Copies are cheap and stay valid after the TarnConfig is gone.
class TarnConfigGroup
{
public:
    TarnConfigGroup(const TarnConfig* config, const QString& group);
    ~TarnConfigGroup();
    TarnConfigGroup(const TarnConfigGroup&);
    TarnConfigGroup& operator=(const TarnConfigGroup&);

    QString name() const;
    // True when the file holds this group.
    bool exists() const;
    // Keys of the group in the order they first appear.
    QStringList keyList() const;
    // True when the key is present, also with an empty value.
    bool hasKey(const QString& key) const;

    // The value as written; `defaultValue` when the key is absent.
    QString readEntry(const QString& key, const QString& defaultValue = QString()) const;
    QString readEntry(const QString& key, const char* defaultValue) const;
    // The value as a decimal number; `defaultValue` when absent or not a number.
    int readEntry(const QString& key, int defaultValue) const;
    qint64 readEntry(const QString& key, qint64 defaultValue) const;
    // "true", "on", "yes" and non-zero numbers are true; "false", "off", "no" and 0
    // are false (case-insensitive); anything else gives `defaultValue`.
    bool readEntry(const QString& key, bool defaultValue) const;

private:
    std::shared_ptr<const TarnConfig::Private> d;
    QString mName;
};
