#include "filterregistry.h"

#include "filtermbox.h"

namespace {

template <typename T>
std::unique_ptr<Ferry::Filter> make()
{
    return std::make_unique<T>();
}

} // namespace

const QList<FilterEntry>& filterEntries()
{
    static const QList<FilterEntry> entries{
        {QStringLiteral("mbox"), FilterEntry::Source::Files, make<Ferry::FilterMBox>},
    };
    return entries;
}

const FilterEntry* findFilter(const QString& id)
{
    for (const FilterEntry& e : filterEntries()) {
        if (e.id == id) {
            return &e;
        }
    }
    return nullptr;
}
