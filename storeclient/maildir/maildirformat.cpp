#include "maildirformat.h"

#include "messageflags.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace Cellar::MaildirFormat {

namespace {

const char Hex[] = "0123456789ABCDEF";

void appendEscaped(QByteArray& out, unsigned char byte)
{
    out.append('%');
    out.append(Hex[byte >> 4]);
    out.append(Hex[byte & 0xF]);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

QByteArray percentDecode(QByteArrayView in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out.append(char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2])));
            i += 2;
        } else {
            out.append(in[i]);
        }
    }
    return out;
}

bool isContinuationByte(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Where an encoded name may be cut without splitting an escape or a UTF-8 sequence.
qsizetype safeCut(const QByteArray& encoded, qsizetype limit)
{
    qsizetype cut = std::min(limit, encoded.size());
    while (cut > 0 && cut < encoded.size() && isContinuationByte(uchar(encoded.at(cut)))) {
        --cut;
    }
    for (qsizetype back = 1; back <= 2 && cut - back >= 0; ++back) {
        if (encoded.at(cut - back) == '%') {
            cut -= back;
            break;
        }
    }
    return cut;
}

std::optional<QString> utf8Text(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError() || text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

bool isMessageDirectory(QByteArrayView name)
{
    for (const char* dir : MessageDirectories) {
        if (name == dir) {
            return true;
        }
    }
    return false;
}

QByteArray encodeFolderName(const QString& name, int variant)
{
    const QByteArray utf8 = name.toUtf8();
    if (isMessageDirectory(utf8)) {
        variant = std::max(variant, 1);
    }
    QByteArray out;
    out.reserve(utf8.size() + 8);
    int character = -1;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar b = uchar(utf8.at(i));
        if (!isContinuationByte(b)) {
            ++character;
        }
        const bool escape = character < variant || b < 0x20 || b == 0x7F || b == '/' || b == '%' || (i == 0 && b == '.');
        if (escape) {
            appendEscaped(out, b);
        } else {
            out.append(char(b));
        }
    }
    if (out.size() > MaxEncodedName) {
        const QByteArray hash = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(16);
        out = out.left(safeCut(out, MaxEncodedName - 40)) + "%~" + hash;
    }
    return out;
}

bool isLongName(const QByteArray& encoded)
{
    return encoded.contains("%~");
}

std::optional<QString> decodeFolderName(const QByteArray& encoded, const QByteArray& longName)
{
    if (isLongName(encoded) && !longName.isEmpty()) {
        if (std::optional<QString> full = utf8Text(longName)) {
            return full;
        }
    }
    return utf8Text(percentDecode(encoded));
}

QByteArray containerName(const QByteArray& encodedName)
{
    return ContainerPrefix + encodedName + ContainerSuffix;
}

const QList<Letter>& letters()
{
    static const QList<Letter> table{
        {'D', MessageFlags::Draft},    {'F', MessageFlags::Flagged}, {'P', MessageFlags::Forwarded},
        {'R', MessageFlags::Answered}, {'S', MessageFlags::Seen},    {'T', MessageFlags::Deleted},
    };
    return table;
}

KeywordLetters parseKeywordsFile(const QByteArray& contents)
{
    KeywordLetters table;
    for (const QByteArray& line : contents.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space <= 0) {
            continue;
        }
        bool ok = false;
        const int n = line.left(space).toInt(&ok);
        const QByteArray keyword = line.mid(space + 1).trimmed();
        if (!ok || n < 0 || n >= MaxKeywordLetters || keyword.isEmpty()) {
            continue;
        }
        if (table.size() <= n) {
            table.resize(n + 1);
        }
        table[n] = keyword;
    }
    return table;
}

QByteArray encodeKeywordsFile(const KeywordLetters& keywords)
{
    QByteArray out;
    for (qsizetype n = 0; n < keywords.size() && n < MaxKeywordLetters; ++n) {
        if (!keywords.at(n).isEmpty()) {
            out += QByteArray::number(n) + ' ' + keywords.at(n) + '\n';
        }
    }
    return out;
}

