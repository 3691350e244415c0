/*
 * Shows the address book as painted rows, as a tab or under a title bar, and provides a button
 * that opens it. Changes in the source's ticks make ContactsTab::reload() load the friends, and
 * the result reaches ContactsModel::setFriends(), which lays out the complete row list.
 * applyRows() then turns the difference from the old rows into removals, inserts and changes. The
 * count of friend requests travels apart from the rows, as a badge on the first row and on the
 * button.
 */
#include "src/ui/home/contacts_tab.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "src/i18n/i18n.h"
#include "src/im/home/chat_list.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/util/text_util.h"

namespace kesh::ui::home {

namespace {

// Fetches one slice of the SDK's friend list; its signature fits Source::page, where fromIm() puts
// it.
QCoro::Task<QList<openim::FriendInfo>> friendPage(qint64 offset, qint64 count)
{
    auto fetching = im::Im::I().sdk().friendshipManager().getFriendListPage(offset, count, true);
    co_return co_await std::move(fetching);
}

class ContactsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        switch (index.data(ContactsModel::KindRole).toInt()) {
        case ContactsModel::Section: return {option.rect.width(), 28};
        case ContactsModel::Empty: return {option.rect.width(), 84};
        default: return {option.rect.width(), 60};
        }
    }

    // Section and Empty rows are drawn and left early. Entry and Friend rows share the rest: the
    // round picture, then the badge, then the title in the width that remains. The painter belongs
    // to the view, so each way out has to undo save() with restore().
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Tg& pal = tg(option.widget);
        const QRect r = option.rect;
        const int kind = index.data(ContactsModel::KindRole).toInt();
        const QString text = index.data(Qt::DisplayRole).toString();
        p->save();
        p->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        QFont f = option.font;
        if (kind == ContactsModel::Section) {
            p->fillRect(r, pal.sunken);
            f.setPixelSize(13);
            f.setWeight(QFont::DemiBold);
            p->setFont(f);
            p->setPen(pal.textSecondary);
            p->drawText(r.adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
            p->restore();
            return;
        }
        if (kind == ContactsModel::Empty) {
            f.setPixelSize(14);
            p->setFont(f);
            p->setPen(pal.textSecondary);
            p->drawText(r, Qt::AlignCenter, text);
            p->restore();
            return;
        }
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = pal.textPrimary;
            hover.setAlphaF(0.04f);
            p->fillRect(r, hover);
        }
        // QRect::center() rounds down for an even height, hence the + 1. In a row from y 0 with
        // height 60 it gives 29, and 29 - 21 + 1 = 9 leaves 9 px both above and below the 42 px
        // circle.
        const QRectF lead(r.left() + 16, r.center().y() - 21 + 1, 42, 42);
        if (kind == ContactsModel::Entry) {
            QColor c = index.data(ContactsModel::ColorRole).value<QColor>();
            // The friendRequests entry comes without a colour. Taking the accent here rather than
            // in the model lets it follow the theme without a change of rows.
            if (!c.isValid())
                c = pal.accent;
            p->setPen(Qt::NoPen);
            p->setBrush(c);
            p->drawEllipse(lead);
            drawGlyph(*p, Glyph(index.data(ContactsModel::GlyphRole).toInt()), lead.adjusted(10, 10, -10, -10),
                      Qt::white);
        } else {
            const QString id = index.data(ContactsModel::IdRole).toString();
            const QString face = index.data(ContactsModel::FaceRole).toString();
            const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
            // The size is asked for in device pixels: 42 at a ratio of 1.5 makes 63. Without a
            // picture a null image is passed on, together with the id and name.
            const QPixmap pic = AvatarPictures::I().picture(face, qRound(42 * dpr));
            paintAvatar(*p, lead, id, text, pic.isNull() ? QImage() : pic.toImage(), brightnessOf(option.widget));
        }
        qreal right = r.right() - 16;
        const QString badge = index.data(ContactsModel::BadgeRole).toString();
        if (!badge.isEmpty()) {
            QFont bf = option.font;
            bf.setPixelSize(12);
            bf.setWeight(QFont::DemiBold);
            // The pill is at least as wide as it is high. A 7 px wide text would give 19 and is
            // raised to 20, which with the radius of 10 makes a circle; longer counts stretch it.
            const qreal w = qMax<qreal>(20, QFontMetricsF(bf).horizontalAdvance(badge) + 12);
            const QRectF pill(right - w, r.center().y() - 10 + 1, w, 20);
            p->setPen(Qt::NoPen);
            p->setBrush(pal.negative);
            p->drawRoundedRect(pill, 10, 10);
            p->setFont(bf);
            p->setPen(Qt::white);
            p->drawText(pill, Qt::AlignCenter, badge);
            right = pill.left() - 8;
        }
        f.setPixelSize(16);
        p->setFont(f);
        p->setPen(pal.textPrimary);
        // Placed after the badge, which has moved right inwards. In a 360 px row from x 0 the
        // title starts at 70 and has 273 px; a 20 px badge with its 8 px gap leaves 245, and
        // longer names are elided to that.
        const QRectF title(lead.right() + 12, r.top(), right - lead.right() - 12, r.height());
        p->drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetricsF(f).elidedText(text, Qt::ElideRight, title.width()));
        p->fillRect(QRectF(title.left(), r.bottom(), r.right() - title.left(), 0.5), pal.hairline);
        p->restore();
    }
};

} // namespace

