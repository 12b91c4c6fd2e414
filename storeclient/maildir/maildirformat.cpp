// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "maildirformat.h"

#include "messageflags.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace Cellar::MaildirFormat {

namespace {

// Translates between what the store holds in memory (folder names, message flags, the layout) and
// the bytes that spell it on disk; nothing here opens or writes a file itself. Folder names go
// through FolderLayout, which picks the spelling for its layout: childEntry() spells a name,
// childPart() picks out a directory entry that is a child, and decodeName() reads that part back.
// Message flags are divided between letters in the file name and lines of a flags file, with a
// keywords table giving meaning to the lower-case letters. The encoders and decoders come in pairs
// sharing one escape scheme, so a change to one side needs the same change in the other.
const char Hex[] = "0123456789ABCDEF";

// A byte written as an escape: `mark`, then its two hex digits from `digits`.
void appendEscape(QByteArray& out, char mark, unsigned char byte, const char* digits = Hex)
{
    out.append(mark);
    // The byte must be unsigned here: a signed byte of 0x80 or more would shift to a negative
    // index. 0x2F gives the digits "2" and "F".
    out.append(digits[byte >> 4]);
    out.append(digits[byte & 0xF]);
}

// Takes both cases, because undoEscapes() reads the upper-case digits of Hex as well as the
// lower-case ones of LowerHex. The -1 for any other character is what tells a real escape from a
// stray mark.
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

// Every `mark` followed by two hex digits as the byte they spell; any other `mark`
// stands for itself.
QByteArray undoEscapes(QByteArrayView in, char mark)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // The bounds test comes first, so a mark within the last two bytes is copied as it is. The
        // input is read in one pass and decoded bytes are not looked at again: "%2541" becomes
        // "%41", not "A".
        if (in[i] == mark && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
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
    // Steps back to the lead byte of a character that straddles the cut, leaving the whole
    // character out.
    while (cut > 0 && cut < encoded.size() && isContinuationByte(uchar(encoded.at(cut)))) {
        --cut;
    }
    // A "%" one or two bytes before the cut begins an escape that would lose digits, so the cut
    // moves in front of it. With "ab%2F" and a limit of 4, the "%" is two bytes back and the cut
    // becomes 2, leaving "ab".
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
    // Stateless treats the bytes as the complete input, so a sequence broken off at the end counts
    // as an error instead of being kept for a next call.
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

// Spells a name for the store's own layout. `variant` is the number of leading characters escaped
// although they need not be, which gives other spellings of the same name that decode alike: "ab"
// is "ab", "%61b" or "%61%62" for 0, 1 and 2.
QByteArray encodeFolderName(const QString& name, int variant)
{
    const QByteArray utf8 = name.toUtf8();
    // A folder named like a message directory would collide with it inside the root, so its first
    // character is escaped at least: "cur" becomes "%63ur".
    if (isMessageDirectory(utf8)) {
        variant = std::max(variant, 1);
    }
    QByteArray out;
    out.reserve(utf8.size() + 8);
    int character = -1;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar b = uchar(utf8.at(i));
        // Counts characters, not bytes: continuation bytes keep the number of their lead byte, so
        // a variant escapes a multi-byte character whole.
        if (!isContinuationByte(b)) {
            ++character;
        }
        // Escaping "%" itself keeps the spelling reversible. Escaping a leading "." keeps folder
        // entries apart from the dotted container directories, which childPart() relies on when it
        // skips dotted entries.
        const bool escape = character < variant || b < 0x20 || b == 0x7F || b == '/' || b == '%' || (i == 0 && b == '.');
        if (escape) {
            appendEscape(out, '%', b);
        } else {
            out.append(char(b));
        }
    }
    // A spelling that is too long keeps its beginning and gets "%~" with 16 hex digits of the hash
    // of the full name, so long names with the same beginning still differ. "%~" cannot arise from
    // a name, since a "%" in one is written "%25". The result is at most MaxEncodedName - 22
    // bytes: the cut at 40 less, plus 18.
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

// A shortened name cannot be rebuilt from its entry, so `longName` is preferred when it is valid
// UTF-8. Without it the result is the shortened text, with "%~" and the hash still in it because
// "~" is no hex digit. None means the bytes are not UTF-8 or spell an empty name.
std::optional<QString> decodeFolderName(const QByteArray& encoded, const QByteArray& longName)
{
    if (isLongName(encoded) && !longName.isEmpty()) {
        if (std::optional<QString> full = utf8Text(longName)) {
            return full;
        }
    }
    return utf8Text(undoEscapes(encoded, '%'));
}

QByteArray containerName(const QByteArray& encodedName)
{
    return ContainerPrefix + encodedName + ContainerSuffix;
}

// The rows are in ASCII order, and lettersFor() writes letters in row order, so reordering them
// changes the file names it produces.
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
        // Skips lines without a space as well as those that begin with one, since neither has a
        // number in front.
        if (space <= 0) {
            continue;
        }
        bool ok = false;
        const int n = line.left(space).toInt(&ok);
        const QByteArray keyword = line.mid(space + 1).trimmed();
        // The range is checked before the table grows, so a huge number in the file cannot make it
        // allocate that many entries.
        if (!ok || n < 0 || n >= MaxKeywordLetters || keyword.isEmpty()) {
            continue;
        }
        // The index is the letter's position in the alphabet, so gaps stay as empty entries: a
        // lone line "3 work" gives four entries, with "work" belonging to "d". A later line with
        // the same number replaces the earlier one.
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
        // An empty entry is left out but still counts, so the remaining keywords keep their
        // numbers and with them their letters in existing file names.
        if (!keywords.at(n).isEmpty()) {
            out += QByteArray::number(n) + ' ' + keywords.at(n) + '\n';
        }
    }
    return out;
}

