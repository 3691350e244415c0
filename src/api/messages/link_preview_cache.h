#pragma once

#include "src/api/messages/message_records.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kesh::api {

// One link preview, pending or finished; overlapping requests share it.
class LinkPreviewEntry : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<LinkPreview> result;

    void finish(std::optional<LinkPreview> value)
    {
        result = std::move(value);
        done = true;
        emit finished();
    }

signals:
    void finished();
};

// Process-wide, insertion-ordered and bounded: the oldest entry goes first.
class LinkPreviewCache {
public:
    static constexpr size_t kMaxEntries = 300;

    static LinkPreviewCache& instance();

    std::shared_ptr<LinkPreviewEntry> find(const QString& url) const;
    void insert(const QString& url, std::shared_ptr<LinkPreviewEntry> entry);
    size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

private:
    std::vector<std::pair<QString, std::shared_ptr<LinkPreviewEntry>>> entries_;
};

} // namespace kesh::api
