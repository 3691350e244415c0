/*
 * Lets the user choose a background track, its start point and its volumes, and hands the result
 * back through the navigator. pickMusic() pushes the page and waits; done() pops it with a JSON
 * object, which pickMusic() turns back into a NoteMusic. The catalogue arrives asynchronously in
 * load(), and until then the list shows a status line. State lives in the members: a handler
 * changes them, then rebuildList(), rebuildPanel() or relabel() redraws from them. Start positions
 * are held in milliseconds, track lengths in seconds.
 */
#include "src/ui/feed/music_picker_page.h"

#include "src/feed/feed_helpers.h"
#include "src/i18n/i18n.h"
#include "src/square/feed_music.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace kesh::ui::feed {

namespace {

const QString kMusicPickerOwner = QStringLiteral("picker");
// The empty string stands first and means no filter. The other words are compared with
// Track::category as they are, so a word added here also needs a branch in musicCategoryText(), or
// its chip shows the raw word.
const QStringList kMusicCategories = {QString(), QStringLiteral("relax"), QStringLiteral("happy"), QStringLiteral("lyrical"),
                                      QStringLiteral("travel"), QStringLiteral("electronic"), QStringLiteral("ambient")};

QString musicCategoryText(const QString& category)
{
    if (category.isEmpty())
        return t(QStringLiteral("feed.music.all"));
    if (category == QLatin1String("relax"))
        return t(QStringLiteral("feed.music.cat.relax"));
    if (category == QLatin1String("happy"))
        return t(QStringLiteral("feed.music.cat.happy"));
    if (category == QLatin1String("lyrical"))
        return t(QStringLiteral("feed.music.cat.lyrical"));
    if (category == QLatin1String("travel"))
        return t(QStringLiteral("feed.music.cat.travel"));
    if (category == QLatin1String("electronic"))
        return t(QStringLiteral("feed.music.cat.electronic"));
    if (category == QLatin1String("ambient"))
        return t(QStringLiteral("feed.music.cat.ambient"));
    return category; // a word the catalogue added since
}

QLabel* musicSecondary(const QString& text, int px, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(px);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, tg(parent).textSecondary);
    label->setPalette(pal);
    return label;
}

// The page's own background, also in the dark theme.
void musicPaper(QWidget* w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, tg(w).paper);
    w->setPalette(pal);
    // A child widget does not paint its Window colour by itself; without this the palette set
    // above would not show.
    w->setAutoFillBackground(true);
}

// Largest start position in milliseconds for a track of dur seconds, keeping the last 10 seconds
// out of reach. A length of 200 gives 190000 and 16 gives 6000; anything below 16, including 0 for
// no track yet, gives 110000.
int startMaxMs(qint64 dur)
{
    return int((dur < 16 ? 110 : dur - 10) * 1000);
}

} // namespace

