/*
 * Draws the moments block of a profile: a painted row that opens the user's album and, for a
 * friend, a tags button and two hide switches. The constructor builds the widgets and then starts
 * load(), which fetches one page of posts and hands covers and the first post's text to the row.
 * The friend controls keep no truth of their own: refresh() copies the shared store into them when
 * settings, tags or the people tick change. A click on a switch travels the other way, as a change
 * queued on SettingsWrites, and shows only once the store has it.
 */
#include "src/ui/moments/profile_moments.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/api/moments/moments_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moment_rules.h"
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/theme/tg.h"
#include "src/ui/moments/album_page.h"
#include "src/ui/moments/compose_page.h"
#include "src/ui/moments/moment_pictures.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/settings_page.h"
#include "src/ui/moments/tags_pages.h"
#include "src/ui/widgets/nav.h"

namespace kesh::ui::moments {

using kesh::api::MomentSettings;

namespace {

// Four thumbnails and the three gaps between them take 4 * 44 + 3 * 4 = 188 pixels.
constexpr int kProfileThumb = 44;
constexpr int kProfileThumbGap = 4;
constexpr int kProfileThumbs = 4;

} // namespace

ProfileMomentsRow::ProfileMomentsRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profile-moments-row"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(64);
    setAccessibleName(t(QStringLiteral("components.tabBar.moments")));
    // The signal covers pictures for the whole app, so the row repaints only for a url it shows.
    connect(&MomentPictures::I(), &MomentPictures::ready, this, [this](const QString& url) {
        if (thumbs_.contains(url))
            update();
    });
}

// Sets the content only. The name hides QWidget::show() for callers holding a ProfileMomentsRow,
// so this call does not change whether the row is visible.
void ProfileMomentsRow::show(QStringList thumbs, QString latestText)
{
    thumbs_ = std::move(thumbs);
    latestText_ = std::move(latestText);
    update();
}

