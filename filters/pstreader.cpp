// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "pstreader_p.h"

#include <libpff.h>

#include <QHash>

#include <cstdio>
#include <limits>

namespace Ferry {

namespace {

// Larger than any attachment Outlook takes; a size beyond it is damage.
constexpr size64_t MaxAttachmentSize = 1024 * 1024 * 1024;

QString takeError(libpff_error_t*& error, const char* fallback)
{
    if (!error) {
        return QString::fromUtf8(fallback);
    }
    char text[4096] = {0};
    libpff_error_backtrace_sprint(error, text, sizeof text);
    libpff_error_free(&error);
    // libpff names each function the failure went through, one a line, the cause
    // first: "libpff_io_handle_read_file_header: invalid file signature." The cause,
    // without the function's name, is what the user can make sense of.
    QString cause = QString::fromUtf8(text).section(QLatin1Char('\n'), 0, 0).trimmed();
    const qsizetype colon = cause.indexOf(QLatin1String(": "));
    if (colon > 0 && !cause.left(colon).contains(QLatin1Char(' '))) {
        cause = cause.mid(colon + 2);
    }
    if (cause.endsWith(QLatin1Char('.'))) {
        cause.chop(1);
    }
    return cause.isEmpty() ? QString::fromUtf8(fallback) : cause;
}

// libpff says why where it can; where it only finds nothing, `fallback` does.
void setError(QString* error, libpff_error_t*& e, const char* fallback = "the file is damaged there")
{
    const QString text = takeError(e, fallback);
    if (error) {
        *error = text;
    }
}

struct RecordSetFree {
    void operator()(libpff_record_set_t* set) const
    {
        if (set) {
            libpff_record_set_free(&set, nullptr);
        }
    }
};
using RecordSetPtr = std::unique_ptr<libpff_record_set_t, RecordSetFree>;

std::optional<QByteArray> entryData(libpff_record_entry_t* entry)
{
    size_t size = 0;
    if (libpff_record_entry_get_data_size(entry, &size, nullptr) != 1
        || size >= size_t(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (size > 0 && libpff_record_entry_get_data(entry, reinterpret_cast<uint8_t*>(bytes.data()), size, nullptr) != 1) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

namespace PstDetail {

struct Handle {
    explicit Handle(libpff_item_t* item)
        : item(item)
    {
    }
    ~Handle()
    {
        if (item) {
            libpff_item_free(&item, nullptr);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    libpff_item_t* item = nullptr;
};

} // namespace PstDetail

using PstDetail::Handle;

namespace {

// The properties of one record set of an item: the item's own (set 0), or one
// recipient of a recipients item.
class PstRecord : public Outlook::PropertySet
{
public:
    PstRecord(std::shared_ptr<Handle> owner, int set)
        : owner(std::move(owner))
    {
        libpff_record_set_t* s = nullptr;
        if (libpff_item_get_record_set_by_index(this->owner->item, set, &s, nullptr) == 1) {
            record.reset(s);
        }
    }
    std::optional<QByteArray> value(quint16 id, quint16 type) const override
    {
        if (!record) {
            return std::nullopt;
        }
        indexEntries();
        const auto it = entries.constFind(quint32(id) << 16 | type);
        if (it == entries.cend()) {
            return std::nullopt;
        }
        libpff_record_entry_t* entry = nullptr;
        if (libpff_record_set_get_entry_by_index(record.get(), it.value(), &entry, nullptr) != 1 || !entry) {
            return std::nullopt;
        }
        std::optional<QByteArray> data = entryData(entry);
        libpff_record_entry_free(&entry, nullptr);
        return data;
    }

private:
    // Where each property stands in the set, found once: libpff looks a property up by
    // going through the whole set each time.
    void indexEntries() const
    {
        if (indexed) {
            return;
        }
        indexed = true;
        int count = 0;
        if (libpff_record_set_get_number_of_entries(record.get(), &count, nullptr) != 1) {
            return;
        }
        for (int i = 0; i < count; ++i) {
            libpff_record_entry_t* entry = nullptr;
            if (libpff_record_set_get_entry_by_index(record.get(), i, &entry, nullptr) != 1 || !entry) {
                continue;
            }
            uint32_t id = 0;
            uint32_t type = 0;
            if (libpff_record_entry_get_entry_type(entry, &id, nullptr) == 1
                && libpff_record_entry_get_value_type(entry, &type, nullptr) == 1 && id <= 0xFFFF && type <= 0xFFFF) {
                entries.insert(id << 16 | type, i);
            }
            libpff_record_entry_free(&entry, nullptr);
        }
    }

    std::shared_ptr<Handle> owner;
    RecordSetPtr record;
    mutable bool indexed = false;
    mutable QHash<quint32, int> entries;
};

class PstItem : public Outlook::Item
{
public:
    explicit PstItem(std::shared_ptr<Handle> handle)
        : handle(std::move(handle))
        , own(this->handle, 0)
    {
    }

    std::optional<QByteArray> value(quint16 id, quint16 type) const override { return own.value(id, type); }

    int recipientCount() const override
    {
        loadRecipients();
        int count = 0;
        if (recipients && libpff_item_get_number_of_record_sets(recipients->item, &count, nullptr) == 1) {
            return count;
        }
        return 0;
    }
    std::unique_ptr<Outlook::PropertySet> recipient(int index) const override
    {
        loadRecipients();
        if (!recipients) {
            return nullptr;
        }
        return std::make_unique<PstRecord>(recipients, index);
    }
    int attachmentCount() const override
    {
        int count = 0;
        return libpff_message_get_number_of_attachments(handle->item, &count, nullptr) == 1 ? count : 0;
    }
    std::unique_ptr<Outlook::Attachment> attachment(int index) const override;

    std::optional<QByteArray> rtfBody() const override
    {
        size_t size = 0;
        if (libpff_message_get_rtf_body_size(handle->item, &size, nullptr) != 1 || size == 0
            || size >= size_t(std::numeric_limits<int>::max())) {
            return std::nullopt;
        }
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        if (libpff_message_get_rtf_body(handle->item, reinterpret_cast<uint8_t*>(bytes.data()), size, nullptr) != 1) {
            return std::nullopt;
        }
        while (bytes.endsWith('\0')) {
            bytes.chop(1);
        }
        return bytes;
    }

private:
    void loadRecipients() const
    {
        if (recipientsLoaded) {
            return;
        }
        recipientsLoaded = true;
        libpff_item_t* r = nullptr;
        if (libpff_message_get_recipients(handle->item, &r, nullptr) == 1 && r) {
            recipients = std::make_shared<Handle>(r);
        }
    }

    std::shared_ptr<Handle> handle;
    PstRecord own;
    mutable bool recipientsLoaded = false;
    mutable std::shared_ptr<Handle> recipients;
};

class PstAttachment : public Outlook::Attachment
{
public:
    explicit PstAttachment(std::shared_ptr<Handle> handle)
        : handle(std::move(handle))
        , own(this->handle, 0)
    {
    }

    std::optional<QByteArray> value(quint16 id, quint16 type) const override { return own.value(id, type); }

    std::optional<QByteArray> data() const override
    {
        size64_t size = 0;
        const int has = libpff_attachment_get_data_size(handle->item, &size, nullptr);
        if (has == 0) {
            return QByteArray();
        }
        if (has != 1 || size > MaxAttachmentSize) {
            return std::nullopt;
        }
        if (libpff_attachment_data_seek_offset(handle->item, 0, SEEK_SET, nullptr) < 0) {
            return std::nullopt;
        }
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = libpff_attachment_data_read_buffer(
                handle->item, reinterpret_cast<uint8_t*>(bytes.data()) + got, size_t(bytes.size() - got), nullptr);
            if (n <= 0) {
                return std::nullopt;
            }
            got += n;
        }
        return bytes;
    }

    std::unique_ptr<Outlook::Item> embeddedItem() const override
    {
        int type = 0;
        if (libpff_attachment_get_type(handle->item, &type, nullptr) != 1 || type != LIBPFF_ATTACHMENT_TYPE_ITEM) {
            return nullptr;
        }
        libpff_item_t* inner = nullptr;
        if (libpff_attachment_get_item(handle->item, &inner, nullptr) != 1 || !inner) {
            return nullptr;
        }
        return std::make_unique<PstItem>(std::make_shared<Handle>(inner));
    }

private:
    std::shared_ptr<Handle> handle;
    PstRecord own;
};

std::unique_ptr<Outlook::Attachment> PstItem::attachment(int index) const
{
    libpff_item_t* a = nullptr;
    if (libpff_message_get_attachment(handle->item, index, &a, nullptr) != 1 || !a) {
        return nullptr;
    }
    return std::make_unique<PstAttachment>(std::make_shared<Handle>(a));
}

} // namespace

PstFolder::PstFolder(std::shared_ptr<Handle> item)
    : d(std::move(item))
{
}

PstFolder::~PstFolder() = default;

QString PstFolder::name() const
{
    size_t size = 0;
    if (libpff_folder_get_utf8_name_size(d->item, &size, nullptr) != 1 || size == 0 || size > 65536) {
        return QString();
    }
    QByteArray name(qsizetype(size), Qt::Uninitialized);
    if (libpff_folder_get_utf8_name(d->item, reinterpret_cast<uint8_t*>(name.data()), size, nullptr) != 1) {
        return QString();
    }
    return QString::fromUtf8(name.constData());
}

int PstFolder::subfolderCount(QString* error) const
{
    int count = 0;
    libpff_error_t* e = nullptr;
    if (libpff_folder_get_number_of_sub_folders(d->item, &count, &e) != 1) {
        setError(error, e);
        return -1;
    }
    return count;
}

std::unique_ptr<PstFolder> PstFolder::subfolder(int index, QString* error) const
{
    libpff_item_t* sub = nullptr;
    libpff_error_t* e = nullptr;
    if (libpff_folder_get_sub_folder(d->item, index, &sub, &e) != 1 || !sub) {
        setError(error, e);
        return nullptr;
    }
    return std::unique_ptr<PstFolder>(new PstFolder(std::make_shared<Handle>(sub)));
}

int PstFolder::itemCount(QString* error) const
{
    int count = 0;
    libpff_error_t* e = nullptr;
    if (libpff_folder_get_number_of_sub_messages(d->item, &count, &e) != 1) {
        setError(error, e);
        return -1;
    }
    return count;
}

std::optional<int> PstFolder::recordedItemCount() const
{
    constexpr quint16 ContentCount = 0x3602;
    const std::optional<qint32> count = PstRecord(d, 0).int32(ContentCount);
    return count && *count >= 0 ? std::optional<int>(*count) : std::nullopt;
}

std::unique_ptr<Outlook::Item> PstFolder::item(int index, QString* error) const
{
    libpff_item_t* message = nullptr;
    libpff_error_t* e = nullptr;
    if (libpff_folder_get_sub_message(d->item, index, &message, &e) != 1 || !message) {
        setError(error, e);
        return nullptr;
    }
    return std::make_unique<PstItem>(std::make_shared<Handle>(message));
}

struct PstFile::Private {
    ~Private()
    {
        if (file) {
            if (opened) {
                libpff_file_close(file, nullptr);
            }
            libpff_file_free(&file, nullptr);
        }
    }

    libpff_file_t* file = nullptr;
    bool opened = false;
};

PstFile::PstFile()
    : d(std::make_unique<Private>())
{
}

PstFile::~PstFile() = default;

bool PstFile::open(const QByteArray& nativePath, QString* error)
{
    libpff_error_t* e = nullptr;
    if (libpff_file_initialize(&d->file, &e) != 1) {
        setError(error, e);
        return false;
    }
    if (libpff_file_open(d->file, nativePath.constData(), LIBPFF_OPEN_READ, &e) != 1) {
        setError(error, e);
        return false;
    }
    d->opened = true;
    return true;
}

std::unique_ptr<PstFolder> PstFile::mailFolders(QString* error) const
{
    if (!d->opened) {
        return nullptr;
    }
    // The store names the top of the folders the user sees by an entry identifier,
    // whose last four bytes are the folder's identifier in the file.
    constexpr quint16 IpmSubtreeEntryId = 0x35E0;
    libpff_item_t* store = nullptr;
    if (libpff_file_get_message_store(d->file, &store, nullptr) == 1 && store) {
        const auto storeHandle = std::make_shared<Handle>(store);
        const std::optional<QByteArray> entry = PstRecord(storeHandle, 0).value(IpmSubtreeEntryId,
                                                                                Outlook::TypeBinary);
        if (entry && entry->size() >= 24) {
            const auto* p = reinterpret_cast<const uchar*>(entry->constData()) + 20;
            const uint32_t id = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            libpff_item_t* top = nullptr;
            if (libpff_file_get_item_by_identifier(d->file, id, &top, nullptr) == 1 && top) {
                uint8_t type = 0;
                if (libpff_item_get_type(top, &type, nullptr) == 1 && type == LIBPFF_ITEM_TYPE_FOLDER) {
                    return std::unique_ptr<PstFolder>(new PstFolder(std::make_shared<Handle>(top)));
                }
                libpff_item_free(&top, nullptr);
            }
        }
    }
    libpff_item_t* root = nullptr;
    libpff_error_t* e = nullptr;
    if (libpff_file_get_root_folder(d->file, &root, &e) != 1 || !root) {
        setError(error, e, "it holds no folder that can be read");
        return nullptr;
    }
    return std::unique_ptr<PstFolder>(new PstFolder(std::make_shared<Handle>(root)));
}

} // namespace Ferry
