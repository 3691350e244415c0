/*
 * Builds searchable sheets for choosing a chat or a friend, and supplies the row model, delegate
 * and icons that the mention sheet uses too. A PickerSheet turns its search text into a query,
 * awaits its Load callback and puts the rows into PickerModel, from which PickerDelegate paints.
 * Clicking a row closes the sheet with that row's record, a QVariant that pickConversation or
 * pickFriend converts back to its own type. The data comes through pickerSources(), one slot
 * shared by all sheets, whose unset entries fall back to the IM service.
 */
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/sheet_fit.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/home/contacts.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/avatar.h"

namespace kesh::ui::pick {

namespace {

constexpr int kAvatar = 40;
constexpr int kRowHeight = 56;

// Built on first use, so it can be set during start-up whatever the order of static
// initialisation. It is an empty function until then, which callers must test before calling.
ConversationTest& privateChatTest()
{
    static ConversationTest test;
    return test;
}

PickerSources& sourcesSlot()
{
    static PickerSources sources;
    return sources;
}

QString pickedText(const std::optional<QString>& v) { return v.value_or(QString()); }

// A painted on/off switch.
class SwitchButton : public QAbstractButton {
public:
    explicit SwitchButton(QWidget* parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {44, 26}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Tg& pal = tg(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // At the hinted 44 by 26 size the track is 42 by 24 and the knob 20 wide; the knob's left
        // edge is at 3 when off and at 21 when on.
        const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? pal.accent : pal.hairline);
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const qreal d = track.height() - 4;
        const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
        p.setBrush(QColor(Qt::white));
        p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    }
};

// Paints a whole row from the model's roles, without the base class's drawing, so selection and
// focus have no look here.
class PickerDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The height does not depend on the content; the lists rely on this when they turn on
        // uniform item sizes.
        return {option.rect.width(), kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Tg& pal = tg(option.widget);
        const QRect r = option.rect;
        // The view uses one painter for many rows, so the font, pen and hints set here must be
        // undone by the restore() at the end.
        p->save();
        p->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, pal.sunken);
        // QRect's centre is a whole number: in a 56 px row starting at 0 it is 27, and the circle
        // spans 7.5 to 47.5.
        const QRectF avatar(r.left() + 16, r.center().y() - kAvatar / 2.0 + 0.5, kAvatar, kAvatar);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QVariant icon = index.data(Qt::DecorationRole);
        // A row with an icon gets it in the middle of an accent circle, inset by 10 px on each
        // side to 20 by 20, and its face is ignored.
        if (icon.canConvert<QIcon>() && !icon.value<QIcon>().isNull()) {
            p->setPen(Qt::NoPen);
            p->setBrush(pal.accent);
            p->drawEllipse(avatar);
            icon.value<QIcon>().paint(p, avatar.adjusted(10, 10, -10, -10).toRect());
        } else {
            const QString face = index.data(PickerModel::FaceRole).toString();
            const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
            // The picture is requested in device pixels, so a ratio of 2 asks for 80. A null
            // result is normal while it is not at hand; the sheets repaint their lists on
            // AvatarPictures::ready.
            const QPixmap pic = face.isEmpty() ? QPixmap() : AvatarPictures::I().picture(face, qRound(kAvatar * dpr));
            paintAvatar(*p, avatar, index.data(PickerModel::AvatarIdRole).toString(), name,
                        pic.isNull() ? QImage() : pic.toImage(), brightnessOf(option.widget));
        }
        QFont f = option.font;
        f.setPixelSize(15);
        p->setFont(f);
        p->setPen(pal.textPrimary);
        // Starts 12 px after the avatar and ends 16 px before the row's right edge. In a row 360
        // wide from 0 that is x = 68 with a width of 275, and longer names are elided to fit.
        const QRectF textBox(avatar.right() + 12, r.top(), r.right() - 16 - avatar.right() - 12, r.height());
        p->drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetricsF(f).elidedText(name, Qt::ElideRight, textBox.width()));
        p->setPen(QPen(pal.hairline, 0.6));
        // The divider starts under the name, not the avatar. QRect::bottom() is the last pixel row
        // inside the rectangle, so adding 0.5 puts the line through that row's middle.
        p->drawLine(QPointF(textBox.left(), r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
        p->restore();
    }
};

QLabel* titleLabel(const QString& title, QWidget* parent)
{
    auto* l = new QLabel(title, parent);
    QFont f = l->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    l->setContentsMargins(0, 10, 0, 8);
    return l;
}

PickerItem conversationItem(const openim::ConversationInfo& c)
{
    // The user id wins over the group id, and the conversation id is the last resort. The
    // dereferences are valid because a non-empty text means the optional holds a value.
    const QString id = !pickedText(c.userID).isEmpty() ? *c.userID : !pickedText(c.groupID).isEmpty() ? *c.groupID : pickedText(c.conversationID);
    // The whole conversation travels in the row, so the chosen one needs no second lookup when the
    // sheet closes.
    return PickerItem{id, pickedText(c.showName), pickedText(c.faceURL), QVariant::fromValue(c)};
}

PickerItem friendItem(const openim::FriendInfo& f)
{
    return PickerItem{pickedText(f.userID), home::friendName(f), pickedText(f.faceURL), QVariant::fromValue(f)};
}

QCoro::Task<QList<openim::FriendInfo>> imFriends()
{
    // Asks for at most 1000 friends from offset 0, the same limit loadFriends applies to whatever
    // source is set.
    auto page = im::Im::I().sdk().friendshipManager().getFriendListPage(0, 1000, true);
    co_return co_await std::move(page);
}

QCoro::Task<> imReady()
{
    auto ready = im::Im::I().untilReady();
    co_await std::move(ready);
}

} // namespace