MusicPickerPage::MusicPickerPage(std::optional<kesh::api::NoteMusic> initial, bool withOriginal, QWidget* parent)
    : QWidget(parent), withOriginal_(withOriginal)
{
    setObjectName(QStringLiteral("music-picker-page"));
    // Only the start and volumes are taken over here. The track itself is known by id alone until
    // load() finds it in the catalogue, so picked_ stays empty for now.
    if (initial) {
        start_ = initial->start;
        vol_ = initial->vol;
        mvol_ = initial->mvol;
    } else if (withOriginal) {
        vol_ = 40; // the own sound turned down under new music
    }
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new PageHeader(t(QStringLiteral("feed.music.title")), this);
    auto* doneButton = new QPushButton(t(QStringLiteral("common.done")), header);
    doneButton->setObjectName(QStringLiteral("music-done"));
    doneButton->setFlat(true);
    connect(doneButton, &QPushButton::clicked, this, [this] { done(); });
    header->addAction(doneButton);
    col->addWidget(header);

    auto* chips = new QWidget(this);
    chips->setFixedHeight(48);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(12, 8, 12, 8);
    for (const QString& category : kMusicCategories) {
        auto* chip = new QPushButton(musicCategoryText(category), chips);
        chip->setObjectName(QStringLiteral("music-cat-") + (category.isEmpty() ? QStringLiteral("all") : category));
        chip->setCheckable(true);
        chip->setFlat(true);
        chip->setStyleSheet(QStringLiteral("QPushButton:checked { color: %1; }").arg(tg(this).accent.name()));
        chip->setChecked(category.isEmpty());
        connect(chip, &QPushButton::clicked, this, [this, category] { setCategory(category); });
        chipRow->addWidget(chip);
        chips_ << chip;
    }
    chipRow->addStretch(1);
    col->addWidget(chips);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    musicPaper(body);
    list_ = new QVBoxLayout(body);
    list_->setContentsMargins(16, 8, 16, 8);
    scroll->setWidget(body);
    col->addWidget(scroll, 1);

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("music-panel"));
    auto* panel = new QVBoxLayout(panel_);
    panel->setContentsMargins(16, 8, 16, 12);
    auto* top = new QHBoxLayout;
    auto* note = new QLabel(panel_);
    note->setPixmap(linePixmap(QStringLiteral("music"), tg(this).accent, 18, devicePixelRatioF()));
    top->addWidget(note);
    title_ = new QLabel(panel_);
    title_->setObjectName(QStringLiteral("music-picked"));
    listen_ = new QPushButton(panel_);
    listen_->setObjectName(QStringLiteral("music-listen"));
    listen_->setFlat(true);
    connect(listen_, &QPushButton::clicked, this, [this] { listen(); });
    top->addWidget(title_, 1);
    top->addWidget(listen_);
    panel->addLayout(top);
    // The slider begins at 0 and is connected only afterwards, so building it cannot overwrite a
    // start_ taken from initial. rebuildPanel() gives it the real range and position once a track
    // is picked.
    startSlider_ = sliderRow(QStringLiteral("music-start"), &startLabel_, startMaxMs(0), 0);
    // The slider counts milliseconds: one arrow key step is a second, one page step ten.
    startSlider_->setSingleStep(1000);
    startSlider_->setPageStep(10000);
    connect(startSlider_, &QSlider::valueChanged, this, [this](int ms) {
        // Integer division cuts the position down to a whole second: 12750 becomes 12000.
        start_ = ms / 1000 * 1000;
        relabel();
    });
    if (withOriginal_) {
        QSlider* vol = sliderRow(QStringLiteral("music-vol"), &volLabel_, 100, int(vol_));
        connect(vol, &QSlider::valueChanged, this, [this](int v) {
            vol_ = v;
            relabel();
        });
    }
    QSlider* mvol = sliderRow(QStringLiteral("music-mvol"), &mvolLabel_, 100, int(mvol_));
    connect(mvol, &QSlider::valueChanged, this, [this](int v) {
        mvol_ = v;
        relabel();
    });
    col->addWidget(panel_);
    rebuildList();
    rebuildPanel();
    // Must stay last: the coroutine runs at once up to its first suspension, and may go through to
    // rebuildList() and rebuildPanel() if the tracks are ready, so the widgets have to exist.
    load(initial ? std::optional<QString>(initial->id) : std::nullopt);
}

MusicPickerPage::~MusicPickerPage()
{
    // Covers leaving by any way other than done(), so a preview does not play on after the page is
    // gone.
    kesh::square::FeedMusic::I().stop(kMusicPickerOwner);
}

// Adds a label and slider as the next row of the panel and returns the slider, with the label
// passed out through label. panel_ must already have its QVBoxLayout, since the cast is unchecked.
// The value is set before the caller connects, so no handler runs for it.
QSlider* MusicPickerPage::sliderRow(const QString& name, QLabel** label, int max, int value)
{
    auto* row = new QHBoxLayout;
    *label = musicSecondary(QString(), 13, panel_);
    (*label)->setFixedWidth(110);
    auto* slider = new QSlider(Qt::Horizontal, panel_);
    slider->setObjectName(name);
    slider->setRange(0, max);
    slider->setValue(std::clamp(value, 0, max));
    row->addWidget(*label);
    row->addWidget(slider, 1);
    static_cast<QVBoxLayout*>(panel_->layout())->addLayout(row);
    return slider;
}