// Tells whether a flag may be given a lower-case letter. System flags, which begin with a
// backslash, and the four flags listed below are refused.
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
        // The range tests must come before strchr(), which would find a null byte at the end of
        // its string.
        if (b <= 0x20 || b >= 0x7F || std::strchr("(){%*\"\\]", c)) {
            return false;
        }
    }
    return true;
}

// Upper-case letters come first, then keywords by number, so equal flags and keywords give equal
// letters whatever the order of the set. Flagged, Seen and a keyword at index 3 give "FSd". Flags
// with no letter are dropped here without notice.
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

// Takes out just the flags of the fixed upper-case letters. Keywords stay in the result even when
// a keywords table gives them a letter, as that table is not consulted.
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
    // The letters count only when the separator stands at the first colon; a name with no colon or
    // other text after it has no flags.
    if (colon < 0 || !QByteArrayView(fileName).sliced(colon).startsWith(InfoSeparator)) {
        return flags;
    }
    // The 1 taken off is the terminating null that sizeof counts, so reading starts at the first
    // letter.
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
            // A letter without a known meaning is kept as a flag of its own rather than lost: "e"
            // with a keywords table of four entries becomes "$Maildir-e". Characters that are not
            // ASCII letters are ignored.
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

// Writes one line of the flags file: the unique part, then each flag after a space. `unique` is
// written unescaped, so it must be non-empty and hold no space or newline for decodeFlagsLine() to
// read it back.
QByteArray encodeFlagsLine(const QByteArray& unique, const QSet<QByteArray>& flags)
{
    // A QSet has no fixed order; sorting makes equal sets give identical lines.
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
            // Space and newline separate flags and lines, so they are escaped along with the "%"
            // that marks an escape. The flag "x y" is written "x%20y".
            if (b <= 0x20 || b == 0x7F || b == '%') {
                appendEscape(line, '%', b);
            } else {
                line.append(c);
            }
        }
    }
    line.append('\n');
    return line;
}

// Expects the line without its newline. Returns false, leaving both outputs untouched, when no
// unique part comes first; a unique part alone is valid and gives an empty set.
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
            flags->insert(undoEscapes(parts.at(i), '%'));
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
        // Text after the last newline may be a line whose writing broke off, so it is handed back
        // in tornLine and not decoded as flags.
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