QStyledItemDelegate* makePickerDelegate(QObject* parent) { return new PickerDelegate(parent); }

void setPrivateChatTest(ConversationTest test) { privateChatTest() = std::move(test); }

QList<openim::ConversationInfo> pickableChats(const QList<openim::ConversationInfo>& conversations, const QString& query,
                                              const ConversationTest& only)
{
    // Both sides are lowered before comparing, so " ANN " finds "Joanna". An empty query skips the
    // name test and keeps chats that have no name.
    const QString q = query.trimmed().toLower();
    // Read from the shared slot on each call, so a newly set test applies from the next load; rows
    // already shown stay as they are.
    const ConversationTest& isPrivate = privateChatTest();
    QList<openim::ConversationInfo> out;
    for (const openim::ConversationInfo& c : conversations) {
        if (pickedText(c.userID).isEmpty() && pickedText(c.groupID).isEmpty())
            continue;
        if (isPrivate && isPrivate(c))
            continue;
        if (only && !only(c))
            continue;
        if (!q.isEmpty() && !pickedText(c.showName).toLower().contains(q))
            continue;
        out.append(c);
    }
    return out;
}

QList<openim::FriendInfo> pickableFriends(const QList<openim::FriendInfo>& friends, const QString& query,
                                          const QSet<QString>& except)
{
    const QString q = query.trimmed().toLower();
    QList<openim::FriendInfo> out;
    for (const openim::FriendInfo& f : friends) {
        // Compared by user id, so two friends with the same name are told apart.
        if (except.contains(pickedText(f.userID)))
            continue;
        if (!q.isEmpty() && !home::friendName(f).toLower().contains(q))
            continue;
        out.append(f);
    }
    return out;
}

QIcon pickerSearchIcon(const QColor& color)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QRectF(5, 5, 17, 17));
    p.drawLine(QPointF(19.5, 19.5), QPointF(27, 27));
    return QIcon(pm);
}

