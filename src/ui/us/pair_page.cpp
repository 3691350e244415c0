/*
 * Shows one pair with a user and lets either side change it: its kind, its start day, its public
 * switch, a pending proposal and its end. The page keeps no copy of the pair; rebuild reads it
 * from the pairs store and draws the whole body anew, and the store's changed signal triggers the
 * next rebuild. Edits go through run, which disables the controls while the request is under way.
 * After each wait in a coroutine the page may be gone, so a QPointer to it is checked before
 * members are touched. The timeline and distance widgets are carried over from one body to the
 * next.
 */
#include "src/ui/us/pair_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/pairs/couple_days.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/im/pairs/pairs_store.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/nav/pages.h"
#include "src/ui/home/us_space.h"
#include "src/im/us/us_lock.h"
#include "src/ui/us/couple_heart.h"
#include "src/ui/us/pair_distance.h"
#include "src/ui/us/pair_lock_close.h"
#include "src/ui/us/peer_name.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::us {

namespace {

QCoro::Task<std::optional<std::pair<QString, QString>>> pairPeerLook(QString userID)
{
    // The ID is taken by value and moved on, so the lookup does not depend on a string of the
    // caller's that may be gone by the time it resumes.
    auto loading = peer_info::load(std::move(userID));
    const std::optional<PeerLook> look = co_await std::move(loading);
    if (!look)
        co_return std::nullopt;
    co_return std::make_pair(look->name, look->face);
}

// A row with a title on the left and a value or control on the right.
QPushButton* pairRow(const QString& name, const QString& title, QWidget* trailing, QWidget* parent)
{
    auto* row = new QPushButton(parent);
    row->setObjectName(name);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(48);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(20, 6, 20, 6);
    auto* label = new QLabel(title, row);
    label->setObjectName(QStringLiteral("rowTitle"));
    // The label and the trailing widget lie on top of the button. Without this attribute a click
    // on them would not reach it, and only the bare parts of the row would respond.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(label, 1);
    if (trailing) {
        trailing->setParent(row);
        trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(trailing);
    }
    return row;
}

} // namespace

// The account callbacks hold a QPointer to the Im instance and give an empty string once it is
// gone, or while the user ID or profile is not known. The privateSpace callback looks the lock up
// at each call, whereas the lock member is the one found when fromIm ran.
PairPeople PairPeople::fromIm()
{
    QPointer<im::Im> im(&im::Im::I());
    PairPeople p;
    p.me = [im] { return im ? im->userID().value_or(QString()) : QString(); };
    p.myName = [im] { return im && im->selfInfo.value() ? im->selfInfo.value()->nickname.value_or(QString()) : QString(); };
    p.myFace = [im] { return im && im->selfInfo.value() ? im->selfInfo.value()->faceURL.value_or(QString()) : QString(); };
    p.peer = [](QString userID) { return pairPeerLook(std::move(userID)); };
    p.now = [] { return QDateTime::currentDateTime(); };
    p.timeline = pairTimelineOfIm();
    p.distance = [](QString userID) -> QWidget* { return new PairDistance(std::move(userID), PairDistanceSource::fromIm()); };
    p.privateSpace = [] {
        const im::UsLock* lock = home::UsSpace::fromIm().lock;
        return lock && lock->isPrivate();
    };
    p.lock = home::UsSpace::fromIm().lock;
    return p;
}