namespace Cellar::MaildirFormat {

// ---- Layouts

namespace {

struct LayoutRow {
    Layout layout;
    const char* name;
};
// These names are what layoutFileContents() puts in a store's layout file and parseLayoutFile()
// looks up, so changing one makes existing files unrecognisable. layouts() follows the order of
// the rows.
const LayoutRow LayoutRows[] = {
    {Layout::Skiff, "skiff"},
    {Layout::MaildirPlusPlus, "maildir++"},
    {Layout::Fs, "fs"},
};

// The longest name a directory entry can have.
constexpr qsizetype MaxEntry = 255;

// The servers' list escape writes its hex digits in lower case.
const char LowerHex[] = "0123456789abcdef";

bool isAsciiAlnum(uchar b)
{
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// `bytes` with the bytes `mustEscape` picks written as escapes; `variant` > 0 escapes
// that many leading letters and digits as well, up to the first other byte. Empty when
// there are fewer than `variant` of them: that spelling does not exist.
QByteArray escaped(const QByteArray& bytes, const std::function<bool(qsizetype, uchar)>& mustEscape, int variant)
{
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes.at(i));
        const bool leading = i < variant;
        if (leading && !isAsciiAlnum(b)) {
            return QByteArray();
        }
        if (leading || mustEscape(i, b)) {
            appendEscape(out, '\\', b, LowerHex);
        } else {
            out.append(char(b));
        }
    }
    // Empty also covers a request to escape more bytes than there are. With "." to be escaped,
    // "a.b" gives "a\2eb" for variant 0, "\61\2eb" for 1 and nothing for 2, since the second byte
    // is no letter or digit.
    return variant > bytes.size() ? QByteArray() : out;
}


} // namespace

QByteArray layoutName(Layout layout)
{
    for (const LayoutRow& row : LayoutRows) {
        if (row.layout == layout) {
            return row.name;
        }
    }
    return QByteArray();
}

std::optional<Layout> layoutNamed(QByteArrayView name)
{
    for (const LayoutRow& row : LayoutRows) {
        if (name == row.name) {
            return row.layout;
        }
    }
    return std::nullopt;
}

QList<Layout> layouts()
{
    QList<Layout> all;
    for (const LayoutRow& row : LayoutRows) {
        all << row.layout;
    }
    return all;
}

QByteArray layoutFileContents(Layout layout)
{
    return layoutName(layout) + '\n';
}

std::optional<Layout> parseLayoutFile(const QByteArray& contents)
{
    return layoutNamed(contents.trimmed());
}

// Guesses the layout from the names in the root. None means there is no evidence: undotted folders
// look the same in the store's own layout and in nested directories, so Fs is never returned.
std::optional<Layout> layoutOfTree(const QList<QByteArray>& rootEntries,
                                   const std::function<bool(const QByteArray&)>& isMaildir)
{
    bool servers = false;
    for (const QByteArray& entry : rootEntries) {
        if (!entry.startsWith('.') || entry == "." || entry == "..") {
            continue;
        }
        // sizeof counts the terminating null, so an entry must be at least two bytes longer than
        // the suffix: the leading dot and one byte of name. A container settles the matter at
        // once, even after dotted maildirs were met.
        if (entry.size() > qsizetype(sizeof ContainerSuffix) && entry.endsWith(ContainerSuffix)) {
            return Layout::Skiff;
        }
        servers = servers || isMaildir(entry);
    }
    return servers ? std::optional<Layout>(Layout::MaildirPlusPlus) : std::nullopt;
}

FolderLayout::FolderLayout(Layout layout, const QByteArray& root)
    : mLayout(layout)
    , mRoot(root)
{
}

