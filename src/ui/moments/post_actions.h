#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "src/api/moments/moment_records.h"
#include "src/ui/moments/moments_host.h"

class QWidget;

// What the moments views do to posts. Every change is announced through the
// store, which every open list follows; likes, comments and comment
// deletions show at once and are undone on the latest copy when the server
// refuses them. Failures show in a toast while context is still shown.
namespace kesh::ui::moments {

// The store's copy of the post, else the post itself.
kesh::api::MomentPost latestOf(const kesh::api::MomentPost& post);

QCoro::Task<> toggleLike(QWidget* context, kesh::api::MomentPost post);
// True when the server took the comment; text is trimmed and within limits.
QCoro::Task<bool> sendComment(QWidget* context, CommentTarget target, QString text);
QCoro::Task<> deleteComment(QWidget* context, kesh::api::MomentPost post, kesh::api::MomentComment comment);
QCoro::Task<> deletePost(QWidget* context, kesh::api::MomentPost post);
// A video plays in the viewer when its address is the server's; a picture
// opens the gallery of the post's pictures at its place.
void openMedia(QWidget* context, const QList<kesh::api::MomentMedia>& media, int index);
void openProfile(QWidget* context, const QString& userID);

// A comment made here and not yet confirmed by the server.
bool isPending(const kesh::api::MomentComment& comment);

} // namespace kesh::ui::moments