// The order matters: changed is connected before load starts, so a load that finishes at once is
// still noticed. The first rebuild draws what the store already holds, and loadPeer redraws when
// the name and face arrive. QCoro tasks start when called and run on after their Task object is
// dropped, so neither is awaited.
PairPage::PairPage(QString userID, PairActions actions, PairPeople people, QWidget* parent)
    : QWidget(parent), userID_(std::move(userID)), actions_(std::move(actions)), people_(std::move(people))
{
    setObjectName(QStringLiteral("page-pairPage"));
    setProperty("pageName", QStringLiteral("pairPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("pairs.detail")), this));
    // A placeholder that gives rebuild a widget to replace in the layout.
    body_ = new QWidget(this);
    col->addWidget(body_, 1);
    if (actions_.pairs) {
        connect(actions_.pairs, &im::Pairs::changed, this, [this] {
            // A pair that was shown and is gone (ended by either side, or the
            // account changed) takes the page with it.
            if (hadPair_ && !actions_.pairs->of(userID_))
                leave();
            else
                rebuild();
        });
        auto loading = actions_.pairs->load();
        Q_UNUSED(loading);
    }
    // The page closes only if it was opened from the space or has shown the timeline. A page that
    // has done neither stays open when the lock engages.
    if (people_.lock)
        connect(people_.lock, &im::UsLock::engaged, this, [this] {
            if (inSpace_ || shownPrivate_)
                closeUsPage(this);
        });
    rebuild();
    auto finding = loadPeer();
    Q_UNUSED(finding);
}

void PairPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), tg(this).paper);
}

// Fills in the peer's name and face. When nothing is found the page keeps the fallback name and an
// empty face.
QCoro::Task<> PairPage::loadPeer()
{
    if (!people_.peer)
        co_return;
    QPointer<PairPage> self(this);
    auto asking = people_.peer(userID_);
    const auto found = co_await std::move(asking);
    if (!self || !found)
        co_return;
    peerName_ = found->first;
    peerFace_ = found->second;
    rebuild();
}

// The translated word for the other side stands in while the name is empty, so labels and dialogs
// always have something to show.
QString PairPage::peerName() const
{
    return peerName_.isEmpty() ? t(QStringLiteral("im.serviceText.other")) : peerName_;
}

// Rebuilds because the flag decides whether the timeline may be shown while the space is private.
// The constructor has already drawn the page once by then, without knowing where it was opened
// from.
void PairPage::setOpenedInSpace(bool inSpace)
{
    inSpace_ = inSpace;
    rebuild();
}

// Ending a pair can lead here twice: from the changed signal when the store drops the pair, and
// from endPair when its request returns. left_ makes the second call do nothing. The topPage test
// keeps the pop from removing some other page that lies above this one.
void PairPage::leave()
{
    if (left_)
        return;
    left_ = true;
    if (Navigator* nav = Navigator::of(this); nav && nav->topPage() == this)
        nav->pop();
}

