#include "filterregistry.h"

#include "filtericedove.h"
#include "filtermbox.h"
#include "filteroe.h"
#include "filterseamonkey.h"
#include "filterthunderbird.h"

namespace {

template <typename T>
std::unique_ptr<Ferry::Filter> make()
{
    return std::make_unique<T>();
}

using Source = FilterEntry::Source;

} // namespace

const QList<FilterEntry>& filterEntries()
{
    static const QList<FilterEntry> entries{
        {QStringLiteral("mbox"), Source::Files, make<Ferry::FilterMBox>, {}},
        {QStringLiteral("thunderbird"), Source::Directory, make<Ferry::FilterThunderbird>,
         &Ferry::FilterThunderbird::defaultSettingsPath},
        {QStringLiteral("icedove"), Source::Directory, make<Ferry::FilterIcedove>,
         &Ferry::FilterIcedove::defaultSettingsPath},
        {QStringLiteral("seamonkey"), Source::Directory, make<Ferry::FilterSeaMonkey>,
         &Ferry::FilterSeaMonkey::defaultSettingsPath},
        {QStringLiteral("oe"), Source::Directory, make<Ferry::FilterOE>, {}},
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
