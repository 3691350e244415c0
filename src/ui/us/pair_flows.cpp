/*
 * Runs the dialogs and requests for inviting, cancelling, accepting and declining pairs.
 * PairActions wraps the business API calls as functions returning tasks without a reply; the flows
 * gather what they need from the user and hand one of those functions to pairCall. That coroutine
 * runs the request, reports the outcome as a toast and reloads the pair store. The controls of the
 * invitation sheet write into one shared PairInviteChoice, which is returned once the user sends
 * it. Context widgets are kept in QPointer over the waits, since a widget can be destroyed while a
 * coroutine is suspended.
 */
#include "src/ui/us/pair_flows.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <stdexcept>

#include "src/api/pairs/pairs_client.h"
#include "src/i18n/i18n.h"
#include "src/im/home/contacts.h"
#include "src/im/im.h"
#include "src/im/pairs/couple_days.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/im/pairs/pairs_store.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::us {

namespace {

// Turns a vanished account into an exception, so a request made after sign-out takes the same
// error path as one the server refused.
im::Im& pairsOwner(const QPointer<im::Im>& im)
{
    if (!im)
        throw std::runtime_error("signed out");
    return *im;
}

// Narrows a JSON request to a plain task for PairActions. The reply is discarded, but an exception
// from the call still passes through to the awaiting code. Taking the task by value keeps it alive
// in this frame until it finishes.
QCoro::Task<> dropReply(QCoro::Task<QJsonValue> call)
{
    co_await std::move(call);
}

// The null test comes first because the widget may have been destroyed during a wait; only a
// living one is put to the Navigator.
bool shown(const QPointer<QWidget>& context)
{
    return context && Navigator::isStillShown(context);
}

// Pads with zeros to the YYYY-MM-DD form PairInviteChoice::since uses: 5 March 2024 becomes
// 2024-03-05, not 2024-3-5.
QString dayText(const QDate& d)
{
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

// A kind tile: the emoji over the name, tinted and bordered when chosen.
void styleKindTile(QPushButton* tile, const QString& kind, bool chosen, const QColor& outline)
{
    const QColor tint = QColor::fromRgba(im::pairTint(kind));
    QColor wash = tint;
    // Only the fill gets the 10 % alpha. The border is drawn from tint itself, so the chosen tile
    // has a strong edge around a faint wash.
    wash.setAlphaF(0.10);
    tile->setStyleSheet(QStringLiteral("QPushButton { border: %1px solid %2; border-radius: 10px; background: %3; padding: 8px 4px; }")
                            .arg(chosen ? QStringLiteral("1.5") : QStringLiteral("1"))
                            .arg((chosen ? tint : outline).name(QColor::HexArgb))
                            .arg(chosen ? wash.name(QColor::HexArgb) : QStringLiteral("transparent")));
}

// An empty since is a valid state meaning today, so it gets its own wording instead of a blank
// after the colon.
QString sinceLabel(const PairInviteChoice& choice)
{
    return t(QStringLiteral("pairs.since")) + QStringLiteral(": ") +
           (choice.since.isEmpty() ? t(QStringLiteral("pairs.sinceToday")) : choice.since);
}

// The sheet's day row: a picked day is kept and shown.
QCoro::Task<> pickSinceFor(QPointer<QWidget> sheet, std::shared_ptr<PairInviteChoice> choice, QPointer<QPushButton> row)
{
    // The sheet, the row and the choice are taken by value because this coroutine runs on after
    // the click handler that started it has returned. The shared pointer keeps the choice alive
    // even if the sheet closes first.
    if (!sheet)
        co_return;
    auto picking = pickAnniversary(sheet, choice->since);
    const std::optional<QString> day = co_await std::move(picking);
    // Both widgets are tested again after the wait. A dismissed calendar leaves the earlier day as
    // it was.
    if (!sheet || !row || !day)
        co_return;
    choice->since = *day;
    row->setText(sinceLabel(*choice));
}

} // namespace

// Each function captures a QPointer to the account object and resolves it when called, not here. A
// PairActions kept past the end of that object therefore throws "signed out" from the call instead
// of using a dead pointer.
PairActions PairActions::fromIm()
{
    QPointer<im::Im> im(&im::Im::I());
    PairActions a;
    a.invite = [im](QString to, QString kind, bool isPublic, QString since) {
        return dropReply(pairsOwner(im).biz().pairs().invitePair(std::move(to), std::move(kind), isPublic, std::move(since)));
    };
    a.cancel = [im](QString to) { return dropReply(pairsOwner(im).biz().pairs().cancelPair(std::move(to))); };
    a.accept = [im](QString from, bool isPublic) { return dropReply(pairsOwner(im).biz().pairs().acceptPair(std::move(from), isPublic)); };
    a.decline = [im](QString from) { return dropReply(pairsOwner(im).biz().pairs().declinePair(std::move(from))); };
    a.agree = [im](QString peer) { return dropReply(pairsOwner(im).biz().pairs().agreePair(std::move(peer))); };
    a.reject = [im](QString peer) { return dropReply(pairsOwner(im).biz().pairs().rejectPair(std::move(peer))); };
    a.propose = [im](QString peer, QString kind, QString since) {
        return dropReply(pairsOwner(im).biz().pairs().proposePair(std::move(peer), std::move(kind), std::move(since)));
    };
    a.setPublic = [im](QString peer, bool isPublic) { return dropReply(pairsOwner(im).biz().pairs().setPairPublic(std::move(peer), isPublic)); };
    a.end = [im](QString peer) { return dropReply(pairsOwner(im).biz().pairs().endPair(std::move(peer))); };
    a.pairs = im && im->storeRefs.pairs ? im->storeRefs.pairs : nullptr;
    return a;
}

const QStringList& pairKinds()
{
    // Built once on first use and then shared, so the returned reference stays valid. The sheet
    // creates its tiles in this order, and "couple" is also the default kind of PairInviteChoice.
    static const QStringList kinds{QStringLiteral("couple"), QStringLiteral("family"), QStringLiteral("bestie"),
                                   QStringLiteral("bro"), QStringLiteral("close")};
    return kinds;
}

// Gives true only if the action ran to its end without throwing. The action is a by-value
// parameter, so the function object and what it captured live in this coroutine's frame for the
// whole request.
QCoro::Task<bool> pairCall(QWidget* context, PairActions actions, std::function<QCoro::Task<>()> action, QString ok)
{
    QPointer<QWidget> guard(context);
    bool done = false;
    try {
        // Calling the action belongs inside the try: pairsOwner throws directly from the call,
        // before there is a task to await.
        auto running = action();
        co_await std::move(running);
        done = true;
        // An empty ok means success is silent; cancelling and declining use that. The shown test
        // is made after the request, as the user may have left the page meanwhile.
        if (!ok.isEmpty() && shown(guard))
            toast(guard, ok);
    } catch (const std::exception& e) {
        if (shown(guard))
            toast(guard, errText(e));
    }
    if (actions.pairs) {
        QPointer<im::Pairs> store(actions.pairs);
        auto reloading = store->load();
        co_await std::move(reloading);
    }
    co_return done;
}

// Resumes when the dialog closes, with the day as YYYY-MM-DD text or nothing. The today parameter
// sets both the upper limit and the fallback, so a caller can fix the date.
QCoro::Task<std::optional<QString>> pickAnniversary(QWidget* context, QString current, QDate today)
{
    QDate initial = im::parseDay(current).value_or(today);
    // A stored day can lie ahead of today, which the calendar's range excludes. With today at
    // 2024-05-10, a current of 2025-01-01 starts the calendar on 2024-05-10.
    if (initial > today)
        initial = today;
    auto* dlg = new ModalDialog(context);
    dlg->setObjectName(QStringLiteral("pickAnniversary"));
    dlg->body()->addWidget(dialogTitle(t(QStringLiteral("pairs.since")), dlg));
    auto* calendar = new QCalendarWidget(dlg);
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setDateRange(QDate(1970, 1, 1), today);
    calendar->setSelectedDate(initial);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    dlg->body()->addWidget(calendar);
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), dlg);
    auto* ok = dialogTextButton(t(QStringLiteral("common.ok")), QStringLiteral("okButton"), dlg);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, calendar] { dlg->closeWith(dayText(calendar->selectedDate())); });
    // A double click or Enter on a day activates it and closes the dialog at once, giving the same
    // text as choosing the day and pressing OK.
    QObject::connect(calendar, &QCalendarWidget::activated, dlg, [dlg](QDate d) { dlg->closeWith(dayText(d)); });
    dlg->body()->addLayout(dialogButtonRow(cancel, ok));
    const std::optional<QVariant> picked = co_await dlg->run();
    if (!picked)
        co_return std::nullopt;
    co_return picked->toString();
}

