/*
 * Shows saved messages in a list that can be searched and filtered, where a row can be sent on,
 * deleted or, in pick mode, handed back through the navigator. Typing, choosing a chip and pulling
 * the list all lead to load(), which fetches through the injected Deps, fills the model and starts
 * a thumbnail fetch for each image entry. The delegate measures and paints rows from that model
 * with one shared line-breaking helper. The page's coroutines can outlive it, so they hold a
 * QPointer and test it after an await before touching the page again. A generation counter keeps a
 * slow, older load from overwriting a newer one.
 */
#include "src/ui/me/favorites_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include "openim/client/message_manager.h"
#include "src/api/favorites/favorites_client.h"
#include "src/i18n/i18n.h"
#include "src/im/home/list_time.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/im/msg/portable.h"
#include "src/media/cached_url_image.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/ui/composer/composer_icons.h"
#include "src/ui/home/pull_refresh.h"
#include "src/ui/message/media_items.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

namespace {

constexpr int kFavSearchDelayMs = 300;
// Side of the leading circle or thumbnail. It is also the least content height of a row, so short
// texts never squeeze the picture.
constexpr int kFavLeading = 48;
constexpr int kFavPad = 12;
constexpr int kFavTitleLines = 3;

QString favSentText(const QString& name) { return t(QStringLiteral("favorites.sentTo"), {{QStringLiteral("name"), name}}); }

QString favErrText(const std::exception_ptr& failure)
{
    return t(QStringLiteral("favorites.sendFailedErr"), {{QStringLiteral("err"), errText(failure)}});
}

QString favTitle(const api::Favorite& f)
{
    return f.summary.isEmpty() ? t(QStringLiteral("app.me.favoritesPage.fallback")) : f.summary;
}

// Lays text out in at most maxLines lines of width; the last one cut with an ellipsis.
QStringList favLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    // QTextLayout breaks at LineSeparator, not at a newline. The swap is one character for one, so
    // the positions the layout reports are valid in the original text too.
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line's length is known only once its width is set, so this comes before textLength()
        // is read.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        // Text is left over after the last allowed line, so that line is rebuilt from everything
        // that remains and then elided. simplified() turns the remaining newlines into spaces,
        // since the result is drawn as a single line.
        if (lines.size() == maxLines && line.textStart() + line.textLength() < text.size())
            lines.last() = QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
    }
    layout.endLayout();
    return lines;
}

// Waits for the IM client to be ready, builds a forward message from the stored JSON and returns
// the send's own result. Both parameters are taken by value because they are used after the first
// suspension, when a caller's reference might be gone.
QCoro::Task<bool> favSendStored(openim::ConversationInfo to, QJsonObject message)
{
    auto& im = im::Im::I();
    auto ready = im.untilReady();
    co_await std::move(ready);
    auto making = im.sdk().messageManager().createForwardMessage(im::msg::sentCopy(std::move(message)));
    openim::Message forward = co_await std::move(making);
    auto sending = im::sendToConversation(std::move(to), std::move(forward));
    co_return co_await std::move(sending);
}

QCoro::Task<QImage> favThumb(QString url)
{
    auto loading = media::CachedUrlImage(std::move(url)).load();
    const media::CachedImage image = co_await std::move(loading);
    co_return image.first();
}

// The row sheet: "send" or "delete", nothing when dismissed.
QCoro::Task<std::optional<QString>> favAskAction(QWidget* context)
{
    auto* sheet = new ModalDialog(context, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("favoriteSheet"));
    // The name serves twice: as the button's object name and as the value the sheet closes with.
    // tap() compares that value with "send" and "delete", so a renamed option has to be changed
    // there as well.
    const auto option = [&](const char* name, const char* icon, const QString& label, const QColor& colour) {
        auto* b = new QPushButton(label, sheet->card());
        b->setObjectName(QLatin1String(name));
        b->setIcon(lineIcon(QString::fromLatin1(icon), colour, 20));
        b->setIconSize(QSize(20, 20));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 12px 16px; text-align: left; %2 }")
                             .arg(colour.name(), type::css(type::kBody)));
        // The value is stored in the connection as a string of its own, because a click comes long
        // after this lambda has returned.
        QObject::connect(b, &QPushButton::clicked, sheet, [sheet, value = QString::fromLatin1(name)] { sheet->closeWith(value); });
        sheet->body()->addWidget(b);
    };
    option("send", "forward", t(QStringLiteral("favorites.sendToFriend")), tg(context).textPrimary);
    option("delete", "delete", t(QStringLiteral("common.delete")), tg(context).negative);
    const std::optional<QVariant> chosen = co_await sheet->run();
    if (!chosen)
        co_return std::nullopt;
    co_return chosen->toString();
}

} // namespace