// Fills in the fixed entries at once, without the Empty row as nothing is loaded yet. From here on
// row 0 exists, which setRequests() counts on.
ContactsModel::ContactsModel(QObject* parent) : QAbstractListModel(parent) { setFriends({}, false); }

// Builds the full list anew on each call and leaves finding the differences to applyRows(). The
// friends must come sorted by initial: a heading is added whenever the letter changes, so initials
// A, A, B give the rows A, friend, friend, B, friend. A letter that came back later would repeat a
// heading's key and cost a full reset.
void ContactsModel::setFriends(const QList<openim::FriendInfo>& sorted, bool loaded)
{
    QList<Row> next;
    next.reserve(sorted.size() + 32);
    next.append({Entry, QStringLiteral("friendRequests"), t(QStringLiteral("contacts.newFriends")),
                 int(Glyph::addPerson), QColor()});
    next.append({Entry, QStringLiteral("groups"), t(QStringLiteral("contacts.groups")), int(Glyph::group),
                 QColor(0x7B, 0xC8, 0x62)});
    next.append({Entry, QStringLiteral("tags"), t(QStringLiteral("contacts.tags")), int(Glyph::tag),
                 QColor(0xFA, 0xA7, 0x74)});
    next.append({Entry, QStringLiteral("botSquare"), t(QStringLiteral("contacts.bots")), int(Glyph::robot),
                 QColor(0x65, 0xAA, 0xDD)});
    next.append({Entry, QStringLiteral("blacklist"), t(QStringLiteral("blacklist.title")), int(Glyph::block),
                 QColor(0x8A, 0x8A, 0x8E)});
    QString letter;
    for (const auto& f : sorted) {
        const QString name = kesh::home::friendName(f);
        const QString l = initialLetter(name);
        // The address test gives the first friend a heading even when its initial is an empty
        // string, which would equal the starting value of letter.
        if (l != letter || &f == &sorted.first()) {
            next.append({Section, QString(), l});
            letter = l;
        }
        next.append({Friend, f.userID.value_or(QString()), name, 0, QColor(), f.faceURL.value_or(QString())});
    }
    // An empty list before loading has finished shows just the entries, so the note about having
    // no friends does not flash up early.
    if (loaded && sorted.isEmpty())
        next.append({Empty, QString(), t(QStringLiteral("app.contactsTab.empty"))});
    applyRows(std::move(next));
}

// Identifies a row across two lists. The prefixes keep a user id such as "groups" apart from the
// entry of that name. Name, picture and colour stay out of the key, so a renamed friend is a
// changed row and not a removed and added one.
QString ContactsModel::keyOf(const Row& row)
{
    switch (row.kind) {
    case Entry: return QStringLiteral("e:") + row.id;
    case Section: return QStringLiteral("s:") + row.text;
    case Friend: return QStringLiteral("f:") + row.id;
    case Empty: break;
    }
    return QStringLiteral("empty");
}