// The directory in which the children of `dir` are found. For a folder "/m/A" under the root "/m"
// that is "/m/.A.directory" in the store's own layout, "/m" in maildir++ and "/m/A" itself in
// nested directories.
QByteArray FolderLayout::containerOf(const QByteArray& dir) const
{
    switch (mLayout) {
    case Layout::Skiff: {
        if (dir == mRoot) {
            return dir;
        }
        const qsizetype slash = dir.lastIndexOf('/');
        return dir.left(slash + 1) + containerName(dir.mid(slash + 1));
    }
    case Layout::MaildirPlusPlus:
        return mRoot;
    case Layout::Fs:
        break;
    }
    return dir;
}

// True where the container is a directory separate from the folder, which has to be created before
// the first child. Elsewhere it is the root or the folder itself.
bool FolderLayout::containerIsMadeForChildren(const QByteArray& dir) const
{
    return mLayout == Layout::Skiff && dir != mRoot;
}

// The directory entry for a child called `name`, to be placed in containerOf(dir). An empty result
// means that this layout has no such spelling, because the variant does not exist or the entry
// would exceed MaxEntry, and must not be used as a path.
QByteArray FolderLayout::childEntry(const QByteArray& dir, const QString& name, int variant) const
{
    QByteArray entry;
    switch (mLayout) {
    case Layout::Skiff:
        return encodeFolderName(name, variant);
    case Layout::MaildirPlusPlus: {
        // "." separates the levels, so no name may hold one as it is.
        const QByteArray part = escaped(
            encodeModifiedUtf7(name), [](qsizetype, uchar b) { return b == '.' || b == '/' || b == '\\'; }, variant);
        if (part.isEmpty()) {
            return QByteArray();
        }
        // The parent's entry carries all levels above, so it becomes the prefix: under the root
        // "/m", a child B of "/m/.A" is ".A.B", and a child of the root is ".B". The + 1 skips the
        // slash after the root, so mRoot must not end in one.
        entry = (dir == mRoot ? QByteArray() : dir.mid(mRoot.size() + 1)) + '.' + part;
        break;
    }
    case Layout::Fs: {
        const QByteArray utf8 = name.toUtf8();
        const bool reserved = isMessageDirectory(utf8);
        entry = escaped(
            utf8,
            [reserved](qsizetype i, uchar b) {
                // A leading dot or the first letter of a message directory's name is escaped,
                // because childPart() passes over such entries: "cur" is written "\63ur".
                return b < 0x20 || b == 0x7F || b == '/' || b == '\\' || (i == 0 && (b == '.' || reserved));
            },
            variant);
        break;
    }
    }
    return entry.size() > MaxEntry ? QByteArray() : entry;
}

// The part of `entry` that spells a child's own name, or none when the entry is not a direct child
// of `dir`. It judges by name alone and does not check that the entry is a maildir.
std::optional<QByteArray> FolderLayout::childPart(const QByteArray& dir, const QByteArray& entry) const
{
    if (entry.isEmpty() || entry == "." || entry == "..") {
        return std::nullopt;
    }
    switch (mLayout) {
    case Layout::Skiff:
        // Dotted entries are containers or the store's own files. Message directories need
        // skipping just in the root, the one folder here whose children lie beside its own cur/
        // and new/.
        if (entry.startsWith('.') || (dir == mRoot && isMessageDirectory(entry))) {
            return std::nullopt;
        }
        return entry;
    case Layout::MaildirPlusPlus: {
        if (dir == mRoot && entry == RunStateDirectory) {
            return std::nullopt; // the store's own
        }
        const QByteArray prefix = (dir == mRoot ? QByteArray() : dir.mid(mRoot.size() + 1)) + '.';
        const QByteArray part = entry.mid(prefix.size());
        // All levels share the root, so deeper folders must be sorted out: for "/m/.A" the prefix
        // is ".A.", which accepts ".A.B" as "B" but refuses ".A.B.C", whose rest "B.C" still holds
        // a dot.
        if (!entry.startsWith(prefix) || part.isEmpty() || part.contains('.')) {
            return std::nullopt;
        }
        return part;
    }
    case Layout::Fs:
        break;
    }
    if (entry.startsWith('.') || isMessageDirectory(entry)) {
        return std::nullopt;
    }
    return entry;
}

