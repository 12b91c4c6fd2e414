#include "filterregistry.h"

#include "filterevolution.h"
#include "filterevolution2.h"
#include "filtericedove.h"
#include "filterlnotes.h"
#include "filtermailapp.h"
#include "filtermailman.h"
#include "filtermbox.h"
#include "filteroe.h"
#include "filteropera.h"
#include "filterplain.h"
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
        {QStringLiteral("mailman"), Source::Files, make<Ferry::FilterMailmanGzip>, {}},
        {QStringLiteral("plain"), Source::Directory, make<Ferry::FilterPlain>, {}},
        {QStringLiteral("lnotes"), Source::Files, make<Ferry::FilterLNotes>, {}},
        {QStringLiteral("mailapp"), Source::Directory, make<Ferry::FilterMailApp>, {}},
        {QStringLiteral("opera"), Source::Directory, make<Ferry::FilterOpera>, {}},
        {QStringLiteral("evolution1"), Source::Directory, make<Ferry::FilterEvolution>, {}},
        {QStringLiteral("evolution2"), Source::Directory, make<Ferry::FilterEvolution_v2>, {}},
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