// Works in three steps: find the rows that can stay, remove the others, then walk through next
// inserting and updating. Each structural change is announced to the views around the change
// itself, as QAbstractItemModel requires, so they can keep scroll position and persistent indexes.
void ContactsModel::applyRows(QList<Row> next)
{
    QHash<QString, int> nextAt;
    nextAt.reserve(next.size());
    bool unique = true;
    for (int i = 0; i < next.size() && unique; ++i) {
        const QString key = keyOf(next[i]);
        unique = !nextAt.contains(key);
        nextAt.insert(key, i);
    }
    // filled_ also records that the keys in rows_ are distinct. After a reset with repeated keys
    // it is false, so the following call resets as well instead of matching against ambiguous
    // rows.
    if (!filled_ || !unique) {
        // The first fill, or rows that cannot be told apart (a repeated user id).
        filled_ = unique;
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
        return;
    }
    // The rows that stay: present in next and on the longest run that keeps its
    // order there; the others go (a moved row goes and comes back at its place).
    const int n = int(rows_.size());
    QList<int> target(n);
    for (int i = 0; i < n; ++i)
        target[i] = nextAt.value(keyOf(rows_[i]), -1);
    // tails[k] is the smallest target that ends a run of k + 1 rows, tailAt[k] the row it belongs
    // to, and before[] links each row to its predecessor in the run. For rows A B C D and next A C
    // B D the targets are 0 2 1 3: C replaces B in tails, D follows C, and walking back from D
    // keeps A, C and D. B is removed and inserted again.
    QList<int> tails, tailAt, before(n, -1);  // longest increasing run of targets
    for (int i = 0; i < n; ++i) {
        if (target[i] < 0)
            continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), target[i]);
        const int len = int(at - tails.begin());
        if (at == tails.end()) {
            tails.append(target[i]);
            tailAt.append(i);
        } else {
            *at = target[i];
            tailAt[len] = i;
        }
        before[i] = len > 0 ? tailAt[len - 1] : -1;
    }
    std::vector<char> stays(size_t(n), 0);
    for (int i = tailAt.isEmpty() ? -1 : tailAt.last(); i >= 0; i = before[i])
        stays[size_t(i)] = 1;
    // Goes from the back so that a removal does not shift the rows still to be looked at, which
    // stays[] addresses by their old index. Neighbours go in one step: with stays 1 0 0 1 0 1, row
    // 4 is removed first, then rows 1 to 2 together.
    for (int i = n - 1; i >= 0;) {
        if (stays[size_t(i)]) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !stays[size_t(first - 1)])
            --first;
        beginRemoveRows({}, first, i);
        rows_.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    // What stays is now in next's order: insert the rest, update the changed.
    for (int i = 0; i < next.size(); ++i) {
        // Up to i, rows_ already equals next. A matching key with different contents is replaced
        // in place, and a row that is fully equal sends no signal.
        if (i < rows_.size() && keyOf(rows_[i]) == keyOf(next[i])) {
            if (!(rows_[i] == next[i])) {
                rows_[i] = next[i];
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        // A run of new rows up to the next row that stays.
        const int upTo = i < rows_.size() ? nextAt.value(keyOf(rows_[i])) : int(next.size());
        beginInsertRows({}, i, upTo - 1);
        for (int j = i; j < upTo; ++j)
            rows_.insert(j, next[j]);
        endInsertRows();
        // The loop's own step then lands on the row that stayed, which still has to be checked for
        // changes.
        i = upTo - 1;
    }
}

// The count is kept outside the rows, so a new friend list leaves it alone. The badge is shown on
// row 0, the friendRequests entry, and that row is the one repainted.
void ContactsModel::setRequests(qint64 count)
{
    requests_ = count;
    emit dataChanged(index(0), index(0), {BadgeRole});
}

int ContactsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant ContactsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& r = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return r.text;
    case KindRole: return int(r.kind);
    case IdRole: return r.id;
    case GlyphRole: return r.glyph;
    case ColorRole: return r.color;
    case FaceRole: return r.face;
    case BadgeRole:
        // The new-friends entry shows the full count.
        return index.row() == 0 && requests_ > 0 ? QString::number(requests_) : QString();
    default: return {};
    }
}

// The observables are borrowed from the IM singleton, not owned. In a Source built by hand any of
// them may be null, and the tab then does without it.
ContactsTab::Source ContactsTab::Source::fromIm()
{
    auto& im = im::Im::I();
    Source s;
    s.contactsTick = &im.contactsTick;
    s.ready = &im.ready;
    s.friendRequests = &im.friendRequests;
    s.page = &friendPage;
    return s;
}