QString favoriteKindIcon(const QString& kind)
{
    // Built once, on the first call. A kind that isn't listed gets the "favorite" icon, so an
    // unknown kind from the server still draws something: "voice" gives "mic", an unlisted one
    // gives "favorite".
    static const QHash<QString, QString> icons{
        {QStringLiteral("text"), QStringLiteral("menu")},         {QStringLiteral("link"), QStringLiteral("link")},
        {QStringLiteral("image"), QStringLiteral("media")},       {QStringLiteral("video"), QStringLiteral("video")},
        {QStringLiteral("file"), QStringLiteral("file")},         {QStringLiteral("voice"), QStringLiteral("mic")},
        {QStringLiteral("location"), QStringLiteral("location")}, {QStringLiteral("card"), QStringLiteral("contact")},
        {QStringLiteral("article"), QStringLiteral("article")},
    };
    return icons.value(kind, QStringLiteral("favorite"));
}

// Takes the current time as a parameter, so the same entry and time give the same text. A missing
// sender or date is left out rather than shown as a gap.
QString favoriteSubtitle(const api::Favorite& f, const QDateTime& now)
{
    QStringList parts;
    if (!f.from.isEmpty())
        parts << f.from;
    if (f.createdAt)
        parts << kesh::home::listTime(f.createdAt->toMSecsSinceEpoch(), now, [](const QString& k) { return t(k); });
    // The time text may come back empty. Dropping it here avoids a dangling separator: a sender
    // "Ann" with no time text gives "Ann", not "Ann · ".
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

QString favoriteSubtitle(const api::Favorite& f) { return favoriteSubtitle(f, QDateTime::currentDateTime()); }

// Works the address out from the stored message on each call. The result is also the key under
// which the model keeps the loaded image, so load(), data() and setThumb() must all get it from
// here.
std::optional<QString> favoriteThumbUrl(const api::Favorite& f)
{
    if (f.kind != QLatin1String("image") || f.message.isEmpty())
        return std::nullopt;
    const std::optional<QString> url = message::pictureUrl(im::msg::sentCopy(f.message));
    if (!url || url->isEmpty())
        return std::nullopt;
    return url;
}

// The list is flat. Qt asks for children of a valid index too, and the answer there must be zero.
int FavoritesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant FavoritesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const api::Favorite& f = items_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return favTitle(f);
    case Qt::AccessibleDescriptionRole: return favoriteSubtitle(f);
    // Gives the row number, not the entry itself; the entry is items()[row].
    case FavoriteRole: return QVariant::fromValue(index.row());
    // Two cases have to stay apart: an invalid variant means there is no address or nothing has
    // arrived yet, while a valid variant with a null image means the fetch failed.
    case ThumbRole: {
        const std::optional<QString> url = favoriteThumbUrl(f);
        if (!url || !thumbs_.contains(*url))
            return {};
        return thumbs_.value(*url);
    }
    default: return {};
    }
}

