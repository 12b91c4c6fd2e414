// Fuzz target: the mailbox splitter over arbitrary bytes, read as from a pipe. It
// must end, cut every byte of the input once, and write no more than it read.
#include "mailboxsplitter.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const auto separator : {Ferry::MailboxSplitter::Separator::Drop, Ferry::MailboxSplitter::Separator::FormFeed}) {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        Ferry::MailboxSplitter::Policy policy;
        policy.separator = separator;
        Ferry::MailboxSplitter splitter(&in, policy);
        qint64 written = 0;
        size_t messages = 0;
        while (!splitter.atEnd()) {
            QByteArray message;
            QBuffer out(&message);
            out.open(QIODevice::WriteOnly);
            written += splitter.writeNextMessage(&out);
            if (++messages > size + 1 || written > qint64(size) || message.size() > qsizetype(size)) {
                std::abort();
            }
        }
        if (splitter.position() != qint64(size)) {
            std::abort();
        }
    }
    return 0;
}