// Builds a complete new body and swaps it for the old one. It may run from a click on a button
// inside the old body, so the old body must outlive the call. Without a pair the new body stays
// empty.
void PairPage::rebuild()
{
    auto* next = new QScrollArea(this);
    next->setObjectName(QStringLiteral("pairBody"));
    next->setWidgetResizable(true);
    next->setFrameShape(QFrame::NoFrame);
    next->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    next->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    next->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(next);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 16, 0, 24);
    col->setSpacing(4);
    const std::optional<api::Pair> pair = actions_.pairs ? actions_.pairs->of(userID_) : std::nullopt;
    // Once set, it stays set. It tells a pair that has gone, which closes the page, from one that
    // has not been loaded yet, which must leave the page open.
    hadPair_ = hadPair_ || pair.has_value();
    const Tg& c = tg(this);
    const QString muted = QStringLiteral("color: %1;").arg(c.textMuted.name(QColor::HexArgb));
    if (pair) {
        // Both faces with the pair's mark between them, then the peer's name.
        auto* faces = new QHBoxLayout;
        faces->setSpacing(16);
        faces->addStretch(1);
        faces->addWidget(new Avatar(people_.me ? people_.me() : QString(), people_.myName ? people_.myName() : QString(),
                                    people_.myFace ? people_.myFace() : QString(), 64, content));
        if (pair->isCouple()) {
            faces->addWidget(new CoupleHeart(30, content), 0, Qt::AlignVCenter);
        } else {
            auto* emoji = new QLabel(im::pairEmoji(pair->kind), content);
            emoji->setObjectName(QStringLiteral("pairEmoji"));
            emoji->setStyleSheet(QStringLiteral("font-size: 26px;"));
            faces->addWidget(emoji, 0, Qt::AlignVCenter);
        }
        faces->addWidget(new Avatar(userID_, peerName(), peerFace_, 64, content));
        faces->addStretch(1);
        col->addLayout(faces);
        auto* name = new QLabel(peerName(), content);
        name->setObjectName(QStringLiteral("peerName"));
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(muted);
        col->addWidget(name);

        // The clock comes from people_ when one is given, so the day count can be worked out for a
        // chosen moment.
        const QDateTime now = people_.now ? people_.now() : QDateTime::currentDateTime();
        auto* days = new QLabel(t(QStringLiteral("couple.daysBig"), {{QStringLiteral("n"), QString::number(im::daysTogether(pair->since, now))}}),
                                content);
        days->setObjectName(QStringLiteral("days"));
        days->setAlignment(Qt::AlignCenter);
        days->setStyleSheet(QStringLiteral("font-size: 34px; font-weight: 700;"));
        col->addWidget(days);
        auto* since = new QLabel(pair->isCouple() ? t(QStringLiteral("couple.since"), {{QStringLiteral("date"), pair->since}})
                                                  : t(QStringLiteral("pairs.since")) + QStringLiteral(" · ") + pair->since,
                                 content);
        since->setObjectName(QStringLiteral("sinceLine"));
        since->setAlignment(Qt::AlignCenter);
        since->setStyleSheet(muted);
        col->addWidget(since);
        col->addSpacing(12);

        // Both tests are needed: the text is shown, and pair->pending is dereferenced below to
        // choose the buttons.
        if (const std::optional<QString> pending = im::pendingText(*pair); pending && pair->pending) {
            auto* box = new QFrame(content);
            box->setObjectName(QStringLiteral("pending"));
            box->setStyleSheet(QStringLiteral("#pending { border: 1px solid %1; border-radius: 10px; }").arg(c.hairline.name(QColor::HexArgb)));
            auto* line = new QHBoxLayout(box);
            auto* text = new QLabel(*pending, box);
            text->setWordWrap(true);
            line->addWidget(text, 1);
            auto button = [&](const QString& objectName, const QString& label, bool filled, std::function<QCoro::Task<>()> action,
                              QString ok) {
                auto* b = new QPushButton(label, box);
                b->setObjectName(objectName);
                b->setProperty("kind", filled ? kFilledButton : kTextButton);
                b->setEnabled(!busy_);
                // The action and text are captured by value, since the button helper and its
                // arguments are gone by the time of the click. run receives its own copies,
                // because its first step replaces the body that holds this button and its
                // connection.
                connect(b, &QPushButton::clicked, this, [this, action, ok] {
                    auto running = run(action, ok);
                    Q_UNUSED(running);
                });
                line->addWidget(b);
            };
            const QString peer = userID_;
            // One request serves two cases: it withdraws my own proposal or turns down the peer's.
            // Only the button's name and label differ, while agree is offered just for the peer's
            // proposal.
            auto reject = [a = actions_.reject, peer] { return a(peer); };
            if (pair->pending->byMe) {
                button(QStringLiteral("withdraw"), t(QStringLiteral("pairs.withdraw")), false, reject, {});
            } else {
                button(QStringLiteral("reject"), t(QStringLiteral("pairs.reject")), false, reject, {});
                button(QStringLiteral("agree"), t(QStringLiteral("pairs.agree")), true, [a = actions_.agree, peer] { return a(peer); },
                       t(QStringLiteral("pairs.changed")));
            }
            auto* wrap = new QHBoxLayout;
            wrap->setContentsMargins(16, 0, 16, 0);
            wrap->addWidget(box);
            col->addLayout(wrap);
        }

        auto* kindRow = pairRow(QStringLiteral("changeKind"), t(QStringLiteral("pairs.changeKind")), pairKindChip(pair->kind, nullptr), content);
        kindRow->setEnabled(!busy_);
        connect(kindRow, &QPushButton::clicked, this, [this] {
            auto changing = changeKind();
            Q_UNUSED(changing);
        });
        col->addWidget(kindRow);
        auto* sinceValue = new QLabel(pair->since);
        sinceValue->setStyleSheet(muted);
        auto* sinceRow = pairRow(QStringLiteral("changeSince"), t(QStringLiteral("pairs.changeSince")), sinceValue, content);
        sinceRow->setEnabled(!busy_);
        connect(sinceRow, &QPushButton::clicked, this, [this] {
            auto changing = changeSince();
            Q_UNUSED(changing);
        });
        col->addWidget(sinceRow);
        // The distance row lives as long as the page: it keeps its share's point.
        if (!distance_ && people_.distance)
            distance_ = people_.distance(userID_);
        // Moving the widget into the new content saves it from being deleted with the old body. Qt
        // hides a widget when its parent is set, hence the show call.
        if (distance_) {
            distance_->setParent(content);
            col->addWidget(distance_);
            distance_->show();
        }

        auto* isPublic = new QCheckBox(t(QStringLiteral("pairs.public")), content);
        isPublic->setObjectName(QStringLiteral("public"));
        isPublic->setChecked(pair->mePublic);
        isPublic->setEnabled(!busy_);
        // The clicked signal comes from the user's click and not from setChecked, so drawing the
        // stored value never sends a request.
        connect(isPublic, &QCheckBox::clicked, this, [this](bool on) {
            auto switching = setPublic(on);
            Q_UNUSED(switching);
        });
        auto* publicBox = new QVBoxLayout;
        publicBox->setContentsMargins(20, 8, 20, 8);
        publicBox->addWidget(isPublic);
        // The text depends on both sides' switches. With mePublic true and peerPublic false the
        // first test fails and the second picks publicOnMe; with both false it falls through to
        // the hint.
        const QString publicKey = pair->mePublic && pair->peerPublic ? QStringLiteral("pairs.publicBoth")
                                  : pair->mePublic                   ? QStringLiteral("pairs.publicOnMe")
                                  : pair->peerPublic                 ? QStringLiteral("pairs.publicOnPeer")
                                                                     : QStringLiteral("pairs.publicHint");
        auto* publicSub = new QLabel(t(publicKey), content);
        publicSub->setObjectName(QStringLiteral("publicState"));
        publicSub->setStyleSheet(muted);
        publicBox->addWidget(publicSub);
        col->addLayout(publicBox);
        if (!pair->isPublic) {
            auto* onlyUs = new QLabel(QStringLiteral("🔒 ") + t(QStringLiteral("pairs.onlyUs")), content);
            onlyUs->setObjectName(QStringLiteral("onlyUs"));
            onlyUs->setAlignment(Qt::AlignCenter);
            onlyUs->setStyleSheet(muted);
            col->addWidget(onlyUs);
        }
        // The timeline stays behind the PIN while the space is private, unless
        // the page was opened from the space itself.
        const bool hideTimeline = !inSpace_ && people_.privateSpace && people_.privateSpace();
        // Holds what the timeline section was built for. With since 2024-01-01, a public pair and
        // no name yet, the key ends in "|2024-01-01|1|"; when the name arrives the key differs and
        // the section is made anew with it. A rebuild that only toggles busy_ leaves the key alone
        // and reuses the section. A new value that the section depends on belongs in here too.
        const QString key = pair->kind + QLatin1Char('|') + pair->since + QLatin1Char('|') + QString::number(pair->isPublic) +
                            QLatin1Char('|') + peerName_;
        if (hideTimeline || key != timelineKey_) {
            // timeline_ has to read as null after this delete, because the check below creates a
            // new section only when there is none.
            delete timeline_;
            timelineKey_.clear();
        }
        if (!hideTimeline) {
            // From here on the page has shown private content, so the lock engaging closes it even
            // if it was opened from outside the space.
            shownPrivate_ = true;
            if (!timeline_) {
                timeline_ = new PairTimelineSection(userID_, peerName(), peerFace_, std::nullopt, people_.timeline);
                timelineKey_ = key;
            }
            timeline_->setParent(content);
            col->addWidget(timeline_);
            timeline_->show();
        }
        col->addSpacing(12);
        auto* end = pairRow(QStringLiteral("end"), t(QStringLiteral("pairs.end")), nullptr, content);
        // Finds the label by the object name that pairRow gives it; renaming it there would make
        // this a null dereference.
        end->findChild<QLabel*>(QStringLiteral("rowTitle"))->setStyleSheet(QStringLiteral("color: %1;").arg(c.negative.name()));
        end->setEnabled(!busy_);
        connect(end, &QPushButton::clicked, this, [this] {
            auto ending = endPair();
            Q_UNUSED(ending);
        });
        col->addWidget(end);
    }
    col->addStretch(1);
    next->setWidget(content);
    content->setAutoFillBackground(false); // the area turned it on; the page's paper shows through
    // A parent other than the new content means that this rebuild did not place the widget. It
    // must go before the swap, or it would linger in the old body until that is deleted.
    if (timeline_ && timeline_->parent() != content)
        delete timeline_; // no pair: no timeline
    if (distance_ && distance_->parent() != content)
        delete distance_;
    // replaceWidget hands back the layout item of the old widget, which the caller owns, and
    // leaves the widget itself alive. The widget is hidden at once and deleted later, from the
    // event loop, since a click handler of one of its children may still be running.
    delete layout()->replaceWidget(body_, next);
    body_->hide();
    body_->deleteLater();
    body_ = next;
}

