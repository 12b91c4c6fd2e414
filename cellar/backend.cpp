/*
 * Counts stored items and the collections they went to, and lets failing code set its error text
 * and return false together.
 */
#include "backend.h"

namespace Cellar {

Backend::Backend() = default;
Backend::~Backend() = default;

void Backend::noteStored(Collection::Id collection)
{
    ++mStatistics.itemsStored;
    mStatistics.collectionsWritten.insert(collection);
}

bool fail(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

} // namespace Cellar