ContactsTab::ContactsTab(Source source, QWidget* parent)
    : QWidget(parent), src_(std::move(source)), model_(new ContactsModel(this)), list_(new QListView(this))
{
    setObjectName(QStringLiteral("contactsTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    list_->setObjectName(QStringLiteral("contactsList"));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setModel(model_);
    list_->setItemDelegate(new ContactsDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    list_->viewport()->setAutoFillBackground(false);
    col->addWidget(list_);
    // An entry's id doubles as the name of the page it opens, while a friend's is the user id.
    // Headings and the Empty row match neither case and ignore the click.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& ix) {
        const int kind = ix.data(ContactsModel::KindRole).toInt();
        const QString id = ix.data(ContactsModel::IdRole).toString();
        if (kind == ContactsModel::Entry)
            push(this, nav::pageNamed(id));
        else if (kind == ContactsModel::Friend)
            push(this, nav::pages().userProfile(id));
    });
    // Connected before the reload() at the end of the constructor, so the first result finds its
    // listener.
    friends_.value.listen(this, [this](const kesh::home::FriendList::Value& v) { model_->setFriends(v.friends, v.loaded); });
    if (src_.friendRequests) {
        model_->setRequests(src_.friendRequests->value());
        src_.friendRequests->listen(this, [this](qint64 n) { model_->setRequests(n); });
    }
    if (src_.contactsTick)
        src_.contactsTick->listen(this, [this](qint64) { reload(); });
    // The new value is not looked at here, because reload() checks ready itself; a change to false
    // leaves the shown rows as they are.
    if (src_.ready)
        src_.ready->listen(this, [this](bool) { reload(); });
    reload();
}

// A source without a ready flag counts as ready. Otherwise the call is dropped until ready
// changes, which calls it again. The friends come back through the listener on friends_.value.
void ContactsTab::reload()
{
    if ((src_.ready && !src_.ready->value()) || !src_.page)
        return;
    friends_.load(src_.page);
}

// The tab is created without a parent and handed over by the layout; its stretch of 1 gives it the
// height left below the bar.
QWidget* contactsPage(ContactsTab::Source source)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page-contacts"));
    page->setProperty("pageName", QStringLiteral("contacts"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new PageHeader(t(QStringLiteral("components.tabBar.contacts")), page);
    auto* add = new QToolButton(page);
    add->setObjectName(QStringLiteral("addFriend"));
    add->setAutoRaise(true);
    add->setToolTip(t(QStringLiteral("contacts.addFriend")));
    add->setIcon(glyphIcon(Glyph::addPerson, tg(page).textPrimary, 22));
    add->setIconSize(QSize(22, 22));
    QObject::connect(add, &QToolButton::clicked, page, [page] { push(page, nav::pages().addFriend()); });
    bar->addAction(add);
    col->addWidget(bar);
    col->addWidget(new ContactsTab(std::move(source)), 1);
    return page;
}

// The source is taken when a page is opened, not at registration, and each opening builds a new
// page with its own model.
void installContactsPage()
{
    nav::pages().contacts.install([]() -> QWidget* { return contactsPage(ContactsTab::Source::fromIm()); });
}

// requests may be null, which badge() treats as 0. The listener ignores the number because
// painting reads it afresh.
ContactsButton::ContactsButton(Observable<qint64>* requests, QWidget* parent) : QWidget(parent), requests_(requests)
{
    setObjectName(QStringLiteral("chats-contacts"));
    setToolTip(t(QStringLiteral("contacts.open")));
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    if (requests_)
        requests_->listen(this, [this](qint64) { update(); });
}

QString ContactsButton::badge() const { return kesh::home::tabBadgeText(requests_ ? requests_->value() : 0); }

void ContactsButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tg& pal = tg(this);
    drawGlyph(p, Glyph::contacts, QRectF(7, 7, 22, 22), pal.textPrimary);
    const QString b = badge();
    if (!b.isEmpty()) {
        QFont f = font();
        f.setPixelSize(10);
        f.setWeight(QFont::Bold);
        // The pill grows leftwards from the top right corner: a 14 px wide text gives 22 px,
        // starting at x 14 of the 36 px button.
        const qreal w = qMax<qreal>(16, QFontMetricsF(f).horizontalAdvance(b) + 8);
        const QRectF pill(width() - w, 0, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.negative);
        p.drawRoundedRect(pill, 8, 8);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, b);
    }
}

// Opens on release and only inside the button, so a press can still be called off by dragging
// away.
void ContactsButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        push(this, nav::pages().contacts());
}

} // namespace kesh::ui::home

#include "moc_contacts_tab.cpp"
