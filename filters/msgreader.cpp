// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "msgreader_p.h"

#include "compressedrtf_p.h"
#include "ferry_debug.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <QHash>
#include <QtEndian>

#include <tarni18n.h>

#include <mutex>

// The layout relied on, as Outlook writes a .msg file and the published descriptions
// of it agree: the item is the root storage of the compound file. Each property with
// a value of variable size is a stream "__substg1.0_IIIITTTT" (property number and
// type in hexadecimal); the fixed-size values stand in the stream
// "__properties_version1.0", in 16-byte records (type and number, flags, an 8-byte
// value) after a head of 32 bytes for the item, 24 for an attached item and 8 for a
// recipient or an attachment. Recipients are the storages "__recip_version1.0_#N",
// attachments "__attach_version1.0_#N"; an attached item is the storage
// "__substg1.0_3701000D" of its attachment.

namespace Ferry {

namespace {

// Streams larger than this are not read whole: no part of an item is, and a damaged
// file may claim anything.
constexpr gsf_off_t MaxStreamSize = 1024 * 1024 * 1024;
constexpr int MaxChildren = 65536;

template <typename T>
struct GUnref {
    void operator()(T* object) const
    {
        if (object) {
            g_object_unref(object);
        }
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

std::optional<QByteArray> readStream(GsfInput* input)
{
    const gsf_off_t size = gsf_input_size(input);
    if (size < 0 || size > MaxStreamSize) {
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (size > 0 && !gsf_input_read(input, size_t(size), reinterpret_cast<guint8*>(bytes.data()))) {
        return std::nullopt;
    }
    return bytes;
}

bool isFixedSize(quint16 type)
{
    switch (type) {
    case Outlook::TypeInt16:
    case Outlook::TypeInt32:
    case Outlook::TypeBoolean:
    case Outlook::TypeInt64:
    case Outlook::TypeTime:
    case 0x0004: // float
    case 0x0005: // double
    case 0x0006: // currency
    case 0x0007: // application time
    case 0x000A: // error code
        return true;
    default:
        return false;
    }
}

// A storage of the file: the item, a recipient, an attachment or an attached item.
class Storage
{
public:
    Storage(GsfInfile* infile, int headSize)
        : infile(GSF_INFILE(g_object_ref(infile)))
    {
        const int count = qMin(gsf_infile_num_children(infile), MaxChildren);
        for (int i = 0; i < count; ++i) {
            if (const char* name = gsf_infile_name_by_index(infile, i)) {
                children.insert(QByteArray(name).toUpper(), i);
            }
        }
        if (const std::optional<QByteArray> props = stream("__PROPERTIES_VERSION1.0")) {
            for (qsizetype at = headSize; at + 16 <= props->size(); at += 16) {
                const auto* p = props->constData() + at;
                const quint32 tag = qFromLittleEndian<quint32>(p);
                fixed.insert(tag, QByteArray(p + 8, 8));
            }
        }
    }
    ~Storage() { g_object_unref(infile); }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    GPtr<GsfInput> child(const QByteArray& upperName) const
    {
        const auto it = children.constFind(upperName);
        if (it == children.cend()) {
            return nullptr;
        }
        return GPtr<GsfInput>(gsf_infile_child_by_index(infile, it.value()));
    }
    std::optional<QByteArray> stream(const QByteArray& upperName) const
    {
        const GPtr<GsfInput> input = child(upperName);
        if (!input || GSF_IS_INFILE(input.get()) && gsf_infile_num_children(GSF_INFILE(input.get())) >= 0) {
            return std::nullopt;
        }
        return readStream(input.get());
    }
    std::unique_ptr<Storage> storage(const QByteArray& upperName, int headSize) const
    {
        const GPtr<GsfInput> input = child(upperName);
        if (!input || !GSF_IS_INFILE(input.get()) || gsf_infile_num_children(GSF_INFILE(input.get())) < 0) {
            return nullptr;
        }
        return std::make_unique<Storage>(GSF_INFILE(input.get()), headSize);
    }
    // The names of the storages that begin with `prefix`, in the order of their numbers.
    QList<QByteArray> storagesNamed(const QByteArray& prefix) const
    {
        QList<QByteArray> names;
        for (auto it = children.cbegin(); it != children.cend(); ++it) {
            if (it.key().startsWith(prefix)) {
                names << it.key();
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::optional<QByteArray> value(quint16 id, quint16 type) const
    {
        const quint32 tag = quint32(id) << 16 | type;
        if (isFixedSize(type)) {
            const auto it = fixed.constFind(tag);
            if (it == fixed.cend()) {
                return std::nullopt;
            }
            return it.value();
        }
        return stream("__SUBSTG1.0_" + QByteArray::number(tag, 16).rightJustified(8, '0').toUpper());
    }

private:
    GsfInfile* infile;
    QHash<QByteArray, int> children;
    QHash<quint32, QByteArray> fixed;
};

class StorageProperties : public Outlook::PropertySet
{
public:
    explicit StorageProperties(std::unique_ptr<Storage> s)
        : s(std::move(s))
    {
    }
    std::optional<QByteArray> value(quint16 id, quint16 type) const override { return s->value(id, type); }

private:
    std::unique_ptr<Storage> s;
};

class MsgItem : public Outlook::Item
{
public:
    explicit MsgItem(std::unique_ptr<Storage> s)
        : s(std::move(s))
        , recipients(this->s->storagesNamed("__RECIP_VERSION1.0_"))
        , attachments(this->s->storagesNamed("__ATTACH_VERSION1.0_"))
    {
    }

    std::optional<QByteArray> value(quint16 id, quint16 type) const override { return s->value(id, type); }
    int recipientCount() const override { return int(recipients.size()); }
    std::unique_ptr<Outlook::PropertySet> recipient(int index) const override
    {
        std::unique_ptr<Storage> r = s->storage(recipients.value(index), 8);
        if (!r) {
            return nullptr;
        }
        return std::make_unique<StorageProperties>(std::move(r));
    }
    int attachmentCount() const override { return int(attachments.size()); }
    std::unique_ptr<Outlook::Attachment> attachment(int index) const override;
    std::optional<QByteArray> rtfBody() const override
    {
        const std::optional<QByteArray> compressed = s->value(Outlook::RtfCompressed, Outlook::TypeBinary);
        return compressed ? CompressedRtf::decompress(*compressed) : std::nullopt;
    }

private:
    std::unique_ptr<Storage> s;
    QList<QByteArray> recipients;
    QList<QByteArray> attachments;
};

class MsgAttachment : public Outlook::Attachment
{
public:
    explicit MsgAttachment(std::unique_ptr<Storage> s)
        : s(std::move(s))
    {
    }
    std::optional<QByteArray> value(quint16 id, quint16 type) const override { return s->value(id, type); }
    std::optional<QByteArray> data() const override
    {
        if (const std::optional<QByteArray> bytes = s->value(Outlook::AttachData, Outlook::TypeBinary)) {
            return bytes;
        }
        // An attachment without data at all is an empty file, not a damaged one.
        return s->storage("__SUBSTG1.0_3701000D", 0) ? std::nullopt : std::optional<QByteArray>(QByteArray());
    }
    std::unique_ptr<Outlook::Item> embeddedItem() const override
    {
        std::unique_ptr<Storage> inner = s->storage("__SUBSTG1.0_3701000D", 24);
        if (!inner) {
            return nullptr;
        }
        return std::make_unique<MsgItem>(std::move(inner));
    }

private:
    std::unique_ptr<Storage> s;
};

std::unique_ptr<Outlook::Attachment> MsgItem::attachment(int index) const
{
    std::unique_ptr<Storage> a = s->storage(attachments.value(index), 8);
    if (!a) {
        return nullptr;
    }
    return std::make_unique<MsgAttachment>(std::move(a));
}

// libgsf says what it finds wrong with a damaged file on GLib's log, which would reach
// the user's terminal beside our own report of the file: it goes to the diagnostic log.
void toDiagnosticLog(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer)
{
    qCDebug(FERRY_LOG) << (domain ? domain : "libgsf") << message;
}

QString takeError(GError*& error, const char* fallback)
{
    QString text = error && error->message ? QString::fromUtf8(error->message) : QString::fromUtf8(fallback);
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
    return text;
}

} // namespace

struct MsgFile::Private {
    std::unique_ptr<MsgItem> item;
};

MsgFile::MsgFile()
    : d(std::make_unique<Private>())
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE);
        for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:utils"}) {
            g_log_set_handler(domain, levels, toDiagnosticLog, nullptr);
        }
        // Some of its reports have no domain of their own.
        g_log_set_handler(nullptr, levels, toDiagnosticLog, nullptr);
    });
}

MsgFile::~MsgFile() = default;

bool MsgFile::isCompoundFile(const QByteArray& head)
{
    return head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"));
}

bool MsgFile::openInput(void* source, QString* error)
{
    GPtr<GsfInput> input(static_cast<GsfInput*>(source));
    GError* e = nullptr;
    const GPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &e));
    if (!ole) {
        *error = takeError(e, "not a compound file");
        return false;
    }
    auto storage = std::make_unique<Storage>(ole.get(), 32);
    if (!storage->stream("__PROPERTIES_VERSION1.0")) {
        *error = i18n("no Outlook item in the compound file");
        return false;
    }
    d->item = std::make_unique<MsgItem>(std::move(storage));
    return true;
}

bool MsgFile::open(const QByteArray& nativePath, QString* error)
{
    GError* e = nullptr;
    GsfInput* input = gsf_input_stdio_new(nativePath.constData(), &e);
    if (!input) {
        *error = takeError(e, "cannot be opened");
        return false;
    }
    return openInput(input, error);
}

bool MsgFile::openBuffer(const QByteArray& bytes, QString* error)
{
    GsfInput* input = gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.constData()), bytes.size(), FALSE);
    if (!input) {
        *error = i18n("no memory");
        return false;
    }
    return openInput(input, error);
}

const Outlook::Item& MsgFile::item() const
{
    return *d->item;
}

} // namespace Ferry