void FavoritesModel::setItems(QList<api::Favorite> items)
{
    // The thumbnails survive the reset. They are keyed by address and not by row, so pictures
    // loaded earlier show at once after a reload, even if the order changed.
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

void FavoritesModel::removeId(const QString& id)
{
    // Runs from the back, so removing row i doesn't shift the rows still to be visited.
    for (qsizetype i = items_.size() - 1; i >= 0; --i) {
        if (items_[i].id != id)
            continue;
        // The view must hear of the removal before the list changes and again after it, with the
        // same row number, or its own bookkeeping goes out of step.
        beginRemoveRows({}, int(i), int(i));
        items_.removeAt(i);
        endRemoveRows();
    }
}

void FavoritesModel::setThumb(const QString& url, const QImage& image)
{
    // Several entries can show the same picture, so every row with this address is told to
    // repaint. Entries without an address compare unequal and are skipped.
    thumbs_.insert(url, image);
    for (int i = 0; i < items_.size(); ++i)
        if (favoriteThumbUrl(items_[i]) == url)
            emit dataChanged(index(i), index(i), {ThumbRole});
}

void FavoriteDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The delegate reads entries straight from the model by row. With a proxy model in between the
    // cast gives null, and nothing would be painted or measured.
    const auto* model = qobject_cast<const FavoritesModel*>(index.model());
    if (!model)
        return;
    const api::Favorite& f = model->items()[index.row()];
    const Tg& pal = tg(option.widget);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = pal.textPrimary;
        hover.setAlphaF(0.06);
        p->fillRect(option.rect, hover);
    }
    const QRect lead(option.rect.left() + 16, option.rect.top() + kFavPad, kFavLeading, kFavLeading);
    const QVariant thumb = index.data(FavoritesModel::ThumbRole);
    const bool image = f.kind == QLatin1String("image") && favoriteThumbUrl(f).has_value();
    if (image && thumb.isValid() && !thumb.value<QImage>().isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(lead, 8, 8);
        p->setClipPath(clip);
        // Scales in device pixels so that the shorter side fills the square, then cuts the middle
        // out. At a pixel ratio of 2 the square needs 96 pixels: a 400 by 200 picture becomes 192
        // by 96, and the source starts at x = (192 - 96) / 2 = 48.
        const QImage img = thumb.value<QImage>().scaled(lead.size() * option.widget->devicePixelRatioF(),
                                                        Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRect source((img.width() - lead.width() * option.widget->devicePixelRatioF()) / 2,
                           (img.height() - lead.height() * option.widget->devicePixelRatioF()) / 2,
                           lead.width() * option.widget->devicePixelRatioF(), lead.height() * option.widget->devicePixelRatioF());
        p->drawImage(lead, img, source);
        // The rounded clip must be off before the text is drawn, since the text lies outside it.
        p->setClipping(false);
    } else {
        QColor tint = pal.accent;
        tint.setAlphaF(0.12);
        p->setPen(Qt::NoPen);
        p->setBrush(tint);
        p->drawEllipse(lead);
        // A failed thumbnail shows the image icon as well.
        const QRect glyph(lead.center() - QPoint(11, 11), QSize(22, 22));
        composer::composerIcon(favoriteKindIcon(f.kind), pal.accent, 22).paint(p, glyph);
    }
    const int left = lead.right() + 12;
    // Must equal the width sizeHint() wraps to, or the painted lines won't fit the measured
    // height. For a row 400 wide at x = 0, lead.right() is 63, left is 75 and the width is 399 -
    // 16 - 75 = 308; sizeHint() gets 400 - 16 - 48 - 12 - 16 = 308.
    const int width = option.rect.right() - 16 - left;
    const QFont titleFont = type::font(option.font, type::kBody);
    const QFontMetrics tm(titleFont);
    int y = option.rect.top() + kFavPad;
    p->setFont(titleFont);
    p->setPen(pal.textPrimary);
    for (const QString& line : favLines(favTitle(f), titleFont, width, kFavTitleLines)) {
        p->drawText(QRect(left, y, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += tm.height();
    }
    const QString sub = favoriteSubtitle(f);
    if (!sub.isEmpty()) {
        const QFont subFont = type::font(option.font, type::kSmall);
        p->setFont(subFont);
        p->setPen(pal.textMuted);
        // The gap of 2 above this line is counted in sizeHint() as well; change both together.
        p->drawText(QRect(left, y + 2, width, QFontMetrics(subFont).height()), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(subFont).elidedText(sub, Qt::ElideRight, width));
    }
    p->setPen(pal.hairline);
    p->drawLine(left, option.rect.bottom(), option.rect.right(), option.rect.bottom());
    p->restore();
}

QSize FavoriteDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const FavoritesModel*>(index.model());
    if (!model)
        return {};
    const api::Favorite& f = model->items()[index.row()];
    // The view's width: the option's rectangle is not laid out yet here.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int full = view ? view->viewport()->width() : option.rect.width();
    // The lower bound keeps the wrapping width positive while the view is still very narrow, for
    // example before its first layout.
    const int width = std::max(80, full - 16 - kFavLeading - 12 - 16);
    const QFont titleFont = type::font(option.font, type::kBody);
    int text = int(favLines(favTitle(f), titleFont, width, kFavTitleLines).size()) * QFontMetrics(titleFont).height();
    if (!favoriteSubtitle(f).isEmpty())
        text += 2 + QFontMetrics(type::font(option.font, type::kSmall)).height();
    return {full, std::max(kFavLeading, text) + 2 * kFavPad};
}

// Wires the page to the running IM client. The load and remove callbacks look the client up when
// they are called, not when the Deps are built. The timers stay empty, so the constructor falls
// back to the Qt ones.
FavoritesPage::Deps FavoritesPage::Deps::fromIm()
{
    Deps d;
    d.load = [](QString kind, QString q) { return im::Im::I().biz().favorites().favorites(std::move(kind), std::move(q)); };
    d.remove = [](QString id) { return im::Im::I().biz().favorites().deleteFavorite(std::move(id)); };
    d.pickConversation = [](QWidget* context) { return pick::pickConversation(context); };
    d.send = &favSendStored;
    d.thumb = &favThumb;
    return d;
}

FavoritesPage::FavoritesPage(Deps deps, bool pick, bool embedded, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), pick_(pick)
{
    setObjectName(QStringLiteral("favoritesPage"));
    // Created before anything can call load(), which stops this timer without a null check.
    searchTimer_ = (deps_.timers ? deps_.timers : im::qtTimers())();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // An embedded page leaves the header to its host, as SavedPage does, so that there aren't two.
    if (!embedded)
        col->addWidget(new PageHeader(t(pick ? QStringLiteral("favorites.titlePick") : QStringLiteral("favorites.title")), this));

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("favoritesSearch"));
    search_->setPlaceholderText(t(QStringLiteral("favorites.searchPh")));
    search_->setAccessibleName(t(QStringLiteral("favorites.searchPh")));
    search_->setClearButtonEnabled(true);
    search_->addAction(composer::composerIcon(QStringLiteral("search"), tg(this).textMuted, 18), QLineEdit::LeadingPosition);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 8, 16, 4);
    searchRow->addWidget(search_);
    col->addLayout(searchRow);
    connect(search_, &QLineEdit::textChanged, this, [this] {
        // The callback holds a QPointer instead of a bare this, so a timer that fires late finds
        // null once the page is gone.
        searchTimer_->start(kFavSearchDelayMs, [self = QPointer<FavoritesPage>(this)] {
            if (self) {
                // A QCoro task starts running at once and goes on when its Task object is dropped,
                // so the load isn't cancelled by leaving this scope. load() handles its own
                // errors, because nobody awaits it here.
                auto loading = self->load();
                Q_UNUSED(loading);
            }
        });
    });

    auto* strip = new QScrollArea(this);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    chips_ = new QWidget(strip);
    auto* chipRow = new QHBoxLayout(chips_);
    chipRow->setContentsMargins(16, 6, 16, 6);
    chipRow->setSpacing(8);
    for (const auto& [kind, label] : im::msg::favoriteKinds()) {
        auto* chip = new QPushButton(label, chips_);
        chip->setObjectName(QStringLiteral("chip-") + kind);
        chip->setCheckable(true);
        // kind_ is still empty here, so the chip that starts checked is the one whose kind is the
        // empty string, which stands for no filter in showBody().
        chip->setChecked(kind == kind_);
        chip->setCursor(Qt::PointingHandCursor);
        // Listens to clicked, not toggled: chooseKind() calls setChecked() on the chips, and
        // toggled would lead straight back into it.
        connect(chip, &QPushButton::clicked, this, [this, kind] { chooseKind(kind); });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    strip->setWidget(chips_);
    strip->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the background fill on for the widget it is given.
    chips_->setAutoFillBackground(false);
    const Tg& pal = tg(this);
    chips_->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 12px; color: %2;"
                                         " background: transparent; %4 }"
                                         "QPushButton:checked { border-color: %3; color: %3; }")
                              .arg(pal.hairline.name(), pal.textPrimary.name(), pal.accent.name(), type::css(type::kLabel)));
    // The strip is as tall as its styled chips.
    for (QPushButton* chip : chips_->findChildren<QPushButton*>())
        chip->ensurePolished();
    // Polishing applied the style sheet's padding and border to the chips first; without it
    // sizeHint() would measure plain buttons.
    strip->setFixedHeight(chips_->sizeHint().height());

    col->addWidget(strip);

    body_ = new QStackedWidget(this);
    empty_ = new QLabel(body_);
    empty_->setObjectName(QStringLiteral("favoritesEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setStyleSheet(QStringLiteral("color: %1; %2").arg(tg(this).textMuted.name(), type::css(type::kBody)));
    body_->addWidget(empty_);
    list_ = new QListView(body_);
    list_->setObjectName(QStringLiteral("favoritesList"));
    list_->setAccessibleName(t(pick ? QStringLiteral("favorites.titlePick") : QStringLiteral("favorites.title")));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Row heights differ with the number of summary lines and the second line, so the view must
    // ask for each one.
    list_->setUniformItemSizes(false);
    // Rows wrap their summaries to the width: laid out again on resize.
    list_->setResizeMode(QListView::Adjust);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->viewport()->setAutoFillBackground(false);
    model_ = new FavoritesModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new FavoriteDelegate(list_));
    body_->addWidget(list_);
    col->addWidget(body_, 1);
    const auto activate = [this](const QModelIndex& index) {
        // The row may be gone by the time the signal is handled. tap() then gets a copy of the
        // entry, because a reload can replace the list while its sheet is open.
        if (!index.isValid() || index.row() >= model_->items().size())
            return;
        auto tapping = tap(model_->items()[index.row()]);
        Q_UNUSED(tapping);
    };
    connect(list_, &QListView::clicked, this, activate);
    connect(list_, &QListView::activated, this, activate);
    pull_ = new home::PullRefresh(list_, [this] { return load(); }, [this] { return !loading_; }, this);

    showBody();
    // Comes last, because load() uses the timer, the search field, the model and the body widgets
    // right away.
    auto loading = load();
    Q_UNUSED(loading);
}

