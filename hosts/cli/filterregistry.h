#pragma once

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
    // Set for filters that can find their data through the mail program's profiles.
    bool hasProfiles = false;
};

const QList<FilterEntry>& filterEntries();
const FilterEntry* findFilter(const QString& id);
