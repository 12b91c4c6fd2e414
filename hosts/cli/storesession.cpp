#include "storesession.h"

#include <maildirbackend.h>
#include <registry.h>

#include <QList>

StoreSession::StoreSession(const QString& rootPath)
    : mRootPath(rootPath)
    , mBackend(std::make_shared<Cellar::MaildirBackend>(rootPath))
{
}

StoreSession::~StoreSession()
{
    Cellar::setBackend(nullptr);
}

bool StoreSession::open(QString* error)
{
    if (!mBackend->open(error)) {
        return false;
    }
    Cellar::setBackend(mBackend);
    return true;
}

Cellar::Collection StoreSession::rootCollection() const
{
    return mBackend->rootCollection();
}

Cellar::Collection StoreSession::folder(const QString& path, QString* error)
{
    Cellar::Collection current = mBackend->rootCollection();
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        *error = QStringLiteral("no folder name in '%1'").arg(path);
        return Cellar::Collection();
    }
    for (const QString& part : parts) {
        QList<Cellar::Collection> children;
        if (!mBackend->listChildren(current, &children, error)) {
            return Cellar::Collection();
        }
        Cellar::Collection next;
        for (const Cellar::Collection& child : children) {
            if (child.name() == part) {
                next = child;
                break;
            }
        }
        if (!next.isValid() && !mBackend->createChild(current, part, &next, error)) {
            return Cellar::Collection();
        }
        current = next;
    }
    return current;
}

bool StoreSession::sync(QString* error)
{
    return mBackend->sync(error);
}

QString StoreSession::scratchDirectory(QString* error)
{
    return mBackend->scratchDirectory(error);
}

StoreSession::Figures StoreSession::figures() const
{
    const Cellar::Backend::Statistics s = mBackend->statistics();
    Figures f;
    f.stored = s.itemsStored;
    f.refused = s.itemsRefused;
    f.foldersWritten = s.collectionsWritten.size();
    return f;
}

namespace {

void printChildren(Cellar::Backend& backend, const Cellar::Collection& parent, int depth, FILE* out)
{
    QList<Cellar::Collection> children;
    QString error;
    if (!backend.listChildren(parent, &children, &error)) {
        std::fprintf(out, "%*s(cannot list: %s)\n", depth * 2, "", qPrintable(error));
        return;
    }
    for (const Cellar::Collection& child : children) {
        std::fprintf(out, "%*s%s (%d)\n", depth * 2, "", qPrintable(child.name()), backend.itemCount(child));
        printChildren(backend, child, depth + 1, out);
    }
}

} // namespace

void StoreSession::printTree(FILE* out)
{
    printChildren(*mBackend, mBackend->rootCollection(), 1, out);
}