QIcon pickerMegaphoneIcon(const QColor& color)
{
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath horn;
    horn.moveTo(6, 15);
    horn.lineTo(14, 15);
    horn.lineTo(30, 6);
    horn.lineTo(30, 34);
    horn.lineTo(14, 25);
    horn.lineTo(6, 25);
    horn.closeSubpath();
    p.drawPath(horn);
    p.drawRoundedRect(QRectF(12, 24, 6, 10), 2, 2);
    p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree from three o'clock: this one runs from -60 to +60
    // degrees, a sound wave to the right of the horn.
    p.drawArc(QRectF(28, 12, 8, 16), -60 * 16, 120 * 16);
    return QIcon(pm);
}

// A flat list: a valid parent is itself a row and has no children.
int PickerModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant PickerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const PickerItem& it = items_.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return it.name;
    case AvatarIdRole: return it.avatarID;
    case FaceRole: return it.face;
    case RecordRole: return it.record;
    // A null icon becomes an invalid QVariant, which sends the delegate to the avatar branch.
    case Qt::DecorationRole: return it.icon.isNull() ? QVariant() : QVariant(it.icon);
    default: return {};
    }
}

void PickerModel::setItems(QList<PickerItem> items)
{
    // The rows are replaced as a whole, so the change must lie between the two reset calls for
    // attached views to drop their old indexes.
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

PickerSheet::PickerSheet(QWidget* parent, const QString& title, QWidget* header, const QString& searchHint,
                         const QString& emptyText, Load load)
    : ModalDialog(parent, Kind::Sheet), load_(std::move(load))
{
    const Tg& pal = tg(this);
    fitSheetToWindow(this, 0.7);
    body()->setSpacing(0);
    body()->addWidget(titleLabel(title, this));
    if (header) {
        // The header may arrive without a parent; from here on the sheet owns it.
        header->setParent(this);
        body()->addWidget(header);
    }
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("pickerSearch"));
    search_->setPlaceholderText(searchHint);
    search_->setClearButtonEnabled(true);
    search_->addAction(pickerSearchIcon(pal.textMuted), QLineEdit::LeadingPosition);
    search_->setStyleSheet(QStringLiteral("QLineEdit#pickerSearch { background: %1; color: %2; border: none;"
                                          " border-radius: 10px; padding: 7px 8px; font-size: 15px; }")
                               .arg(pal.sunken.name(), pal.textPrimary.name()));
    auto* searchRow = new QWidget(this);
    auto* searchLay = new QVBoxLayout(searchRow);
    searchLay->setContentsMargins(16, 4, 16, 8);
    searchLay->addWidget(search_);
    body()->addWidget(searchRow);

    stack_ = new QStackedWidget(this);
    auto* spinner = new QLabel(t(QStringLiteral("common.loading")), stack_);
    spinner->setAlignment(Qt::AlignCenter);
    spinner->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textMuted.name()));
    empty_ = new QLabel(emptyText, stack_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(pal.textMuted.name()));
    list_ = new QListView(stack_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    model_ = new PickerModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(makePickerDelegate(list_));
    // The order of these pages matters: the first one added is shown at the start, and show()
    // selects the other two by their numbers, 1 for the empty text and 2 for the list.
    stack_->addWidget(spinner);
    stack_->addWidget(empty_);
    stack_->addWidget(list_);
    body()->addWidget(stack_, 1);

    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
    connect(&AvatarPictures::I(), &AvatarPictures::ready, list_, [this] { list_->viewport()->update(); });
    // Each change of the text starts its own load. The current page stays up meanwhile, since
    // nothing switches back to the loading text.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        query_ = typed.trimmed();
        runLoad(QPointer<PickerSheet>(this), load_, query_);
    });
    // Must stay last: a Load that finishes without suspending, as the conversation loader does,
    // reaches show() before the constructor returns, and show() needs the model and the stack.
    runLoad(QPointer<PickerSheet>(this), load_, query_);
}

