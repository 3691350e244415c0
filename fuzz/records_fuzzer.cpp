// Feeds arbitrary JSON to the record readers: any member of any type, missing
// or nested, reads into a record or fails with the readers' own error, never
// a crash.
#include "src/api/biz_exception.h"
#include "src/api/notes/note_records.h"
#include "src/api/vault/vault_records.h"
#include "src/util/json_values.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>

using namespace kesh::api;

namespace {
template <typename F>
void read(F f)
{
    try {
        (void)f();
    } catch (const kesh::AppError&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    const QJsonObject o = doc.object();
    (void)kesh::json::textForm(value);
    (void)kesh::json::textOnly(value);
    (void)kesh::json::whole(value);
    (void)kesh::json::isTrue(value);
    (void)kesh::json::texts(value);
    (void)kesh::json::objects(value);
    for (auto it = o.begin(); it != o.end(); ++it) {
        (void)kesh::json::textForm(it.value());
        (void)kesh::json::whole(it.value());
        if (it.value().isString())
            (void)kesh::json::parseIsoTime(it.value().toString());
    }
    read([&] { return NoteAccess::fromJson(o); });
    read([&] { return Note::fromJson(o); });
    read([&] { return NoteSummary::fromJson(o); });
    read([&] { return NoteSummary::listFrom(value); });
    read([&] { return NoteShare::fromJson(o); });
    read([&] { return NoteComment::fromJson(o); });
    read([&] { return NoteVersion::fromJson(o); });
    read([&] { return NotePublink::fromJson(o); });
    read([&] { return VaultKey::fromJson(o); });
    read([&] { return VaultItem::fromJson(o); });
    return 0;
}