std::optional<QString> FolderLayout::decodeName(const QByteArray& part, const QByteArray& longName) const
{
    switch (mLayout) {
    case Layout::Skiff:
        return decodeFolderName(part, longName);
    case Layout::MaildirPlusPlus: {
        // Undoes the steps of childEntry() in reverse: the escapes were put on top of the modified
        // UTF-7, so they come off first.
        std::optional<QString> name = decodeModifiedUtf7(undoEscapes(part, '\\'));
        return name && !name->isEmpty() ? name : std::nullopt;
    }
    case Layout::Fs:
        break;
    }
    return utf8Text(undoEscapes(part, '\\'));
}

// Other layouts never shorten a name; childEntry() refuses one that is too long instead.
bool FolderLayout::needsLongName(const QByteArray& part) const
{
    return mLayout == Layout::Skiff && isLongName(part);
}

bool FolderLayout::hasServerEscapes(const QByteArray& part) const
{
    // childEntry() writes a name's own backslash as "\5c", so a backslash in a part it spelt
    // always begins an escape.
    return mLayout == Layout::MaildirPlusPlus && part.contains('\\');
}

// ---- Modified UTF-7

QByteArray encodeModifiedUtf7(const QString& text)
{
    QByteArray out;
    QByteArray run; // UTF-16, big-endian, of the characters waiting for their base64
    auto flush = [&] {
        if (run.isEmpty()) {
            return;
        }
        QByteArray base64 = run.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
        // Base64's "/" would be a path separator, so "," takes its place.
        base64.replace('/', ',');
        out += '&' + base64 + '-';
        run.clear();
    };
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u <= 0x7E) {
            // Ends the pending run before plain text goes out, or the characters would change
            // places. Neighbouring characters outside printable ASCII share one run: "aé" becomes
            // "a&AOk-".
            flush();
            out += u == '&' ? QByteArray("&-") : QByteArray(1, char(u));
        } else {
            run.append(char(u >> 8));
            run.append(char(u & 0xFF));
        }
    }
    flush();
    return out;
}

std::optional<QString> decodeModifiedUtf7(QByteArrayView bytes)
{
    QString out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        if (b < 0x20 || b > 0x7E) {
            return std::nullopt;
        }
        if (b != '&') {
            out += QChar(b);
            continue;
        }
        const qsizetype end = bytes.indexOf('-', i + 1);
        if (end < 0) {
            return std::nullopt;
        }
        if (end == i + 1) {
            out += QLatin1Char('&');
            i = end;
            continue;
        }
        // Without the enclosing "&" and "-". The check below refuses "/" and "=", so the usual
        // base64 spelling is not accepted as a second form.
        QByteArray base64 = bytes.sliced(i + 1, end - i - 1).toByteArray();
        for (const char c : std::as_const(base64)) {
            if (!isAsciiAlnum(uchar(c)) && c != '+' && c != ',') {
                return std::nullopt;
            }
        }
        base64.replace(',', '/');
        const QByteArray::FromBase64Result result =
            QByteArray::fromBase64Encoding(base64, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        const QByteArray& decoded = result.decoded;
        // Whole UTF-16 units, and no more base64 than they need.
        if (!result || decoded.isEmpty() || decoded.size() % 2 != 0 || (decoded.size() * 8 + 5) / 6 != base64.size()) {
            return std::nullopt;
        }
        for (qsizetype k = 0; k < decoded.size(); k += 2) {
            const char16_t u = char16_t(uchar(decoded.at(k)) << 8 | uchar(decoded.at(k + 1)));
            if (u >= 0x20 && u <= 0x7E) {
                return std::nullopt; // printable ASCII always stands for itself
            }
            out += QChar(u);
        }
        // Continues at the closing "-", which the loop's own increment then steps over.
        i = end;
    }
    // Surrogates must pair up.
    if (!QStringView(out).isValidUtf16()) {
        return std::nullopt;
    }
    return out;
}

} // namespace Cellar::MaildirFormat