// Returns the choice only when the send button closed the sheet. Nothing is requested here;
// invitePair makes the call with what this returns.
QCoro::Task<std::optional<PairInviteChoice>> pairInviteSheet(QWidget* context, QString name)
{
    auto* sheet = new ModalDialog(context, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("pairInviteSheet"));
    // Shared by the tile, checkbox and day handlers, and by a day picker that may still be
    // suspended when the sheet goes away.
    auto choice = std::make_shared<PairInviteChoice>();
    QVBoxLayout* col = sheet->body();
    col->addWidget(dialogTitle(t(QStringLiteral("pairs.inviteTitle"), {{QStringLiteral("name"), name}}), sheet));
    auto* hint = new QLabel(t(QStringLiteral("pairs.inviteHint")), sheet);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setWordWrap(true);
    const Tg& c = tg(context);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name(QColor::HexArgb)));
    col->addWidget(hint);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    QList<QPushButton*> tileList;
    for (const QString& kind : pairKinds()) {
        auto* tile = new QPushButton(im::pairEmoji(kind) + QLatin1Char('\n') + im::pairKindName(kind), sheet);
        tile->setObjectName(QStringLiteral("kind-") + kind);
        tile->setCheckable(true);
        tile->setChecked(kind == choice->kind);
        tile->setCursor(Qt::PointingHandCursor);
        tileList << tile;
        tiles->addWidget(tile);
    }
    // The colour is copied so that the handlers do not hold a reference into the theme.
    const QColor outline = c.hairline;
    auto restyle = [tileList, choice, outline] {
        for (QPushButton* tile : tileList) {
            // The object name doubles as the tile's data: dropping the five characters of "kind-"
            // turns "kind-family" into "family". Changing that prefix means changing the 5 here
            // and in the click handler.
            const QString kind = tile->objectName().mid(5);
            // A checkable button flips its own state on each click, so pressing the chosen tile
            // again would uncheck it. Setting every tile from choice->kind keeps exactly the
            // chosen one checked.
            tile->setChecked(kind == choice->kind);
            styleKindTile(tile, kind, kind == choice->kind, outline);
        }
    };
    restyle();
    for (QPushButton* tile : tileList)
        QObject::connect(tile, &QPushButton::clicked, sheet, [tile, choice, restyle] {
            choice->kind = tile->objectName().mid(5);
            restyle();
        });
    col->addLayout(tiles);

    auto* isPublic = new QCheckBox(t(QStringLiteral("pairs.public")), sheet);
    isPublic->setObjectName(QStringLiteral("public"));
    isPublic->setToolTip(t(QStringLiteral("pairs.publicHint")));
    QObject::connect(isPublic, &QCheckBox::toggled, sheet, [choice](bool on) { choice->isPublic = on; });
    col->addWidget(isPublic);
    auto* publicHint = new QLabel(t(QStringLiteral("pairs.publicHint")), sheet);
    publicHint->setWordWrap(true);
    publicHint->setStyleSheet(hint->styleSheet());
    col->addWidget(publicHint);

    auto* since = new QPushButton(sheet);
    since->setObjectName(QStringLiteral("since"));
    since->setProperty("kind", kTextButton);
    since->setText(sinceLabel(*choice));
    since->setToolTip(t(QStringLiteral("pairs.sinceHint")));
    QObject::connect(since, &QPushButton::clicked, sheet, [sheet, choice, since] {
        // The task object is dropped on purpose: the coroutine has already started and carries on
        // without it, so the click handler returns at once.
        auto picking = pickSinceFor(sheet, choice, since);
        Q_UNUSED(picking);
    });
    col->addWidget(since);

    auto* send = new QPushButton(t(QStringLiteral("pairs.send")), sheet);
    send->setObjectName(QStringLiteral("send"));
    send->setProperty("kind", kFilledButton);
    send->setMinimumHeight(40);
    // The value true only marks that the sheet was sent; the details are read from choice.
    QObject::connect(send, &QPushButton::clicked, sheet, [sheet] { sheet->closeWith(true); });
    col->addWidget(send);

    const std::optional<QVariant> sent = co_await sheet->run();
    if (!sent)
        co_return std::nullopt;
    co_return *choice;
}