// Static and fed with copies so that it can outlive the sheet. Keeping load in this frame also
// keeps the captures of a lambda coroutine alive until its result is in.
QCoro::Task<> PickerSheet::runLoad(QPointer<PickerSheet> self, Load load, QString query)
{
    QList<PickerItem> items;
    try {
        if (load) {
            auto loading = load(query);
            items = co_await std::move(loading);
        }
    } catch (const std::exception&) {
        // A failed load is shown as an empty result, so the sheet does not stay on the loading
        // text.
        items.clear();
    }
    if (self)
        self->show(std::move(items));
}

void PickerSheet::show(QList<PickerItem> items)
{
    loaded_ = true;
    model_->setItems(std::move(items));
    // Page 0 is not chosen again after the first result.
    stack_->setCurrentIndex(model_->rowCount() == 0 ? 1 : 2);
}

QStringList PickerSheet::shownNames() const
{
    QStringList out;
    for (const PickerItem& it : model_->items())
        out << it.name;
    return out;
}

bool PickerSheet::showsEmptyText() const { return loaded_ && stack_->currentWidget() == empty_; }

void PickerSheet::pick(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    // The record is read from the rows shown now, so a row number is valid only until the next
    // setItems().
    closeWith(model_->items().at(row).record);
}

// Replaces all three sources together; entries left empty get their defaults on the next
// pickerSources() call.
void setPickerSources(PickerSources sources) { sourcesSlot() = std::move(sources); }

// Fills the gaps in the shared slot itself and returns a reference to it, so a later
// setPickerSources() changes what that reference shows.
const PickerSources& pickerSources()
{
    PickerSources& s = sourcesSlot();
    if (!s.conversations)
        s.conversations = [] { return im::Im::I().conversations.value(); };
    if (!s.friends)
        s.friends = [] { return imFriends(); };
    if (!s.untilReady)
        s.untilReady = [] { return imReady(); };
    return s;
}

PickerSheet* conversationPickerSheet(QWidget* parent, const PickConversationOptions& options)
{
    QWidget* header = nullptr;
    if (options.showAuthor) {
        header = new QWidget;
        header->setObjectName(QStringLiteral("forward-show-author"));
        auto* h = new QHBoxLayout(header);
        h->setContentsMargins(16, 4, 16, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(t(QStringLiteral("forward.showAuthor")), header);
        QFont tf = title->font();
        tf.setPixelSize(15);
        title->setFont(tf);
        auto* hint = new QLabel(t(QStringLiteral("forward.showAuthorHint")), header);
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tg(parent).textMuted.name()));
        texts->addWidget(title);
        texts->addWidget(hint);
        h->addLayout(texts, 1);
        auto* toggle = new SwitchButton(header);
        toggle->setObjectName(QStringLiteral("forward-show-author-switch"));
        // Set before the signal is connected, so taking over the initial value does not write it
        // back.
        toggle->setChecked(options.showAuthor->value());
        // The sheet does not own the observable; it must live as long as the switch can be
        // toggled.
        Observable<bool>* bound = options.showAuthor;
        QObject::connect(toggle, &QAbstractButton::toggled, header, [bound](bool on) { bound->set(on); });
        bound->listen(toggle, [toggle](const bool& on) {
            // The switch and the observable update each other. A click sets the observable, whose
            // notice comes back here and finds the state already equal, which ends the round.
            if (toggle->isChecked() != on)
                toggle->setChecked(on);
        });
        h->addWidget(toggle, 0, Qt::AlignVCenter);
    }
    // The sheet keeps the loader after this function returns, so the test is copied instead of
    // referring to options.
    ConversationTest only = options.only;
    PickerSheet::Load load = [only](QString query) -> QCoro::Task<QList<PickerItem>> {
        QList<PickerItem> items;
        // The conversations are read anew for each query, so chats that arrive while the sheet is
        // open appear after the next change of the text.
        for (const openim::ConversationInfo& c : pickableChats(pickerSources().conversations(), query, only))
            items << conversationItem(c);
        co_return items;
    };
    const QString title = options.title.isEmpty() ? t(QStringLiteral("components.conversationPicker.sendTo")) : options.title;
    auto* sheet = new PickerSheet(parent, title, header, t(QStringLiteral("components.conversationPicker.search")),
                                  t(QStringLiteral("components.conversationPicker.none")), std::move(load));
    sheet->setObjectName(QStringLiteral("conversation-picker"));
    return sheet;
}

