/*
 * Draws the chat page from the shared ChatPageState: the constructor builds the widgets once, and
 * refresh() then sets their texts, visibility and rows. Rows reach the model through drawRows(),
 * which sets drawing_ so that the insert signals only record what happened and placeInserted()
 * lays the view out once at the end. The user's place is kept as a distance from the end of the
 * list: keepOffset_ holds it while rows enter above the view, and atNewest_ makes the list follow
 * its end. Scrolling is passed back to the state's timeline, and a timer redraws the rows when the
 * day changes.
 */
#include "src/ui/chat/chat_layout.h"
#include "src/ui/widgets/elided_label.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/chat/chat_jump.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/chat/chat_timeline_rows.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui::chat {

namespace {

// The longest wait between two looks at the day: a timer of a suspended
// machine fires late, after its midnight.
constexpr qint64 kDayCheckMs = 60 * 1000;

// The timeline with its rows held at the bottom while they fill less than
// the screen, as the newest row belongs at the bottom.
class ChatList : public message::TimelineView {
public:
    using message::TimelineView::TimelineView;

    // The scroll maximum is 0 while the rows fit, and the space left over then becomes the top
    // margin. A margin shrinks the viewport, so the present one is added back before measuring:
    // 200 px of rows in a 600 px view give 400, and the next call finds 200 + 400 - 200 = 400
    // again.
    void holdAtBottom()
    {
        const int rows = model() ? model()->rowCount() : 0;
        int top = 0;
        if (rows > 0 && verticalScrollBar()->maximum() == 0) {
            const QRect last = visualRect(model()->index(rows - 1, 0));
            const int content = last.bottom() + 1 + verticalOffset();
            top = std::max(0, viewport()->height() + viewportMargins().top() - content);
        }
        // New margins resize the viewport, which can change the scroll range and so call this
        // again; setting only a different value ends that chain.
        if (top != viewportMargins().top())
            setViewportMargins(0, top, 0, 0);
    }
};

// The bottom bar: as tall as the page it shows (the mute bar is lower than
// the composer), not as its tallest page.
class ChatBottomStack : public QStackedWidget {
public:
    explicit ChatBottomStack(QWidget* parent) : QStackedWidget(parent)
    {
        // The pages' layout would hold the bar at the tallest page's minimum.
        layout()->setSizeConstraint(QLayout::SetNoConstraint);
        // The size hints depend on the current page, so the column layout has to ask for them
        // again after a switch.
        connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override
    {
        const QWidget* page = currentWidget();
        return page ? bounded(page, page->sizeHint()) : QStackedWidget::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        const QWidget* page = currentWidget();
        return page ? bounded(page, page->minimumSizeHint()) : QStackedWidget::minimumSizeHint();
    }

private:
    // A page's hint within its own limits (a fixed height included).
    static QSize bounded(const QWidget* page, QSize hint)
    {
        // A fixed height sets both limits of a page, so one fixed at 44 px whose own hint is 60
        // counts as 44.
        return hint.expandedTo(page->minimumSize()).boundedTo(page->maximumSize());
    }
};

} // namespace

ChatLayout::ChatLayout(ChatPageState& state, QWidget* parent) : QWidget(parent), s_(state)
{
    setObjectName(QStringLiteral("chatLayout"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar: back, name and the subtitle under it.
    auto* titleBox = new QWidget(this);
    titleBox->setObjectName(QStringLiteral("chatTitleBar"));
    auto* titleColumn = new QVBoxLayout(titleBox);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    // The name is read once, here; an unset or empty one gives way to the conversation ID below.
    const QString name = s_.conv().showName.value_or(QString());
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(8, 6, 12, 6);
    titleRow->addWidget(pageBackButton(titleBox, titleBox));
    // A long name is cut with an ellipsis rather than widening the page past a narrow window.
    const QString shownName = name.isEmpty() ? s_.cid() : name;
    auto* heading = new ElidedLabel(shownName, titleBox);
    heading->setObjectName(QStringLiteral("chatName"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(17);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    heading->setToolTip(shownName);
    titleRow->addWidget(heading, 1);
    titleColumn->addLayout(titleRow);
    subtitle_ = new QLabel(titleBox);
    subtitle_->setObjectName(QStringLiteral("chatSubtitle"));
    subtitle_->setContentsMargins(48, 0, 12, 6);
    subtitle_->hide();
    titleColumn->addWidget(subtitle_);
    column->addWidget(titleBox);
    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("chatRule"));
    rule->setFixedHeight(1);
    column->addWidget(rule);

    banners_ = new QVBoxLayout;
    banners_->setContentsMargins(0, 0, 0, 0);
    banners_->setSpacing(0);
    column->addLayout(banners_);
    stranger_ = new message::StrangerBanner(this);
    stranger_->setObjectName(QStringLiteral("stranger-") + s_.peer().value_or(QString()));
    stranger_->hide();
    banners_->addWidget(stranger_);

    // The message area with its overlays.
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("chatArea"));
    auto* areaLayout = new QVBoxLayout(area_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(area_);
    spinner_ = new QLabel(t(QStringLiteral("common.loading")), stack_);
    spinner_->setObjectName(QStringLiteral("chatSpinner"));
    spinner_->setAlignment(Qt::AlignCenter);
    // view_ is declared as a plain TimelineView; the casts to ChatList elsewhere in this class
    // hold only while a ChatList is created here.
    view_ = new ChatList(stack_);
    view_->setObjectName(QStringLiteral("chatList"));
    view_->setAccessibleName(t(QStringLiteral("chat.messages")));
    model_ = new message::TimelineModel(view_);
    // The model belongs to view_, a child widget, while rows_ is a member: members are destroyed
    // before QWidget deletes its children, so the model outlives rows_.
    rows_ = std::make_unique<TimelineRowsSync>(*model_);
    view_->setTimeline(model_);
    view_->setConversationID(s_.cid());
    // The environment is read, changed and set back, so that its other fields keep their values.
    message::LayoutEnv env = view_->messageDelegate()->env();
    env.selfID = s_.myID();
    view_->messageDelegate()->setEnv(env);
    empty_ = new QLabel(t(QStringLiteral("app.chat.chatPage.noMessages")), stack_);
    empty_->setObjectName(QStringLiteral("chatEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    stack_->addWidget(spinner_);
    stack_->addWidget(view_);
    stack_->addWidget(empty_);
    areaLayout->addWidget(stack_);
    column->addWidget(area_, 1);

    older_ = new QLabel(t(QStringLiteral("common.loading")), area_);
    older_->setObjectName(QStringLiteral("chatOlderSpinner"));
    older_->setAlignment(Qt::AlignCenter);
    older_->hide();

    down_ = new QToolButton(area_);
    down_->setObjectName(QStringLiteral("chatDown"));
    down_->setText(QStringLiteral("⌄"));
    down_->setAccessibleName(t(QStringLiteral("chat.toLatest")));
    down_->setToolTip(t(QStringLiteral("chat.toLatest")));
    down_->setFixedSize(40, 40);
    down_->hide();
    badge_ = new QLabel(down_);
    badge_->setObjectName(QStringLiteral("chatUnseen"));
    badge_->setAlignment(Qt::AlignCenter);
    badge_->hide();
    // With no start value the animation begins at the present scroll position; it ends at the
    // maximum read at the click and then deletes itself.
    connect(down_, &QToolButton::clicked, this, [this] {
        QScrollBar* bar = view_->verticalScrollBar();
        auto* animation = new QPropertyAnimation(bar, "value", this);
        animation->setDuration(250);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });

    pill_ = new QFrame(area_);
    pill_->setObjectName(QStringLiteral("chatLocating"));
    auto* pillRow = new QHBoxLayout(pill_);
    pillRow->setContentsMargins(14, 6, 6, 6);
    pillRow->addWidget(new QLabel(t(QStringLiteral("chatSearch.locating")), pill_));
    auto* cancel = new QPushButton(t(QStringLiteral("common.cancel")), pill_);
    cancel->setObjectName(QStringLiteral("chatLocatingCancel"));
    cancel->setFlat(true);
    cancel->setCursor(Qt::PointingHandCursor);
    connect(cancel, &QPushButton::clicked, this, [this] { s_.jump().cancel(); });
    pillRow->addWidget(cancel);
    pill_->hide();

    // A child of the viewport, so the rectangles from visualRect() can be used as its geometry
    // unchanged. It lets the mouse through to the row under it.
    tint_ = new QFrame(view_->viewport());
    tint_->setObjectName(QStringLiteral("chatHighlight"));
    tint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    tint_->hide();

    // The bottom bar; the composer and the bars that replace it are its pages.
    bottom_ = new ChatBottomStack(this);
    bottom_->setObjectName(QStringLiteral("chatBottomBar"));
    column->addWidget(bottom_);

    QScrollBar* bar = view_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { onScrolled(); });
    // While keepOffset_ is set, a range change neither marks the list as at its end nor scrolls
    // there, because placeInserted() is about to restore the user's place.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        static_cast<ChatList*>(view_)->holdAtBottom();
        // Rows that shrank under a list scrolled short of the end bring the end back into view.
        if (keepOffset_ < 0 && offset() <= 2)
            atNewest_ = true;
        if (atNewest_ && keepOffset_ < 0)
            view_->scrollToBottom();
    });
    // Runs before the rows go in, while the old offset can still be read. An empty list has no
    // place to keep, and a list at its end follows the end instead.
    connect(model_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex&, int first, int) {
        if (model_->rowCount() == 0 || atNewest_)
            return;
        if (drawing_) {
            // The view is laid out once the draw is done: the row on top before it counts.
            const int top = model_->indexOf(topKey_);
            // The key is looked up on each insert, since an earlier change in the same draw may
            // have moved its row. When the row is gone, the offset is kept as well.
            if (top < 0 || first <= top)
                keepOffset_ = drawOffset_;
            return;
        }
        // Rows entering below the top row need no correction, since the scroll value counts from
        // the top of the list.
        const int top = topRow();
        if (top < 0 || first <= top)
            keepOffset_ = offset();
    });
    dayTimer_ = new QTimer(this);
    dayTimer_->setSingleShot(true);
    // A wake while the rows' day is still the current one only arms the next wake.
    connect(dayTimer_, &QTimer::timeout, this, [this] {
        if (rows_->builtOn().isValid() && rows_->builtOn() != now().date())
            s_.rebuild(); // the draw arms the timer again
        else
            armDayChange(now());
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (drawing_)
            inserted_ = true;
        else
            placeInserted();
    });
    restyle();
}

int ChatLayout::topRow() const
{
    // Example: with a date row at 0 and its first message at 1, an older message of that day
    // enters at 1. Counted from row 0 it would seem to enter below the top, and the view would
    // jump.
    const int top = view_->indexAt(QPoint(1, 1)).row();
    // Under a date row on top, the rows of its day go in above what the user sees.
    const message::MessageRow* row = model_->rowAt(top);
    return row && row->kind == message::MessageRow::Kind::Date && top + 1 < model_->rowCount() ? top + 1 : top;
}

// The layout is forced first, because the scroll maximum must already include the new rows. With a
// maximum of 1000 and a value of 300 the kept offset is 700; 500 px of older rows raise the
// maximum to 1500, and the value becomes 800, which shows the same rows. A user reading further up
// while rows arrive below matches neither branch and is not moved.
void ChatLayout::placeInserted()
{
    view_->doItemsLayout();
    QScrollBar* sb = view_->verticalScrollBar();
    if (keepOffset_ >= 0) {
        // Older rows above: what the user sees stays where it was.
        sb->setValue(sb->maximum() - keepOffset_);
        // Reset only after the value is set; -1 lets the range handler follow the end again.
        keepOffset_ = -1;
    } else if (atNewest_) {
        view_->scrollToBottom();
    }
}

// Draws just the changed rows when the scope allows it, and falls back to all rows when
// drawChanged() returns false. The order matters: the place is recorded before the first change,
// the layout waits for the last one.
void ChatLayout::drawRows()
{
    RowContext context;
    context.myID = s_.myID();
    context.group = s_.isGroup();
    context.now = now();
    context.progress = &s_.sendProgress;
    context.reads = &s_.readCounts;
    context.page = &s_;
    const ChatPageState::RowsScope scope = s_.takeRowsScope();
    // Rows inserted by the draw are laid out once, after it.
    drawing_ = true;
    inserted_ = false;
    // Both are read before the model changes. The top row is remembered by key, as row numbers
    // shift during the draw.
    drawOffset_ = offset();
    topKey_ = model_->keyAt(topRow());
    if (scope.all || !rows_->drawChanged(s_, context, s_.dirty, scope.front))
        rows_->drawAll(s_, context, s_.dirty);
    drawing_ = false;
    // Cleared only now, since either way of drawing reads the set.
    s_.dirty.clear();
    if (inserted_)
        placeInserted();
    // Uses the same instant as the draw, so a midnight passing in between is not missed.
    armDayChange(context.now);
}

// A clock given in the deps goes before the system's, for the rows' day names and the day timer
// alike.
QDateTime ChatLayout::now() const { return s_.deps().now ? s_.deps().now() : QDateTime::currentDateTime(); }

void ChatLayout::armDayChange(const QDateTime& now)
{
    // The end of the day the rows were named on: a draw after that midnight
    // that kept the rows (a changed row only) must not wait a whole day.
    const QDate day = rows_->builtOn().isValid() ? rows_->builtOn() : now.date();
    const qint64 toMidnight = now.msecsTo(QDateTime(day.addDays(1), QTime(0, 0)));
    // The extra 20 ms put the wake past midnight, when now() already gives the new date. At
    // 23:59:30 the wait is 30020 ms, at noon it is cut to 60000, and when the rows' day is already
    // over the negative distance is raised to 20.
    dayTimer_->start(int(std::clamp<qint64>(toMidnight + 20, 20, kDayCheckMs)));
}

LayoutFacts ChatLayout::facts() const
{
    LayoutFacts f;
    f.group = s_.isGroup();
    f.peer = s_.peer().value_or(QString());
    f.messagesEmpty = s_.messages.isEmpty();
    f.firstLoad = s_.firstLoad;
    // Runs last, so whatever it sets replaces the values taken from the state.
    if (moreFacts)
        moreFacts(f);
    return f;
}

// Defined here because rows_ needs the complete TimelineRowsSync, which the header only declares.
ChatLayout::~ChatLayout() = default;

void ChatLayout::setPeerRelation(std::optional<message::PeerRelation> relation)
{
    // The flags change the banner's text and action as much as the link does.
    if (relation_ == relation)
        return;
    relation_ = relation;
    refresh();
}

void ChatLayout::refresh()
{
    const LayoutFacts f = facts();
    const QString sub = chatSubtitle(f);
    subtitle_->setText(sub);
    subtitle_->setVisible(!sub.isEmpty());
    // A relation alone is not enough: the facts must allow the banner and the relation must yield
    // a bar.
    const bool strangerShown = strangerBannerOffered(f) && relation_ && message::strangerBarOf(*relation_);
    if (strangerShown)
        stranger_->setRelation(relation_);
    stranger_->setVisible(strangerShown);

    // Must come before the choice of page and the overlays, which read the model's rows.
    drawRows();
    // The first load wins even when rows are already there; an intro card is used only with no
    // rows.
    if (s_.firstLoad)
        stack_->setCurrentWidget(spinner_);
    else if (model_->rowCount() > 0)
        stack_->setCurrentWidget(view_);
    else
        stack_->setCurrentWidget(intro_ ? intro_ : empty_);
    older_->setVisible(!s_.firstLoad && s_.loading && !s_.atEnd && model_->rowCount() > 0);
    down_->setVisible(s_.away);
    badge_->setVisible(s_.unseen > 0);
    badge_->setText(QString::number(s_.unseen));
    pill_->setVisible(s_.locating);
    // A highlighted message without a row gives -1, which hides the tint.
    const int highlighted = s_.highlight && s_.highlighted ? model_->indexOf(*s_.highlighted) : -1;
    tint_->setVisible(highlighted >= 0);
    if (highlighted >= 0)
        tint_->setGeometry(view_->visualRect(model_->index(highlighted)));
    placeOverlays();
    static_cast<ChatList*>(view_)->holdAtBottom();
}

// Returns before touching the view when the message has no row, so the caller can load more
// history and try again.
bool ChatLayout::scrollToMessage(const QString& clientMsgID)
{
    const int row = model_->indexOf(clientMsgID);
    if (row < 0)
        return false;
    view_->doItemsLayout();
    // Otherwise a range change could pull the list back to its end. The tint is placed after the
    // scroll, when the row's rectangle is final.
    atNewest_ = false;
    view_->scrollTo(model_->index(row), QAbstractItemView::PositionAtCenter);
    tint_->setGeometry(view_->visualRect(model_->index(row)));
    tint_->setVisible(s_.highlight);
    return true;
}

void ChatLayout::setIntro(QWidget* intro)
{
    if (intro == intro_)
        return;
    // The old card lives until control returns to the event loop, so refresh() can first switch
    // the stack to another page. The stack takes ownership of the new one.
    if (intro_)
        intro_->deleteLater();
    intro_ = intro;
    if (intro_)
        stack_->addWidget(intro_);
    refresh();
}

QWidget* ChatLayout::areaPage() const { return stack_->currentWidget(); }

// 0 at the newest row and growing upwards, so older rows entering above leave it unchanged for the
// same view.
int ChatLayout::offset() const
{
    const QScrollBar* bar = view_->verticalScrollBar();
    return bar->maximum() - bar->value();
}

void ChatLayout::onScrolled()
{
    // Up to 2 px from the end still counts as being there, the same margin as in the range
    // handler.
    atNewest_ = offset() <= 2;
    const QScrollBar* bar = view_->verticalScrollBar();
    s_.timeline().onScroll(offset(), bar->maximum());
    // The tint is a separate widget, not part of the row, so it is placed again as the row moves.
    if (tint_->isVisible() && s_.highlighted)
        tint_->setGeometry(view_->visualRect(model_->index(model_->indexOf(*s_.highlighted))));
}

// The overlays are in no layout, so each refresh and resize places them by hand within the message
// area.
void ChatLayout::placeOverlays()
{
    const QRect r = area_->rect();
    down_->move(r.right() - down_->width() - 16, r.bottom() - down_->height() - 16);
    badge_->adjustSize();
    // At least 18 px wide, which with the 9 px radius in restyle() makes a circle: a 7 px hint
    // gives 18, a 20 px hint gives 28. The position below is within the down button, its parent.
    badge_->setFixedSize(qMax(18, badge_->sizeHint().width() + 8), 18);
    badge_->move(down_->width() - badge_->width(), 0);
    pill_->adjustSize();
    pill_->move((r.width() - pill_->width()) / 2, 12);
    older_->adjustSize();
    older_->move((r.width() - older_->width()) / 2, 6);
    // Raised above the stack, which fills the same area.
    down_->raise();
    pill_->raise();
    older_->raise();
}

void ChatLayout::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
    // The spare space above a short list depends on the height, so the margin is worked out again.
    static_cast<ChatList*>(view_)->holdAtBottom();
}

void ChatLayout::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void ChatLayout::restyle()
{
    // The colours are filled in by position, %1 to %9, so the order of the arguments must match
    // the sheet. %8 is the accent colour with an alpha of 60 out of 255, which leaves the tinted
    // message readable.
    const Tg& c = tg(this);
    const QString sheet = QStringLiteral(
        "#chatTitleBar, #chatBottomBar { background: %1; }"
        "#chatRule { background: %2; border: none; }"
        "#chatSubtitle { color: %3; font-size: 12px; }"
        "#chatArea, #chatSpinner, #chatEmpty { background: %4; color: %3; }"
        "#chatEmpty { font-size: 14px; }"
        "#chatOlderSpinner { color: %3; background: transparent; font-size: 12px; }"
        "#chatDown { background: %1; color: %5; border: 1px solid %2; border-radius: 20px; font-size: 20px; }"
        "#chatUnseen { background: %6; color: %7; border-radius: 9px; font-size: 11px; font-weight: 600; }"
        "#chatLocating { background: %1; border: 1px solid %2; border-radius: 16px; color: %5; }"
        "#chatLocatingCancel { color: %6; font-weight: 600; border: none; padding: 2px 8px; }"
        "#chatHighlight { background: %8; border: none; }"
        "#composer { background: %9; color: %5; border: 1px solid %2; border-radius: 12px; padding: 6px 10px; "
        "font-size: 14px; }")
        .arg(c.paper.name(), c.hairline.name(), c.textSecondary.name(), c.chatBackground.name(),
             c.textPrimary.name(), c.accent.name(), c.onAccent.name(),
             QStringLiteral("rgba(%1,%2,%3,60)").arg(c.accent.red()).arg(c.accent.green()).arg(c.accent.blue()),
             c.sunken.name());
    // Setting the sheet changes the palette again: only a new one is set.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

} // namespace kesh::ui::chat

#include "moc_chat_layout.cpp"