void ProfileMomentsRow::paintEvent(QPaintEvent*)
{
    const Tg& pal = tg(this);
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    // The fill is the row's only sign of keyboard focus.
    if (hasFocus())
        p.fillRect(r, pal.fillRaised);
    // Camera icon.
    p.setPen(QPen(pal.textSecondary, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c(16 + 11, r.center().y());
    p.drawRoundedRect(QRectF(c.x() - 10, c.y() - 6, 20, 14), 2.5, 2.5);
    p.drawEllipse(c + QPointF(0, 1), 4, 4);
    p.drawLine(c + QPointF(-4, -6), c + QPointF(-2, -9));
    p.drawLine(c + QPointF(-2, -9), c + QPointF(2, -9));
    p.drawLine(c + QPointF(2, -9), c + QPointF(4, -6));
    // Chevron.
    p.setPen(QPen(pal.textMuted, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF v(r.right() - 18, r.center().y());
    p.drawPolyline(QList<QPointF>{v + QPointF(-4, -6), v, v + QPointF(-4, 6)});
    // Thumbnails from the chevron leftwards.
    qreal right = v.x() - 12;
    const qreal dpr = devicePixelRatioF();
    // load() already stops at the limit, but show() takes a list of any length.
    const qsizetype n = std::min<qsizetype>(thumbs_.size(), kProfileThumbs);
    // Places the group so that it ends at right. In a row 320 wide, right is 290; two thumbnails
    // need 88 + 4, so they start at 198 and 246. The max() keeps an empty list from counting a gap
    // of -1.
    const qreal start = right - n * kProfileThumb - std::max<qsizetype>(0, n - 1) * kProfileThumbGap;
    for (qsizetype i = 0; i < n; ++i) {
        const QRectF box(start + i * (kProfileThumb + kProfileThumbGap), r.center().y() - kProfileThumb / 2.0, kProfileThumb,
                         kProfileThumb);
        QPainterPath clip;
        clip.addRoundedRect(box, 2, 2);
        p.save();
        p.setClipPath(clip);
        p.fillRect(box, pal.sunken);
        // The size asked for is in device pixels: at a ratio of 2 the 44 pixel box asks for 88 by
        // 88. While the picture is null the sunken fill stays, and the ready signal brings the
        // repaint.
        const QPixmap pic = MomentPictures::I().picture(thumbs_[i], (box.size() * dpr).toSize());
        if (!pic.isNull())
            p.drawPixmap(box, pic, QRectF(pic.rect()));
        // Drops the clip; otherwise the title painted below would be cut to the last thumbnail's
        // box.
        p.restore();
    }
    if (n > 0)
        right = start - 8;
    // Title, and the latest text when there are no pictures.
    QFont f = font();
    f.setPixelSize(16);
    p.setFont(f);
    p.setPen(pal.textPrimary);
    const qreal left = 16 + 22 + 16;
    const QString title = t(QStringLiteral("components.tabBar.moments"));
    // With a second line the title gets 22 pixels from 10 down and the text the next 20, ending at
    // 52 of 64. Without it the title is centred over the full height.
    const bool sub = n == 0 && !latestText_.isEmpty();
    const QRectF titleBox(left, sub ? r.top() + 10 : r.top(), right - left, sub ? 22 : r.height());
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, title);
    if (sub) {
        QFont s = font();
        s.setPixelSize(13);
        p.setFont(s);
        p.setPen(pal.textMuted);
        // simplified() turns line breaks into spaces first, so a text of several lines is elided
        // as one.
        const QString line = QFontMetricsF(s).elidedText(latestText_.simplified(), Qt::ElideRight, right - left);
        p.drawText(QRectF(left, titleBox.bottom(), right - left, 20), Qt::AlignLeft | Qt::AlignVCenter, line);
    }
}

void ProfileMomentsRow::mouseReleaseEvent(QMouseEvent* e)
{
    // A press that is dragged off the row and released outside does not count as a click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

void ProfileMomentsRow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    // Other keys go to the base class, so that Tab and shortcuts still reach the handlers around
    // the row.
    QWidget::keyPressEvent(e);
}

// Removing before appending leaves the user in the list at most once, even if it held duplicates.
// For "a" in [a, b], on gives [b, a] and off gives [b].
QStringList ProfileMoments::toggled(QStringList list, const QString& user, bool on)
{
    list.removeAll(user);
    if (on)
        list.append(user);
    return list;
}

ProfileMoments::ProfileMoments(QString userID, bool asFriend, QWidget* parent) : QWidget(parent), userID_(std::move(userID))
{
    setObjectName(QStringLiteral("profile-moments"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    row_ = new ProfileMomentsRow(this);
    col->addWidget(row_);
    connect(row_, &ProfileMomentsRow::clicked, this, [this] { push(this, new AlbumPage(userID_, false)); });
    kesh::im::Moments& store = momentsStore();
    // For anyone but a friend the button, switches and writer stay null and nothing listens to the
    // store; refresh() relies on that.
    if (asFriend) {
        writes_ = new SettingsWrites(this);
        tags_ = momentsRowButton(QStringLiteral("profile-moments-tags"), this);
        tags_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(tags_, &QPushButton::clicked, this, [this] { chooseTags(this, userID_); });
        col->addWidget(tags_);
        const auto addSwitch = [&](const QString& name, const QString& key, bool hideFrom) {
            auto* box = new QCheckBox(t(key), this);
            box->setObjectName(name);
            box->setStyleSheet(QStringLiteral("QCheckBox { padding: 10px 16px; }"));
            box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            // The switch moves only when the server's copy arrives.
            connect(box, &QCheckBox::clicked, this, [this, hideFrom](bool on) {
                // The click has already flipped the box, so this puts the store's value back. The
                // wanted state survives in on.
                refresh();
                const QString user = userID_;
                // The change captures values, not the widget, and edits one list of the settings
                // it is handed, so changes queued before it are kept.
                writes_->queue([hideFrom, user, on](MomentSettings s) {
                    QStringList& list = hideFrom ? s.hideFrom : s.hideThem;
                    list = toggled(list, user, on);
                    return s;
                });
            });
            col->addWidget(box);
            return box;
        };
        hideFrom_ = addSwitch(QStringLiteral("profile-moments-hideFrom"), QStringLiteral("momentSettings.hideFromMe"), true);
        hideThem_ = addSwitch(QStringLiteral("profile-moments-hideThem"), QStringLiteral("momentSettings.hideThem"), false);
        // refresh() uses the button and both switches, so the listeners may be added only after
        // all three exist.
        store.settings.listen(this, [this](const MomentSettings&) { refresh(); });
        store.tags.listen(this, [this](const auto&) { refresh(); });
        store.peopleTick.listen(this, [this](qint64) { refresh(); });
        store.loadSettings();
        if (store.tags.value().isEmpty())
            store.loadTags();
        // Shows what the store holds now, without waiting for the loads.
        refresh();
    }
    load();
}

// Safe to call from each listener: it only reads the store, and a null tags_ stands for the
// switches being absent too.
void ProfileMoments::refresh()
{
    if (!tags_)
        return;
    kesh::im::Moments& store = momentsStore();
    QStringList names;
    for (const kesh::api::MomentTag& tag : kesh::im::tagsOf(store.tags.value(), userID_))
        names << tag.name;
    tags_->setText(t(QStringLiteral("momentSettings.tags")) + QLatin1Char('\n') +
                   (names.isEmpty() ? t(QStringLiteral("userProfile.notSet")) : names.join(t(QStringLiteral("im.moments.listSep")))));
    const MomentSettings s = store.settings.value();
    // setChecked() does not emit clicked, so following the store never queues another write.
    hideFrom_->setChecked(s.hideFrom.contains(userID_));
    hideThem_->setChecked(s.hideThem.contains(userID_));
}

QCoro::Task<> ProfileMoments::load()
{
    // The profile can be closed while the request runs, so after the wait members are reached only
    // through self.
    QPointer<ProfileMoments> self(this);
    try {
        auto loading = momentsEnv().biz().moments().momentsOf(userID_, QString(), 10);
        const kesh::im::PostPage page = kesh::im::readPostPage(co_await std::move(loading));
        if (!self)
            co_return;
        QStringList thumbs;
        for (const kesh::api::MomentPost& post : page.posts) {
            for (const kesh::api::MomentMedia& m : post.media) {
                // Covers are taken in post order until four are found: three from the first post
                // and two from the next give 3 + 1. Media without a cover use up no place.
                if (!m.cover().isEmpty() && thumbs.size() < kProfileThumbs)
                    thumbs << m.cover();
            }
        }
        // The text is passed even when there are thumbnails; the row decides when painting whether
        // to show it. An empty page clears both.
        self->row_->show(thumbs, page.posts.isEmpty() ? QString() : page.posts.first().text);
    } catch (...) {
        // The row stays without pictures or text.
    }
}

} // namespace kesh::ui::moments