QPushButton* FavoritesPage::chip(const QString& kind) const
{
    // Finds the chip by the object name it got in the constructor; the result is null for a kind
    // that has no chip.
    return chips_->findChild<QPushButton*>(QStringLiteral("chip-") + kind);
}

QString FavoritesPage::emptyText() const { return body_->currentWidget() == empty_ ? empty_->text() : QString(); }

void FavoritesPage::chooseKind(const QString& kind)
{
    kind_ = kind;
    // The chips aren't in an exclusive group, so their state is set by hand. This also restores
    // the current chip when it is clicked again, since that click has just unchecked it.
    for (const auto& entry : im::msg::favoriteKinds())
        if (QPushButton* c = chip(entry.first))
            c->setChecked(entry.first == kind_);
    auto loading = load();
    Q_UNUSED(loading);
}

void FavoritesPage::showBody()
{
    // Rows win over the loading state, so a reload keeps the old list on screen until the new one
    // arrives.
    if (model_->rowCount() > 0) {
        body_->setCurrentWidget(list_);
        return;
    }
    if (loading_) {
        empty_->setText(QStringLiteral("…"));
    } else {
        // Trims the text as load() does, so a field holding only spaces counts as no search and an
        // empty list says there are no favourites rather than no matches.
        const bool filtered = !search_->text().trimmed().isEmpty() || !kind_.isEmpty();
        empty_->setText(t(filtered ? QStringLiteral("favorites.notFound") : QStringLiteral("favorites.empty")));
    }
    body_->setCurrentWidget(empty_);
}