QCoro::Task<> MusicPickerPage::load(std::optional<QString> initialId)
{
    // The page can be destroyed while the catalogue is being fetched. self turns null then, and
    // has to be tested after the wait, on the failure path too, before a member is touched.
    QPointer<MusicPickerPage> self(this);
    try {
        QCoro::Task<QList<kesh::api::Track>> fetching = kesh::square::FeedMusic::I().tracks();
        QList<kesh::api::Track> tracks = co_await std::move(fetching);
        if (!self)
            co_return;
        tracks_ = std::move(tracks);
        if (initialId) {
            // picked_ is set directly instead of through pick(), which would reset start_ and lose
            // the initial start point. An id that is not in the catalogue leaves picked_ empty.
            const auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const auto& tr) { return tr.id == *initialId; });
            if (it != tracks_.end())
                picked_ = *it;
        }
    } catch (...) {
        if (!self)
            co_return;
        error_ = errText(std::current_exception());
    }
    loading_ = false;
    rebuildList();
    rebuildPanel();
}

std::optional<kesh::api::NoteMusic> MusicPickerPage::choice() const
{
    if (!picked_)
        return std::nullopt;
    // Without an own sound the level is fixed at 100, whatever vol_ took over from initial: an
    // initial vol of 30 still comes out as 100.
    return kesh::api::NoteMusic{picked_->id, picked_->title, start_, withOriginal_ ? vol_ : 100, mvol_};
}

void MusicPickerPage::setCategory(const QString& category)
{
    category_ = category;
    // A click toggles a checkable button, so pressing the active chip would switch it off. Setting
    // every chip from its object name leaves just the chosen one checked.
    for (QPushButton* chip : chips_)
        chip->setChecked(chip->objectName() == QStringLiteral("music-cat-") + (category.isEmpty() ? QStringLiteral("all") : category));
    rebuildList();
}

// Switches to another track, or to none. The start point goes back to 0 because it belonged to the
// former track, while both volumes are kept. track comes by value, as rebuildList() discards the
// row whose handler supplied it.
void MusicPickerPage::pick(std::optional<kesh::api::Track> track)
{
    kesh::square::FeedMusic::I().stop(kMusicPickerOwner);
    picked_ = std::move(track);
    start_ = 0;
    listening_ = false;
    rebuildList();
    rebuildPanel();
}

// Toggles the preview. It is given start_ and mvol_ as they stand at the click; the slider
// handlers only store new values and do not call the player.
void MusicPickerPage::listen()
{
    if (!picked_)
        return;
    if (listening_)
        kesh::square::FeedMusic::I().stop(kMusicPickerOwner);
    else
        kesh::square::FeedMusic::I().preview(*picked_, start_, mvol_);
    listening_ = !listening_;
    relabel();
}

void MusicPickerPage::done()
{
    kesh::square::FeedMusic::I().stop(kMusicPickerOwner);
    const std::optional<kesh::api::NoteMusic> m = choice();
    // "m" is always present: null means no music was chosen, which pickMusic() must be able to
    // tell from the page being left without a result.
    QJsonObject result{{"m", QJsonValue::Null}};
    if (m)
        result["m"] = QJsonObject{{"id", m->id}, {"title", m->title}, {"start", m->start}, {"vol", m->vol}, {"mvol", m->mvol}};
    // Pops only while this page is on top, so a click arriving when another page covers it cannot
    // close that one.
    if (Navigator* nav = Navigator::of(this); nav && nav->topPage() == this)
        nav->pop(result);
}

