// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// A host of its own: imports an mbox file into a new store through the installed
// interface, as a third host would (its own dialogs and sink, the library's import
// run), and reads it back.
#include <Ferry/Core/filedialogs.h>
#include <Ferry/Core/filterinfogui.h>
#include <Ferry/Filters/filtermbox.h>
#include <Ferry/StoreImporter/importrun.h>
#include <Ferry/StoreImporter/storesession.h>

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

// Every dialog a filter opens is answered with the one file.
class OneFile : public Ferry::FileDialogs
{
public:
    explicit OneFile(const QString& path)
        : mPath(path)
    {
        setInstance(this);
    }
    ~OneFile() override { setInstance(nullptr); }
    QString getOpenFileName(QWidget*, const QString&, const QString&, const QString&, QFileDialog::Options) override
    {
        return mPath;
    }
    QStringList getOpenFileNames(QWidget*, const QString&, const QString&, const QString&,
                                 QFileDialog::Options) override
    {
        return {mPath};
    }

private:
    const QString mPath;
};

class ErrorSink : public Ferry::FilterInfoGui
{
public:
    void addErrorLogEntry(const QString& log) override { std::fprintf(stderr, "consumer: %s\n", qPrintable(log)); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray message = "Message-ID: <1@consumer>\nSubject: from a host\n\nbody\n";
    QFile source(dir.filePath(QStringLiteral("one.mbox")));
    const QByteArray box = "From consumer@example.org Mon Jan  1 00:00:00 2024\n" + message;
    if (!source.open(QIODevice::WriteOnly) || source.write(box) != box.size()) {
        return failed("cannot write the mbox file");
    }
    source.close();

    const QString store = dir.filePath(QStringLiteral("store"));
    Ferry::ImportRun run({store, {source.fileName()}, QStringLiteral("Inbox"), false});
    Ferry::FilterMBox filter;
    Ferry::ImportRun::Result result;
    {
        OneFile dialogs(source.fileName());
        result = run.run(&filter, new ErrorSink);
    }
    if (result.status() != Ferry::ImportRun::Status::Succeeded || result.totals.stored != 1) {
        return failed(result.reason.isEmpty() ? "the import failed" : qPrintable(result.reason));
    }

    QString error;
    QList<Ferry::StoreSession::FolderEntry> folders;
    if (!run.session().listFolders(&folders, &error) || folders.size() != 2
        || folders.first().name != QLatin1String("Inbox") || folders.last().name != QLatin1String("MBOX-one")
        || folders.last().messages != 1) {
        return failed("the store does not hold Inbox/MBOX-one with one message");
    }
    const QDir cur(dir.filePath(QStringLiteral("store/.Inbox.directory/MBOX-one/cur")));
    const QStringList files = cur.entryList(QDir::Files);
    QFile back(cur.filePath(files.value(0)));
    if (files.size() != 1 || !back.open(QIODevice::ReadOnly) || back.readAll() != message) {
        return failed("the stored message differs from the one imported");
    }

    return filter.name().isEmpty() ? failed("no filter name") : 0;
}
