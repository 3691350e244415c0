#pragma once

#include <QJsonValue>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/api/articles/article_records.h"
#include "src/im/msg/rich_content.h"
#include "src/ui/widgets/dialogs.h"

class QWidget;

namespace kesh::im {
class Im;
}

namespace kesh::ui::article {

// What the article pages reach outside themselves. ofIm fills them from the
// IM service; filled() gives every missing member a default (the dialogs of
// the platform; the service calls fail as unavailable).
struct ArticleCalls {
    std::function<QCoro::Task<api::ArticleCardInfo>(QString title, QList<api::ArticleBlock> blocks)> create;
    std::function<QCoro::Task<api::Article>(QString id)> get;
    std::function<QCoro::Task<QJsonValue>(QString id)> remove;
    // The card message of a stored article, once the IM service is ready.
    std::function<QCoro::Task<openim::Message>(im::msg::ArticleCard card)> makeCard;
    // The uploaded picture's address; fails when the reply gives none.
    std::function<QCoro::Task<QString>(QString path)> upload;
    // The author's nickname, empty when unknown.
    std::function<QCoro::Task<QString>(QString userID)> authorName;
    std::function<QString()> selfID;
    // Pictures at most 2560 by 2560 at quality 85, several at a time.
    std::function<QCoro::Task<QStringList>(QWidget* context)> pickImages;
    std::function<QCoro::Task<QString>(QString path)> upright;
    std::function<std::optional<QString>(QString kind, qint64 bytes)> checkSize;
    std::function<QCoro::Task<bool>(QWidget* context, QString title, ConfirmOptions options)> confirm;
    std::function<QCoro::Task<>(QWidget* context, QString url)> openImage;

    static ArticleCalls ofIm(im::Im* im);
    ArticleCalls filled() const;
};

} // namespace kesh::ui::article