// Carries out one edit and returns whether it succeeded. The rebuild before the request disables
// the edit controls, and the one after it enables them again with the store's present values. A
// page that is gone is not touched, and one that has left is not redrawn.
QCoro::Task<bool> PairPage::run(std::function<QCoro::Task<>()> action, QString ok)
{
    QPointer<PairPage> self(this);
    busy_ = true;
    rebuild();
    auto calling = pairCall(this, actions_, std::move(action), std::move(ok));
    const bool done = co_await std::move(calling);
    if (!self)
        co_return done;
    busy_ = false;
    if (!left_)
        rebuild();
    co_return done;
}

QCoro::Task<> PairPage::endPair()
{
    QPointer<PairPage> self(this);
    ConfirmOptions options;
    options.body = t(QStringLiteral("pairs.endConfirm"), {{QStringLiteral("name"), peerName()}});
    options.ok = t(QStringLiteral("pairs.end"));
    options.danger = true;
    auto asking = confirm(this, t(QStringLiteral("pairs.end")), options);
    // The pair may change or the page may close while the question is open, so a yes counts only
    // if the page still exists and is still shown.
    if (!co_await std::move(asking) || !self || !Navigator::isStillShown(self))
        co_return;
    // The request holds copies of the callback and the user ID, not the page, so it can finish
    // after the page is gone. The other edits do the same.
    auto ending = run([a = actions_.end, peer = userID_] { return a(peer); }, t(QStringLiteral("pairs.ended")));
    if (co_await std::move(ending) && self)
        leave();
}

