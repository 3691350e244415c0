/*
 * Lets the user choose who may see a moment and hands the choice back as JSON when the page is
 * left through its button. The state is a mode string, a list of tag ids and a list of user ids.
 * Clicks and picker answers change that state and then call rebuild, which draws all rows again
 * from it, so the widgets never hold the choice themselves. The store's tag list also triggers a
 * rebuild when it changes.
 */
#include "src/ui/moments/visibility_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/platform/preferences.h"
#include "src/square/square_me.h"
#include "src/theme/tg.h"
#include "src/ui/moments/friend_picker.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::moments {

namespace {

// HexArgb keeps the alpha of a translucent palette colour: half-transparent black becomes
// #80000000, where the plain name would give opaque black.
QLabel* small(const QString& text, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(color.name(QColor::HexArgb)));
    return l;
}

} // namespace

// Takes over the starting choice, then builds the frame around rows_. The layout and done_ must
// exist before rebuild runs, as it fills the one and enables or disables the other.
VisibilityPage::VisibilityPage(kesh::api::MomentVisibility start, QWidget* parent)
    : QWidget(parent), mode_(start.mode), tags_(start.tags), users_(start.users)
{
    setObjectName(QStringLiteral("visibility-page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new PageHeader(t(QStringLiteral("momentCompose.whoCanSee")), this);
    done_ = new QPushButton(t(QStringLiteral("common.done")), header);
    done_->setObjectName(QStringLiteral("done"));
    // value() is read at the click, so the result is the choice as it stands then, not as it was
    // when the page opened.
    connect(done_, &QPushButton::clicked, this, [this] { leavePage(this, QVariant::fromValue(value().toJson())); });
    header->addAction(done_);
    col->addWidget(header);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    rows_ = new QWidget(scroll);
    rows_->setObjectName(QStringLiteral("visibility-rows"));
    rows_->setStyleSheet(QStringLiteral("QWidget#visibility-rows { background: %1; } QRadioButton, QCheckBox { color: %2; }")
                             .arg(tg(this).paper.name(), tg(this).textPrimary.name()));
    rowsLay_ = new QVBoxLayout(rows_);
    rowsLay_->setContentsMargins(16, 8, 16, 16);
    scroll->setWidget(rows_);
    col->addWidget(scroll, 1);
    // Listening comes before the load, so the tags are drawn when they arrive; until then the
    // first rebuild shows the page with what the store has.
    momentsStore().tags.listen(this, [this](const auto&) { rebuild(); });
    if (momentsStore().tags.value().isEmpty())
        momentsStore().loadTags();
    rebuild();
}

// Tags and users are included whatever the mode is, so they are also present when the mode is
// public or private.
kesh::api::MomentVisibility VisibilityPage::value() const
{
    kesh::api::MomentVisibility v;
    v.mode = mode_;
    v.tags = tags_;
    v.users = users_;
    return v;
}

// The mode changes only at the end, once the checks for the square have passed. The string is
// taken by value because it is used after the wait for the dialog.
QCoro::Task<> VisibilityPage::pick(QString mode)
{
    QPointer<VisibilityPage> self(this);
    if (mode == QLatin1String("square")) {
        const std::optional<kesh::api::SquareMe> me = kesh::square::squareMe().value();
        // An unknown account state does not block the choice; only a known one that may not post
        // is refused.
        if (me && !kesh::square::squareOpenFor(me)) {
            toast(this, t(QStringLiteral("square.cannotPost")));
            // The click has already checked the square radio while mode_ is unchanged, so the rows
            // are drawn again to show the real mode. A declined warning below needs the same.
            rebuild();
            co_return;
        }
        Preferences& prefs = Preferences::I();
        // A preference that was never set counts as not warned. It is stored only after a yes, so
        // someone who declines is asked again next time.
        if (!prefs.getBool(QStringLiteral("square.warned")).value_or(false)) {
            ConfirmOptions options;
            options.body = t(QStringLiteral("square.warn"));
            options.ok = t(QStringLiteral("common.ok"));
            auto asking = confirm(this, t(QStringLiteral("im.moments.square")), options);
            const bool yes = co_await std::move(asking);
            if (!self)
                co_return;
            if (!yes) {
                rebuild();
                co_return;
            }
            prefs.setBool(QStringLiteral("square.warned"), true);
        }
    }
    mode_ = mode;
    rebuild();
}

// An id that is in the list is taken out, any other is added at the end: from a, b a toggle of a
// leaves b, and another gives b, a.
void VisibilityPage::toggleTag(const QString& tagID)
{
    if (tags_.contains(tagID))
        tags_.removeAll(tagID);
    else
        tags_.append(tagID);
    rebuild();
}

void VisibilityPage::setUsers(QStringList users)
{
    users_ = std::move(users);
    rebuild();
}

// The picker starts from the users chosen so far, and its answer replaces them. Without an answer,
// or with the page gone, nothing changes.
QCoro::Task<> VisibilityPage::chooseFriends()
{
    QPointer<VisibilityPage> self(this);
    auto picking = pickFriends(this, t(QStringLiteral("app.moments.composePage.pickFriends")), users_);
    const std::optional<QStringList> picked = co_await std::move(picking);
    if (self && picked)
        self->setUsers(*picked);
}

// Draws the whole choice again from mode_, tags_ and users_, and must follow each change to them.
void VisibilityPage::rebuild()
{
    while (QLayoutItem* item = rowsLay_->takeAt(0)) {
        // Deletion is deferred because rebuild often runs inside the click of a radio or box that
        // it is removing; that widget must outlive its own signal.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const Tg& pal = tg(this);
    const QString sep = t(QStringLiteral("im.moments.listSep"));
    // The first string is both the mode that is stored and the end of the radio's object name; the
    // other two are translation keys. The rows appear in this order.
    struct Choice {
        const char* value;
        const char* title;
        const char* hint;
    } choices[] = {
        {"square", "im.moments.square", "im.moments.squareHint"},
        {"public", "im.moments.public", "im.moments.publicHint"},
        {"private", "im.moments.private", "im.moments.privateHint"},
        {"include", "im.moments.includeTitle", "im.moments.includeHint"},
        {"exclude", "im.moments.excludeTitle", "im.moments.excludeHint"},
    };
    // The square row only while the square may be on for the user; greyed when
    // the user may not post there.
    const std::optional<kesh::api::SquareMe> me = kesh::square::squareMe().value();
    for (const Choice& c : choices) {
        const QString value = QString::fromLatin1(c.value);
        const bool square = value == QLatin1String("square");
        // Only a known account with the square switched off loses the row; while the account is
        // unknown it stays.
        if (square && me && !me->enabled)
            continue;
        auto* radio = new QRadioButton(t(QString::fromLatin1(c.title)), rows_);
        radio->setObjectName(QStringLiteral("mode-") + value);
        radio->setChecked(mode_ == value);
        // The row is greyed but not disabled, so a click still reaches pick, which tells the user
        // why it is refused.
        if (square && me && !kesh::square::squareOpenFor(me))
            radio->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textSecondary.name()));
        connect(radio, &QRadioButton::clicked, this, [this, value] { pick(value); });
        rowsLay_->addWidget(radio);
        rowsLay_->addWidget(small(t(QString::fromLatin1(c.hint)), pal.textMuted, rows_));
        // Only the selected row can open the block of tags and friends, and only for the two
        // restricted modes. With exclude selected, the include row ends here and the block appears
        // under exclude.
        if (mode_ != value || (value != QLatin1String("include") && value != QLatin1String("exclude")))
            continue;
        auto* block = new QWidget(rows_);
        auto* b = new QVBoxLayout(block);
        b->setContentsMargins(40, 4, 0, 8);
        b->addWidget(small(t(QStringLiteral("app.moments.composePage.pickFromTags")), pal.textMuted, block));
        const QList<kesh::api::MomentTag> tags = momentsStore().tags.value();
        if (tags.isEmpty())
            b->addWidget(small(t(QStringLiteral("app.moments.composePage.noTags")), pal.textMuted, block));
        for (const kesh::api::MomentTag& tag : tags) {
            QStringList names;
            for (const QString& m : tag.members)
                names << momentsStore().nameOf(m);
            auto* box = new QCheckBox(tag.name, block);
            box->setObjectName(QStringLiteral("tag-") + tag.id);
            box->setChecked(tags_.contains(tag.id));
            box->setToolTip(names.join(sep));
            // The id is copied into the handler, since the loop's tag reference does not last
            // until a click.
            connect(box, &QCheckBox::clicked, this, [this, id = tag.id] { toggleTag(id); });
            b->addWidget(box);
        }
        auto* friends = new QPushButton(t(QStringLiteral("momentCompose.pickFromFriends")), block);
        friends->setObjectName(QStringLiteral("pick-friends"));
        friends->setFlat(true);
        friends->setStyleSheet(QStringLiteral("text-align: left; color: %1;").arg(pal.accent.name()));
        connect(friends, &QPushButton::clicked, this, [this] { chooseFriends(); });
        b->addWidget(friends);
        if (!users_.isEmpty()) {
            QStringList names;
            for (const QString& u : users_)
                names << momentsStore().nameOf(u);
            b->addWidget(small(names.join(sep), pal.textPrimary, block));
        }
        rowsLay_->addWidget(block);
    }
    // One result decides both the hint and the button, so the button is never disabled without the
    // hint being shown.
    const bool complete = value().complete();
    if (!complete)
        rowsLay_->addWidget(small(t(QStringLiteral("app.moments.composePage.needOne")), pal.negative, rows_));
    rowsLay_->addStretch(1);
    done_->setEnabled(complete);
}

} // namespace kesh::ui::moments