// Asks first and requests second. An empty user ID ends the flow before the sheet opens, which
// invitePairPick relies on for a friend record without an ID.
QCoro::Task<> invitePair(QWidget* context, PairActions actions, QString userID, QString name)
{
    if (userID.isEmpty())
        co_return;
    QPointer<QWidget> guard(context);
    auto asking = pairInviteSheet(context, name);
    const std::optional<PairInviteChoice> choice = co_await std::move(asking);
    // Stops both when the sheet was dismissed and when the page under it is no longer shown, so no
    // invitation goes out from a page the user has left.
    if (!choice || !shown(guard))
        co_return;
    auto invite = actions.invite;
    const PairInviteChoice c = *choice;
    // The lambda copies the function, ID and choice, because pairCall runs it from its own frame.
    auto calling = pairCall(guard, actions, [invite, userID, c] { return invite(userID, c.kind, c.isPublic, c.since); },
                            t(QStringLiteral("pairs.sent")));
    co_await std::move(calling);
}

// Collects the present peers as exclusions for the friend picker; without a store nobody is
// excluded.
QCoro::Task<> invitePairPick(QWidget* context, PairActions actions)
{
    QPointer<QWidget> guard(context);
    QSet<QString> except;
    if (actions.pairs)
        for (const QString& peer : actions.pairs->peers())
            except.insert(peer);
    auto picking = pick::pickFriend(context, t(QStringLiteral("us.invitePick")), except);
    const std::optional<openim::FriendInfo> picked = co_await std::move(picking);
    if (!picked || !guard)
        co_return;
    auto inviting = invitePair(guard, actions, picked->userID.value_or(QString()), kesh::home::friendName(*picked));
    co_await std::move(inviting);
}