// Offers the kinds in a sheet and proposes the chosen one. Closing the sheet without a choice, or
// picking the kind the pair had when the sheet opened, sends nothing.
QCoro::Task<> PairPage::changeKind()
{
    QPointer<PairPage> self(this);
    const std::optional<api::Pair> pair = actions_.pairs ? actions_.pairs->of(userID_) : std::nullopt;
    if (!pair)
        co_return;
    auto* sheet = new ModalDialog(this, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("pairKindSheet"));
    sheet->body()->addWidget(dialogTitle(t(QStringLiteral("pairs.changeKind")), sheet));
    for (const QString& kind : pairKinds()) {
        auto* b = new QPushButton(im::pairEmoji(kind) + QLatin1Char(' ') + im::pairKindName(kind), sheet);
        b->setObjectName(QStringLiteral("kind-") + kind);
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 16px;"));
        if (kind == pair->kind) {
            // The present kind: a check at the row's end.
            auto* mark = new QLabel(b);
            mark->setObjectName(QStringLiteral("current"));
            mark->setPixmap(lineIcon(QStringLiteral("check"), tg(sheet).accent, 20).pixmap(20, 20));
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* markLine = new QHBoxLayout(b);
            markLine->setContentsMargins(16, 0, 16, 0);
            markLine->addStretch(1);
            markLine->addWidget(mark);
        }
        // The kind travels through closeWith as the sheet's result and comes out of run below as a
        // QVariant.
        connect(b, &QPushButton::clicked, sheet, [sheet, kind] { sheet->closeWith(kind); });
        sheet->body()->addWidget(b);
    }
    const std::optional<QVariant> chosen = co_await sheet->run();
    if (!chosen || !self || !Navigator::isStillShown(self) || chosen->toString() == pair->kind)
        co_return;
    // An empty string means that this part is not being changed: here the start day, and in
    // changeSince the kind.
    auto proposing = propose(chosen->toString(), QString());
    co_await std::move(proposing);
}