namespace {

// The friend list of one sheet: fetched on the first load that succeeds.
struct FriendCache {
    // No value means not fetched yet; an empty list is a valid answer and is not fetched again.
    std::optional<QList<openim::FriendInfo>> friends;
};

// Fetches once, then filters the kept list for later queries. The shared pointer in this frame
// keeps the cache alive even if the sheet goes away during the fetch.
QCoro::Task<QList<PickerItem>> loadFriends(std::shared_ptr<FriendCache> cache, QSet<QString> except, QString query)
{
    if (!cache->friends) {
        auto fetching = pickerSources().friends();
        // If this throws, the cache stays unset: runLoad shows the empty text and the next change
        // of the query fetches again.
        QList<openim::FriendInfo> fetched = co_await std::move(fetching);
        // The source can be replaced, so the limit is enforced here too; 1200 friends are cut to
        // the first 1000.
        if (fetched.size() > 1000)
            fetched.resize(1000);
        cache->friends = std::move(fetched);
    }
    QList<PickerItem> items;
    for (const openim::FriendInfo& f : pickableFriends(*cache->friends, query, except))
        items << friendItem(f);
    co_return items;
}

} // namespace

PickerSheet* friendPickerSheet(QWidget* parent, const QString& title, const QSet<QString>& except)
{
    // One cache per sheet, so reopening the picker fetches a fresh friend list.
    auto cache = std::make_shared<FriendCache>();
    // This lambda is no coroutine itself: it hands copies to loadFriends, whose frame then holds
    // everything it needs.
    PickerSheet::Load load = [cache, except](QString query) { return loadFriends(cache, except, std::move(query)); };
    auto* sheet = new PickerSheet(parent, title.isEmpty() ? t(QStringLiteral("components.contactPicker.title")) : title,
                                  nullptr, t(QStringLiteral("components.contactPicker.searchPh")),
                                  t(QStringLiteral("components.contactPicker.empty")), std::move(load));
    sheet->setObjectName(QStringLiteral("friend-picker"));
    return sheet;
}

QCoro::Task<std::optional<openim::ConversationInfo>> pickConversation(QWidget* context, PickConversationOptions options)
{
    if (!context)
        co_return std::nullopt;
    PickerSheet* sheet = conversationPickerSheet(context->window(), options);
    auto running = sheet->run();
    const std::optional<QVariant> picked = co_await std::move(running);
    // A dismissed sheet gives no value, and a record of another type is treated the same way.
    if (!picked || !picked->canConvert<openim::ConversationInfo>())
        co_return std::nullopt;
    co_return picked->value<openim::ConversationInfo>();
}

QCoro::Task<std::optional<openim::FriendInfo>> pickFriend(QWidget* context, QString title, QSet<QString> except)
{
    // The wait below can outlast the page, so it is watched through a QPointer instead of the raw
    // argument.
    QPointer<QWidget> page(context);
    if (!page)
        co_return std::nullopt;
    try {
        auto ready = pickerSources().untilReady();
        co_await std::move(ready);
    } catch (const std::exception&) {
        // A failed wait looks like a dismissal to the caller; no sheet opens and no exception
        // leaves this function.
        co_return std::nullopt;
    }
    // Tested again after the wait: if the page was destroyed or hidden meanwhile, no sheet opens
    // over whatever the user is looking at now.
    if (!page || !page->isVisible())
        co_return std::nullopt;
    PickerSheet* sheet = friendPickerSheet(page->window(), title, except);
    auto running = sheet->run();
    const std::optional<QVariant> picked = co_await std::move(running);
    if (!picked || !picked->canConvert<openim::FriendInfo>())
        co_return std::nullopt;
    co_return picked->value<openim::FriendInfo>();
}

} // namespace kesh::ui::pick

#include "moc_pickers.cpp"
