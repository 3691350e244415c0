#pragma once

#include <QAbstractListModel>
#include <QList>

#include "src/api/channels/channel_records.h"

namespace kesh::ui::groups {

// The comments of one channel post, newest first, as the comments page lists
// them: pages of older comments are appended, my own new ones go on top.
class CommentFeed : public QAbstractListModel {
    Q_OBJECT
public:
    // A page holds this many comments; a shorter one is the last.
    static constexpr int kPageSize = 50;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<api::ChannelComment>& comments() const { return comments_; }
    const api::ChannelComment* find(const QString& id) const;
    // The floor of the oldest comment loaded; 0 before the first page.
    qint64 cursor() const { return cursor_; }
    // No older comments remain.
    bool done() const { return done_; }

    // Appends a page of older comments, leaving out those already listed.
    void addPage(const QList<api::ChannelComment>& page);
    // Puts a comment on top unless it is already listed.
    void addNew(const api::ChannelComment& comment);
    void remove(const QString& id);
    void setReactions(const QString& id, const api::Reactions& reactions);
    void reset();

private:
    QList<api::ChannelComment> comments_;
    qint64 cursor_ = 0;
    bool done_ = false;
};

} // namespace kesh::ui::groups