QCoro::Task<> PairPage::changeSince()
{
    QPointer<PairPage> self(this);
    const std::optional<api::Pair> pair = actions_.pairs ? actions_.pairs->of(userID_) : std::nullopt;
    if (!pair)
        co_return;
    auto picking = pickAnniversary(this, pair->since);
    const std::optional<QString> day = co_await std::move(picking);
    if (!day || !self || !Navigator::isStillShown(self) || *day == pair->since)
        co_return;
    auto proposing = propose(QString(), *day);
    co_await std::move(proposing);
}

QCoro::Task<> PairPage::propose(QString kind, QString since)
{
    QPointer<PairPage> self(this);
    // No success text is passed on, because the right one is known only after the pair has been
    // read again below.
    auto proposing = run([a = actions_.propose, peer = userID_, kind, since] { return a(peer, kind, since); });
    if (!co_await std::move(proposing) || !self || !Navigator::isStillShown(self))
        co_return;
    // Applied at once by the server, or waiting for the peer.
    const std::optional<api::Pair> now = actions_.pairs ? actions_.pairs->of(userID_) : std::nullopt;
    // An empty part counts as met. For a proposed kind with an empty since, the change is applied
    // if the pair now has that kind and nothing is pending; if the old kind is still there, or a
    // proposal is waiting, the toast says proposed.
    const bool applied = now && (kind.isEmpty() || now->kind == kind) && (since.isEmpty() || now->since == since) && !now->pending;
    toast(this, t(applied ? QStringLiteral("pairs.changed") : QStringLiteral("pairs.proposed")));
}

// Changes my side of the public setting only. Turning it on for a couple asks first when the user
// has another couple; turning it off, or any other kind of pair, goes straight to the request.
QCoro::Task<> PairPage::setPublic(bool on)
{
    QPointer<PairPage> self(this);
    const std::optional<api::Pair> pair = actions_.pairs ? actions_.pairs->of(userID_) : std::nullopt;
    if (!pair)
        co_return;
    // A pair was found, so actions_.pairs is not null here.
    if (on && pair->isCouple() && actions_.pairs->status().hasOtherCouple(userID_)) {
        ConfirmOptions options;
        options.body = t(QStringLiteral("pairs.publicWarnText"));
        options.ok = t(QStringLiteral("pairs.publicOk"));
        auto asking = confirm(this, t(QStringLiteral("pairs.publicWarnTitle")), options);
        const bool yes = co_await std::move(asking);
        if (!self)
            co_return;
        // The checkbox flipped itself at the click, before the question was asked, so a refusal
        // has to draw it again.
        if (!yes || !Navigator::isStillShown(self)) {
            rebuild(); // the switch shows the stored value again
            co_return;
        }
    }
    // The first rebuild inside run draws the switch from the store, so it shows the stored value,
    // disabled, while the request runs.
    auto switching = run([a = actions_.setPublic, peer = userID_, on] { return a(peer, on); });
    co_await std::move(switching);
}

void installPairPage()
{
    // The hook returns null for an empty ID, as there is no user to look a pair up for. Otherwise
    // the page is created without a parent, and the caller receives it with inSpace already
    // applied.
    nav::pages().pairPage.install([](QString id, bool inSpace) -> QWidget* {
        if (id.isEmpty())
            return nullptr;
        auto* page = new PairPage(id);
        page->setOpenedInSpace(inSpace);
        return page;
    });
}

} // namespace kesh::ui::us