// Sends nothing until the user confirms and the context is still shown. Success brings no toast,
// only the reload made by pairCall.
QCoro::Task<> cancelPairInvite(QWidget* context, PairActions actions, QString userID)
{
    QPointer<QWidget> guard(context);
    ConfirmOptions options;
    options.ok = t(QStringLiteral("pairs.cancel"));
    auto asking = confirm(context, t(QStringLiteral("pairs.cancel")), options);
    if (!co_await std::move(asking) || !shown(guard))
        co_return;
    auto cancel = actions.cancel;
    auto calling = pairCall(guard, actions, [cancel, userID] { return cancel(userID); });
    co_await std::move(calling);
}

// Declining goes straight to the request without a question. Accepting asks first only when the
// invite wants to be public; otherwise the pair is accepted with isPublic false.
QCoro::Task<> answerPairInvite(QWidget* context, PairActions actions, api::PairInvite invite, bool accept)
{
    QPointer<QWidget> guard(context);
    if (!accept) {
        auto decline = actions.decline;
        auto calling = pairCall(context, actions, [decline, invite] { return decline(invite.user); });
        co_await std::move(calling);
        co_return;
    }
    bool isPublic = false;
    if (invite.isPublic) {
        auto* dlg = new ModalDialog(context);
        dlg->setObjectName(QStringLiteral("pairAcceptDialog"));
        dlg->body()->addWidget(dialogTitle(t(QStringLiteral("pairs.acceptPublic")), dlg));
        auto* box = new QCheckBox(t(QStringLiteral("pairs.public")), dlg);
        box->setObjectName(QStringLiteral("public"));
        dlg->body()->addWidget(box);
        auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), dlg);
        auto* ok = dialogTextButton(t(QStringLiteral("pairs.accept")), QStringLiteral("okButton"), dlg);
        QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
        // Closing with the checkbox state keeps two answers apart: an unchecked box gives false
        // and still accepts, while cancelling gives no value and leaves the invite unanswered.
        QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, box] { dlg->closeWith(box->isChecked()); });
        dlg->body()->addLayout(dialogButtonRow(cancel, ok));
        const std::optional<QVariant> answer = co_await dlg->run();
        if (!answer || !shown(guard))
            co_return;
        isPublic = answer->toBool();
    }
    auto acceptCall = actions.accept;
    auto calling = pairCall(guard, actions, [acceptCall, invite, isPublic] { return acceptCall(invite.user, isPublic); },
                            t(QStringLiteral("pairs.now")));
    co_await std::move(calling);
}

// Plain entry point for callers that cannot await. It looks the invitation up in the store at this
// moment and does nothing if there is no store or no match.
void answerPairInviteFrom(QWidget* context, const QString& userID, bool accept)
{
    PairActions actions = PairActions::fromIm();
    const std::optional<api::PairInvite> invite = actions.pairs ? actions.pairs->status().incomingFrom(userID) : std::nullopt;
    if (!invite)
        return;
    // The invite is copied into the coroutine, which goes on after the dropped task object, so it
    // does not depend on the local variables here.
    auto answering = answerPairInvite(context, std::move(actions), *invite, accept);
    Q_UNUSED(answering);
}

} // namespace kesh::ui::us
