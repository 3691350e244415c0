/*
 * Builds the texts and state that assistive tools read for a row in five kinds of painted lists
 * and grids. installRowNames pairs each builder with a class name through exposePaintedRows, along
 * with a function giving the title of the whole list. Builders read model roles where these
 * suffice; the notes builder goes to the concrete model, and the feed builder also needs the
 * delegate, because the painted words come from there. Shared helpers join text parts and word
 * photos and videos.
 */
#include "src/ui/a11y/row_names.h"

#include <QAbstractItemView>

#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/media/media_url.h"
#include "src/notes/note_time.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/moments/feed_delegate.h"
#include "src/ui/moments/feed_model.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/post_tile.h"
#include "src/ui/notes/library/notes_list_model.h"
#include "src/ui/notes/vault/vault_grid.h"
#include "src/ui/viewer/media_gallery.h"
#include "src/ui/widgets/a11y_rows.h"

namespace kesh::ui {

namespace {

// A null and an empty QString compare equal, so removeAll drops both and no stray comma is left:
// "a", "", "b" gives "a, b".
QString rowNamesJoin(QStringList parts)
{
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

// A length of 0 or less counts as unknown and gives the plain video wording.
QString rowNamesMediaKind(bool video, qint64 seconds)
{
    if (!video)
        return t(QStringLiteral("a11y.photo"));
    return seconds > 0 ? t(QStringLiteral("a11y.videoOf"), {{QStringLiteral("time"), media::durationLabel(seconds)}})
                       : t(QStringLiteral("a11y.video"));
}

A11yRow rowNamesPerson(const QAbstractItemView*, const QModelIndex& index)
{
    using groups::PersonListModel;
    A11yRow row;
    row.name = rowNamesJoin({index.data(Qt::DisplayRole).toString(), index.data(PersonListModel::SuffixRole).toString()});
    row.description = rowNamesJoin(
        {index.data(PersonListModel::SubtitleRole).toString(), index.data(PersonListModel::ValueRole).toString()});
    row.checked = index.data(PersonListModel::CheckRole).toInt();
    return row;
}

A11yRow rowNamesNote(const QAbstractItemView*, const QModelIndex& index)
{
    // An invalid index has no model and leaves through the failed cast, as does an index of a
    // proxy model. The row test covers an index that outlived a shrinking list.
    const auto* model = qobject_cast<const notes::NotesListModel*>(index.model());
    if (!model || index.row() >= model->rows().size())
        return {};
    const api::NoteSummary& n = model->row(index.row());
    A11yRow row;
    row.name = n.title.isEmpty() ? t(QStringLiteral("notes.untitled")) : n.title;
    QStringList tags;
    for (const QString& tag : n.tags)
        tags << QLatin1Char('#') + tag;
    row.description = rowNamesJoin({kesh::notes::notePreviewLine(n.preview), tags.join(QLatin1Char(' '))});
    return row;
}

A11yRow rowNamesVaultCell(const QAbstractItemView*, const QModelIndex& index)
{
    return {rowNamesMediaKind(index.data(notes::VaultGridModel::VideoRole).toBool(), 0)};
}

A11yRow rowNamesMediaCell(const QAbstractItemView*, const QModelIndex& index)
{
    using viewer::MediaGridModel;
    A11yRow row{rowNamesMediaKind(index.data(MediaGridModel::VideoRole).toBool(),
                                  index.data(MediaGridModel::DurationRole).toLongLong())};
    row.checked = index.data(MediaGridModel::CurrentRole).toBool() ? 1 : -1;
    return row;
}

// The moments feed: the cover, the new-messages pill, each post and the
// footer, in the words the delegate paints.
A11yRow rowNamesFeed(const QAbstractItemView* view, const QModelIndex& index)
{
    using moments::FeedModel;
    const auto* model = qobject_cast<const FeedModel*>(index.model());
    auto* delegate = qobject_cast<moments::FeedDelegate*>(view->itemDelegate());
    if (!model || !delegate)
        return {};
    A11yRow row;
    const moments::FeedChrome& chrome = delegate->chrome();
    switch (model->kindAt(index.row())) {
    case FeedModel::CoverRow:
        row.name = chrome.coverUser ? moments::momentsStore().nameOf(chrome.coverUser()) : QString();
        row.description = t(QStringLiteral("moments.title"));
        break;
    case FeedModel::PillRow: {
        // Without unread messages the name stays empty, and the row is hidden below.
        const qint64 unread = chrome.unread ? chrome.unread() : 0;
        row.name = unread > 0 ? t(QStringLiteral("moments.newMessages"), {{QStringLiteral("n"), QString::number(unread)}})
                              : QString();
        break;
    }
    case FeedModel::PostRow: {
        const moments::TileLayout tile = delegate->tileAt(index);
        row.name = rowNamesJoin({tile.nameText, tile.text ? tile.text->layout->text() : QString()});
        row.description = tile.timeText;
        break;
    }
    case FeedModel::FooterRow: {
        const kesh::im::PostList* list = model->list();
        if (!list)
            break;
        // The order matters: loading wins over a leftover error, and an error is only read out
        // while there are no posts. With posts on show it falls through to the end-of-list test,
        // or to an empty name.
        if (list->loading())
            row.name = t(QStringLiteral("common.loading"));
        else if (list->error() && list->posts().isEmpty())
            row.name = rowNamesJoin({*list->error(), t(QStringLiteral("common.retry"))});
        else if (list->loaded() && list->posts().isEmpty())
            row.name = chrome.emptyText.isEmpty() ? t(QStringLiteral("app.moments.widgets.emptyDefault")) : chrome.emptyText;
        else if (list->loaded() && !list->next())
            row.name = t(QStringLiteral("app.moments.widgets.noMore"));
        break;
    }
    case FeedModel::RingsRow:
        break;
    }
    // An empty name is the signal for hiding a row: a cover without a user, a missing list and a
    // footer with nothing to say all arrive here this way.
    row.hidden = row.name.isEmpty();
    return row;
}

} // namespace

void installRowNames()
{
    // Class names are plain strings, so the compiler won't notice a renamed class. The people list
    // is keyed by its view, the others by their model. Titles are functions, so the words are
    // looked up at each call and not once at installation.
    exposePaintedRows("kesh::ui::groups::PersonListView", rowNamesPerson,
                      [] { return t(QStringLiteral("a11y.people")); });
    exposePaintedRows("kesh::ui::notes::NotesListModel", rowNamesNote,
                      [] { return t(QStringLiteral("a11y.notes")); });
    exposePaintedRows("kesh::ui::notes::VaultGridModel", rowNamesVaultCell,
                      [] { return t(QStringLiteral("notes.tabVault")); });
    exposePaintedRows("kesh::ui::viewer::MediaGridModel", rowNamesMediaCell,
                      [] { return t(QStringLiteral("a11y.media")); });
    exposePaintedRows("kesh::ui::moments::FeedModel", rowNamesFeed,
                      [] { return t(QStringLiteral("moments.title")); });
}

} // namespace kesh::ui