QCoro::Task<> FavoritesPage::load()
{
    QPointer<FavoritesPage> self(this);
    // This load reads the current search text itself, so a delayed search still waiting would only
    // repeat it.
    searchTimer_->stop();
    loading_ = true;
    showBody();
    // Marks this call as the newest. If load 4 is waiting when load 5 starts, the reply to 4 finds
    // 5 in loadGen_ and leaves without touching the list, and loading_ stays true until 5 is done.
    const quint64 gen = ++loadGen_;
    try {
        auto loading = deps_.load(kind_, search_->text().trimmed());
        QList<api::Favorite> items = co_await std::move(loading);
        // A later load replaces this one.
        if (!self || gen != self->loadGen_)
            co_return;
        model_->setItems(std::move(items));
        // Each fetch runs on its own and isn't awaited, so the list shows before its pictures. A
        // fetch that finishes at once changes only the thumbnail map, so the list being walked
        // here stays as it is.
        if (deps_.thumb)
            for (const api::Favorite& f : model_->items())
                if (const std::optional<QString> url = favoriteThumbUrl(f)) {
                    auto thumbing = loadThumb(*url);
                    Q_UNUSED(thumbing);
                }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // The failure of an outdated load is dropped as silently as its result would be.
        if (!self || gen != self->loadGen_)
            co_return;
        if (Navigator::isStillShown(self))
            toast(self, errText(failure));
    }
    // Reached after success and after a current failure, but not by an outdated load. After a
    // failure the previous rows are still in the model and stay visible.
    loading_ = false;
    showBody();
}