bool isLetterKeyword(const QByteArray& flag)
{
    if (flag.isEmpty() || flag.startsWith('\\')) {
        return false;
    }
    for (const QByteArray* derived : {&MessageFlags::HasAttachment, &MessageFlags::Signed, &MessageFlags::Encrypted,
                                      &MessageFlags::HasInvitation}) {
        if (flag == *derived) {
            return false;
        }
    }
    // An IMAP atom: no space, control or 8-bit byte, none of the atom-specials.
    for (const char c : flag) {
        const uchar b = uchar(c);
        if (b <= 0x20 || b >= 0x7F || std::strchr("(){%*\"\\]", c)) {
            return false;
        }
    }
    return true;
}

QByteArray lettersFor(const QSet<QByteArray>& flags, const KeywordLetters& keywords)
{
    QByteArray result;
    for (const Letter& row : letters()) {
        if (flags.contains(row.flag)) {
            result.append(row.letter);
        }
    }
    for (qsizetype n = 0; n < keywords.size() && n < MaxKeywordLetters; ++n) {
        if (!keywords.at(n).isEmpty() && flags.contains(keywords.at(n))) {
            result.append(char('a' + n));
        }
    }
    return result;
}

QSet<QByteArray> flagsWithoutLetter(const QSet<QByteArray>& flags)
{
    QSet<QByteArray> rest = flags;
    for (const Letter& row : letters()) {
        rest.remove(row.flag);
    }
    return rest;
}

QSet<QByteArray> flagsFromFileName(const QByteArray& fileName, const KeywordLetters& keywords)
{
    QSet<QByteArray> flags;
    const qsizetype colon = fileName.indexOf(':');
    if (colon < 0 || !QByteArrayView(fileName).sliced(colon).startsWith(InfoSeparator)) {
        return flags;
    }
    for (qsizetype i = colon + qsizetype(sizeof InfoSeparator - 1); i < fileName.size(); ++i) {
        const char c = fileName.at(i);
        bool known = false;
        for (const Letter& row : letters()) {
            if (row.letter == c) {
                flags.insert(row.flag);
                known = true;
                break;
            }
        }
        if (!known && c >= 'a' && c <= 'z' && c - 'a' < keywords.size() && !keywords.at(c - 'a').isEmpty()) {
            flags.insert(keywords.at(c - 'a'));
        } else if (!known && isAsciiLetter(c)) {
            flags.insert(QByteArray("$Maildir-") + c);
        }
    }
    return flags;
}

QByteArray uniquePart(const QByteArray& fileName)
{
    const qsizetype colon = fileName.indexOf(':');
    return colon < 0 ? fileName : fileName.left(colon);
}

QByteArray encodeFlagsLine(const QByteArray& unique, const QSet<QByteArray>& flags)
{
    QList<QByteArray> sorted(flags.begin(), flags.end());
    std::sort(sorted.begin(), sorted.end());
    QByteArray line = unique;
    for (const QByteArray& flag : std::as_const(sorted)) {
        if (flag.isEmpty()) {
            continue;
        }
        line.append(' ');
        for (const char c : flag) {
            const uchar b = uchar(c);
            if (b <= 0x20 || b == 0x7F || b == '%') {
                appendEscaped(line, b);
            } else {
                line.append(c);
            }
        }
    }
    line.append('\n');
    return line;
}

bool decodeFlagsLine(const QByteArray& line, QByteArray* unique, QSet<QByteArray>* flags)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.isEmpty() || parts.first().isEmpty()) {
        return false;
    }
    *unique = parts.first();
    flags->clear();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!parts.at(i).isEmpty()) {
            flags->insert(percentDecode(parts.at(i)));
        }
    }
    return true;
}

FlagsFileContents parseFlagsFile(const QByteArray& contents)
{
    FlagsFileContents result;
    qsizetype start = 0;
    while (start < contents.size()) {
        const qsizetype end = contents.indexOf('\n', start);
        if (end < 0) {
            result.tornLine = contents.mid(start);
            break;
        }
        QByteArray unique;
        QSet<QByteArray> flags;
        if (decodeFlagsLine(contents.mid(start, end - start), &unique, &flags)) {
            result.flags.insert(unique, flags);
        }
        start = end + 1;
    }
    return result;
}

} // namespace Cellar::MaildirFormat
