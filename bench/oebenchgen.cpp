// Writes the messages of an mbox file as an Outlook Express 4 mailbox, so that the
// Outlook Express filter can be timed on the same messages as the mbox filter.
//   ferry-oe-bench-gen MBOX DIR        (writes DIR/Inbox.mbx)
#include "oefixture.h"

#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ferry-oe-bench-gen MBOX DIR\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    QList<QByteArray> messages;
    QByteArray current;
    bool started = false;
    while (!in.atEnd()) {
        const QByteArray line = in.readLine();
        if (line.startsWith("From ")) {
            if (started) {
                messages << OeFixture::padded(current);
            }
            current.clear();
            started = true;
            continue;
        }
        current += line;
    }
    if (started) {
        messages << OeFixture::padded(current);
    }
    const QDir dir(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(dir.path());
    QFile out(dir.filePath(QStringLiteral("Inbox.mbx")));
    const QByteArray bytes = OeFixture::mbx(messages);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(out.fileName()), qPrintable(out.errorString()));
        return 1;
    }
    std::printf("%lld messages\n", static_cast<long long>(messages.size()));
    return 0;
}
