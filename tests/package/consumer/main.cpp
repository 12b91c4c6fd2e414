// A host of its own: imports one message file into a new store through the
// installed interface, and reads it back.
#include <filterimportercellar.h>
#include <filterinfo.h>
#include <filtermbox.h>
#include <messagestatus.h>
#include <storesession.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int failed(const char* what)
{
    std::fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray message = "Message-ID: <1@consumer>\nSubject: from a host\n\nbody\n";
    QFile source(dir.filePath(QStringLiteral("one.eml")));
    if (!source.open(QIODevice::WriteOnly) || source.write(message) != message.size()) {
        return failed("cannot write the message file");
    }
    source.close();

    Ferry::StoreSession store(dir.filePath(QStringLiteral("store")));
    QString error;
    if (!store.open(&error) || !store.checkSource(source.fileName(), &error)) {
        return failed(qPrintable(error));
    }
    Ferry::FilterInfo info;
    Ferry::FilterImporterCellar importer(&info);
    importer.setRootCollection(store.rootCollection());
    store.beginRun();
    const bool imported = importer.importMessage(QStringLiteral("Inbox"), source.fileName(), false, Ferry::MessageStatus());
    if (!imported || !store.endRun(&error)) {
        return failed("the import failed");
    }

    QList<Ferry::StoreSession::FolderEntry> folders;
    if (!store.listFolders(&folders, &error) || folders.size() != 1 || folders.first().name != QLatin1String("Inbox")
        || folders.first().messages != 1) {
        return failed("the store does not hold one folder with one message");
    }
    const QDir cur(dir.filePath(QStringLiteral("store/Inbox/cur")));
    const QStringList files = cur.entryList(QDir::Files);
    QFile back(cur.filePath(files.value(0)));
    if (files.size() != 1 || !back.open(QIODevice::ReadOnly) || back.readAll() != message) {
        return failed("the stored message differs from the one imported");
    }

    // The filters are there for a host too.
    Ferry::FilterMBox filter;
    return filter.name().isEmpty() ? failed("no filter name") : 0;
}
