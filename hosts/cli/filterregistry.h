#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Ferry {
class Filter;
}

// The filters the command line knows, by short id.
struct FilterEntry {
    enum class Source {
        Files,     // one or more files, all answered to one dialog
        Directory, // one directory
    };

    QString id;
    Source source;
    std::function<std::unique_ptr<Ferry::Filter>()> create;
    // For filters that find their data through the mail program's profiles: the
    // folder that holds profiles.ini.
    std::function<QString()> settingsFolder;
};

const QList<FilterEntry>& filterEntries();
const FilterEntry* findFilter(const QString& id);