// Needs no generation check: the image is stored by address, so a late one from an earlier load is
// still right. A failure is stored as a null image, which makes the delegate draw the icon.
QCoro::Task<> FavoritesPage::loadThumb(QString url)
{
    QPointer<FavoritesPage> self(this);
    QImage image;
    try {
        auto loading = deps_.thumb(url);
        image = co_await std::move(loading);
    } catch (...) {
        image = QImage();  // the image sign instead
    }
    if (self)
        self->model_->setThumb(url, image);
}

QCoro::Task<> FavoritesPage::tap(api::Favorite favorite)
{
    QPointer<FavoritesPage> self(this);
    // Pick mode ends here: the page closes with the stored message as its result, and no sheet is
    // shown.
    if (pick_) {
        if (Navigator* nav = Navigator::of(this))
            nav->pop(QVariant(favorite.message));
        co_return;
    }
    auto asking = favAskAction(this);
    const std::optional<QString> choice = co_await std::move(asking);
    // The sheet may have been open for a long time, so the page can be deleted or covered by now.
    // The pointer test has to come first.
    if (!self || !choice || !Navigator::isStillShown(self))
        co_return;
    if (*choice == QLatin1String("send")) {
        if (!deps_.pickConversation)
            co_return;
        auto picking = deps_.pickConversation(this);
        const std::optional<openim::ConversationInfo> to = co_await std::move(picking);
        // An empty conversation means that nothing was picked, so nothing is sent.
        if (self && to)
            co_await self->sendTo(*to, favorite);
    } else if (*choice == QLatin1String("delete")) {
        co_await removeItem(std::move(favorite));
    }
}

QCoro::Task<> FavoritesPage::sendTo(openim::ConversationInfo to, api::Favorite favorite)
{
    QPointer<FavoritesPage> self(this);
    // Read before the conversation is moved into the send call, because the toast needs the name
    // afterwards.
    const QString name = to.showName.value_or(QString());
    try {
        auto sending = deps_.send(std::move(to), favorite.message);
        const bool sent = co_await std::move(sending);
        // A refused send returns false and gets the general message; a thrown error is caught
        // below and shown with its reason. When the page is no longer in front, the send still
        // counts but no toast appears.
        if (self && Navigator::isStillShown(self))
            toast(self, sent ? favSentText(name) : t(QStringLiteral("favorites.sendFailed")));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self && Navigator::isStillShown(self))
            toast(self, favErrText(failure));
    }
}

QCoro::Task<> FavoritesPage::removeItem(api::Favorite favorite)
{
    QPointer<FavoritesPage> self(this);
    ConfirmOptions options;
    options.danger = true;
    options.ok = t(QStringLiteral("common.delete"));
    auto asking = confirm(this, t(QStringLiteral("favorites.deleteConfirm")), options);
    const bool sure = co_await std::move(asking);
    if (!self || !sure)
        co_return;
    try {
        // The server goes first and the row is dropped only after it succeeds, so a failed delete
        // leaves the list as it was.
        auto removing = deps_.remove(favorite.id);
        co_await std::move(removing);
        if (self && Navigator::isStillShown(self)) {
            self->model_->removeId(favorite.id);
            // Removing the last row has to switch from the list to the empty text.
            self->showBody();
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self && Navigator::isStillShown(self))
            toast(self, errText(failure));
    }
}

SavedPage::SavedPage(FavoritesPage::Deps deps, std::function<QWidget*()> savedNotes, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("savedPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("me.tile.collection")), this));
    // Built as embedded and not in pick mode, so taps offer the action sheet. Its constructor
    // already starts loading, whichever tab is shown.
    favorites_ = new FavoritesPage(std::move(deps), false, true, this);
    if (!savedNotes) {
        col->addWidget(favorites_, 1);
        return;
    }
    auto* tabs = new BarTabs({t(QStringLiteral("me.collection.messages")), t(QStringLiteral("me.collection.square"))}, this);
    col->addWidget(tabs);
    auto* stack = new QStackedWidget(this);
    // The order of the pages must match the order of the tab labels, since the tab index is passed
    // straight to the stack.
    stack->addWidget(favorites_);
    // Called once, right here, even though its tab isn't showing yet. The stack becomes the parent
    // of the returned widget and deletes it.
    stack->addWidget(savedNotes());
    col->addWidget(stack, 1);
    connect(tabs->tabBar(), &QTabBar::currentChanged, stack, &QStackedWidget::setCurrentIndex);
    tabs->tabBar()->setCurrentIndex(0);
}

} // namespace kesh::ui

#include "moc_favorites_page.cpp"