void MusicPickerPage::rebuildList()
{
    // A row may be the one whose click is being handled: it goes later.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Radio buttons under one parent exclude each other. Detaching the old rows at once
            // keeps them out of the new rows' group while they wait for deletion.
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands over the item but not its widget, so the item is freed here; the stretch
        // has no widget and needs nothing more.
        delete item;
    }
    QWidget* body = list_->parentWidget();
    // loading_ is tested first in the label text, so *error_ is read only when it is set. In both
    // states the rows, "none" included, are left out.
    if (loading_ || error_) {
        auto* label = musicSecondary(loading_ ? t(QStringLiteral("common.loading")) : *error_, 14, body);
        label->setObjectName(QStringLiteral("music-status"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        list_->addWidget(label);
        list_->addStretch(1);
        return;
    }
    auto* none = new QRadioButton(t(QStringLiteral("feed.music.none")), body);
    none->setObjectName(QStringLiteral("music-none"));
    none->setChecked(!picked_);
    connect(none, &QRadioButton::clicked, this, [this] { pick(std::nullopt); });
    list_->addWidget(none);
    // The filter affects only the rows. A picked track of another category stays picked and keeps
    // its panel, though no row is then checked.
    for (const kesh::api::Track& track : std::as_const(tracks_)) {
        if (!category_.isEmpty() && track.category != category_)
            continue;
        auto* radio = new QRadioButton(track.title, body);
        radio->setObjectName(QStringLiteral("music-") + track.id);
        radio->setChecked(picked_ && picked_->id == track.id);
        // track is captured by value because the loop variable refers into tracks_, and the
        // handler runs long after the loop.
        connect(radio, &QRadioButton::clicked, this, [this, track] { pick(track); });
        list_->addWidget(radio);
        QString line = musicCategoryText(track.category);
        if (track.dur >= 1)
            line += QStringLiteral(" · ") + kesh::feed::mmss(track.dur);
        auto* sub = musicSecondary(line, 12, body);
        sub->setContentsMargins(24, 0, 0, 6);
        list_->addWidget(sub);
    }
    list_->addStretch(1);
}

void MusicPickerPage::rebuildPanel()
{
    panel_->setVisible(picked_.has_value());
    if (!picked_)
        return;
    title_->setText(picked_->title);
    // Without the blocker a shorter track would spoil start_. With the slider at 100000 and a new
    // 60 second track, setRange() would pull it down to 50000, and the handler would write that
    // over the 0 set by pick() before the next line reads it.
    const QSignalBlocker block(startSlider_);
    startSlider_->setRange(0, startMaxMs(picked_->dur));
    startSlider_->setValue(int(std::clamp<qint64>(start_, 0, startSlider_->maximum())));
    relabel();
}

// Refreshes the button and the value labels from the members. It needs startLabel_ and mvolLabel_
// to exist; volLabel_ stays null without an own sound, hence the test.
void MusicPickerPage::relabel()
{
    listen_->setIcon(lineIcon(listening_ ? QStringLiteral("stop") : QStringLiteral("play"), tg(this).accent, 18));
    listen_->setText(t(listening_ ? QStringLiteral("feed.music.stop") : QStringLiteral("feed.music.listen")));
    startLabel_->setText(t(QStringLiteral("feed.music.startAt"), {{QStringLiteral("at"), kesh::feed::mmss(start_ / 1000)}}));
    if (volLabel_)
        volLabel_->setText(t(QStringLiteral("feed.music.original")) + QLatin1Char(' ') + QString::number(vol_));
    mvolLabel_->setText(t(QStringLiteral("feed.music.musicVol")) + QLatin1Char(' ') + QString::number(mvol_));
}

QCoro::Task<std::optional<std::optional<kesh::api::NoteMusic>>> pickMusic(QWidget* context,
                                                                            std::optional<kesh::api::NoteMusic> initial,
                                                                            bool withOriginal)
{
    Navigator* root = Navigator::rootOf(context);
    if (!root)
        co_return std::nullopt;
    QCoro::Task<QVariant> pushing = root->push(new MusicPickerPage(std::move(initial), withOriginal));
    const QVariant result = co_await std::move(pushing);
    // A page left without done() gives no JSON object, which becomes the outer none.
    if (!result.canConvert<QJsonObject>())
        co_return std::nullopt;
    const QJsonValue m = result.toJsonObject().value("m");
    // The typed empty optional fills the outer one with an inner none, meaning no music. A plain
    // std::nullopt here would read as dismissed.
    if (!m.isObject())
        co_return std::optional<kesh::api::NoteMusic>();
    co_return std::optional<kesh::api::NoteMusic>(kesh::api::NoteMusic::fromJson(m.toObject()));
}

} // namespace kesh::ui::feed
