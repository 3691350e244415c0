/*
 * Builds the column of actions beside a square story and carries out sharing, reporting and
 * blocking. SquareSide makes its buttons once, in the constructor, from the inputs it is given;
 * taps run the callbacks in those inputs, and the more menu passes a word to onMore instead of
 * reporting or blocking by itself. The free coroutines do that work and take the widget as context
 * for their dialogs. Sharing and blocking hold it through a QPointer, since it can be closed
 * during a wait. A share goes through sendStoryShare, which waits for the IM service, makes the
 * message and submits it to the outbox.
 */
#include "src/ui/square/square_side.h"

#include "src/api/square/square_client.h"
#include "src/api/stories/stories_client.h"
#include "src/api/support/support_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/moments/moments.h"
#include "src/im/msg/story_reply.h"
#include "src/im/im_send.h"
#include "src/im/outbox/outbox.h"
#include "src/ui/message/report_sheet.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/toast.h"

#include <QGraphicsDropShadowEffect>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesh::ui::square {

namespace {

using kesh::ui::moments::momentsEnv;
using kesh::ui::moments::momentsStore;

const QColor kSideRed(0xff, 0x3b, 0x30);

// Makes a new effect per call because Qt allows an effect on one widget at a time: installing a
// shared one on a second button would take it off the first.
QGraphicsDropShadowEffect* sideShadow(QObject* parent)
{
    auto* shadow = new QGraphicsDropShadowEffect(parent);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 1);
    // Black at 110 of 255, about 43 %.
    shadow->setColor(QColor(0, 0, 0, 110));
    return shadow;
}

// The story share sent into the conversation: true when the server took it.
QCoro::Task<bool> sendStoryShare(openim::ConversationInfo conversation, kesh::im::msg::StoryReply share)
{
    // The service can go away during either wait, so it is checked again after each one, and the
    // share ends with false if it is gone.
    QPointer<kesh::im::Im> service(&kesh::im::Im::I());
    QCoro::Task<> waiting = service->untilReady();
    co_await std::move(waiting);
    if (!service)
        co_return false;
    QCoro::Task<openim::Message> making =
        service->sdk().messageManager().createCustomMessage(share.toData(), QString(), share.summary());
    const openim::Message message = co_await std::move(making);
    if (!service)
        co_return false;
    // A missing and an empty group id both mean a single chat. With group id "g1" the outbox gets
    // no user and "g1"; with none it gets the conversation's user and no group.
    const bool group = !conversation.groupID.value_or(QString()).isEmpty();
    QCoro::Task<std::optional<openim::Message>> submitting = kesh::im::outbox().submit(
        message, group ? std::nullopt : conversation.userID, group ? conversation.groupID : std::nullopt);
    co_await std::move(submitting);
    co_return true;
}

} // namespace

// The inputs are moved into in_ before the body runs, so the body must read in_ and not the
// parameter.
SquareSide::SquareSide(Inputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs))
{
    setObjectName(QStringLiteral("square-side"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(18);

    // The owner's face in a white ring.
    auto* face = new QToolButton(this);
    face->setObjectName(QStringLiteral("square-face"));
    face->setAutoRaise(true);
    // The 2 px border leaves 48 - 2 * 2 = 44 px inside, hence the 44 px avatar placed at (2, 2).
    // The radius of 24, half the side, makes the ring a circle.
    face->setFixedSize(48, 48);
    face->setStyleSheet(QStringLiteral("QToolButton{border:2px solid white;border-radius:24px;background:transparent;}"));
    const QString owner = in_.story.owner;
    auto* avatar = new Avatar(owner, momentsStore().nameOf(owner), momentsStore().faceOf(owner), 44, face);
    avatar->move(2, 2);
    // The avatar covers the button's inside, so it lets the mouse through; otherwise it would take
    // the clicks meant for the face.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The face reacts on another's story, when it is not inert and a callback was given. In other
    // cases it is just a picture with the normal cursor.
    if (!in_.mine && !in_.faceInert && in_.onFace) {
        face->setCursor(Qt::PointingHandCursor);
        connect(face, &QToolButton::clicked, this, [f = in_.onFace] { f(); });
    }
    col->addWidget(face, 0, Qt::AlignHCenter);

    const QColor white(Qt::white);
    // On the own story the like count still shows, but the empty function leaves the button
    // without a click.
    act(QStringLiteral("square-like"), in_.liked ? QStringLiteral("heartFilled") : QStringLiteral("heart"),
        compactCount(in_.story.likes), t(QStringLiteral("square.like")), in_.liked ? kSideRed : white,
        in_.mine ? std::function<void()>() : in_.onLike);
    act(QStringLiteral("square-comments"), QStringLiteral("chat"), compactCount(in_.story.comments),
        t(QStringLiteral("square.comments")), white, in_.onComments);
    act(QStringLiteral("square-share"), QStringLiteral("forward"), QString(), t(QStringLiteral("square.share")), white,
        in_.onShare);
    // On the own story more_ stays null. openMore uses it unchecked, which holds because the click
    // on this very button is what calls it.
    if (!in_.mine) {
        // Comes to 14 - 18 = -4, taking four pixels off the gap the layout already puts between
        // items.
        col->addSpacing(14 - col->spacing());
        more_ = new QToolButton(this);
        more_->setObjectName(QStringLiteral("square-more"));
        more_->setAutoRaise(true);
        more_->setIcon(lineIcon(QStringLiteral("moreH"), white, 30));
        more_->setIconSize(QSize(30, 30));
        more_->setToolTip(t(QStringLiteral("common.more")));
        more_->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
        more_->setCursor(Qt::PointingHandCursor);
        connect(more_, &QToolButton::clicked, this, [this] { openMore(); });
        col->addWidget(more_, 0, Qt::AlignHCenter);
    }
}

// Appends a button to the column, so the order of the calls is the order on screen. The key
// becomes the object name, an empty label gives an icon alone, and an empty tap leaves the button
// without a hand cursor or a click.
QToolButton* SquareSide::act(const QString& key, const QString& icon, const QString& label, const QString& tip,
                             const QColor& color, std::function<void()> tap)
{
    auto* b = new QToolButton(this);
    b->setObjectName(key);
    b->setAutoRaise(true);
    b->setIcon(lineIcon(icon, color, 32));
    b->setIconSize(QSize(32, 32));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setMinimumSize(56, 56);
    b->setToolButtonStyle(label.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    b->setText(label);
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;color:white;font-size:13px;}"));
    b->setGraphicsEffect(sideShadow(b));
    if (tap) {
        b->setCursor(Qt::PointingHandCursor);
        // The slot owns its copy of the callback, so running it does not read this widget, which
        // the viewer replaces when liked changes.
        connect(b, &QToolButton::clicked, this, [tap = std::move(tap)] { tap(); });
    }
    // The cast holds because the constructor installs the QVBoxLayout before its first call to
    // this method.
    static_cast<QVBoxLayout*>(layout())->addWidget(b, 0, Qt::AlignHCenter);
    return b;
}

// The words are the menu's entries and also the values handed to onMore. openMore labels anything
// other than "report" as block, so a new word needs its own branch there.
QStringList SquareSide::moreWords() const
{
    return in_.mine ? QStringList() : QStringList{QStringLiteral("report"), QStringLiteral("block")};
}

void SquareSide::openMore()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("square-more-menu"));
    // Each opening makes a new menu, which deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& word : moreWords()) {
        QAction* a = word == QLatin1String("report") ? menu->addAction(t(QStringLiteral("square.report")))
                                                     : menu->addAction(lineIcon(QStringLiteral("block"), kSideRed),
                                                                       t(QStringLiteral("square.block")));
        a->setObjectName(QStringLiteral("square-more-") + word);
        connect(a, &QAction::triggered, this, [this, word] {
            if (in_.onMore)
                in_.onMore(word);
        });
    }
    // The closing call is connected before the opening one is made, so an opening reported to the
    // viewer gets its false when the menu hides. popup returns at once, so the menu is still open
    // when this method ends.
    if (in_.onMenu) {
        connect(menu, &QMenu::aboutToHide, this, [f = in_.onMenu] { f(false); });
        in_.onMenu(true);
    }
    menu->popup(more_->mapToGlobal(QPoint(0, more_->height())));
}

// Nothing is sent when no conversation is picked or the screen has closed meanwhile. Once sending
// has begun, closing the screen just drops the toast.
QCoro::Task<> shareStory(QWidget* context, kesh::api::Story story)
{
    QPointer<QWidget> screen(context);
    QCoro::Task<std::optional<openim::ConversationInfo>> picking =
        kesh::ui::pick::pickConversation(context, {.title = t(QStringLiteral("square.share"))});
    const std::optional<openim::ConversationInfo> picked = co_await std::move(picking);
    if (!picked || !screen)
        co_return;
    kesh::im::msg::StoryReply share;
    share.story = story.id;
    share.thumb = story.media.preview();
    share.kind = story.media.type;
    share.owner = story.owner;
    share.share = true;
    try {
        QCoro::Task<bool> sending = sendStoryShare(*picked, share);
        const bool sent = co_await std::move(sending);
        // false means that sendStoryShare found the service gone; errors thrown on the way reach
        // the catch and show their own text. A conversation without a name leaves the name in the
        // toast empty.
        if (screen)
            toast(screen, sent ? t(QStringLiteral("story.sentTo"), {{QStringLiteral("name"), picked->showName.value_or(QString())}})
                               : t(QStringLiteral("story.sendFailed")));
    } catch (...) {
        if (screen)
            toast(screen, errText(std::current_exception()));
    }
}

// Opens the sheet with the story as target; the body it hands back goes to support through the
// client that is current at that moment.
QCoro::Task<> reportStory(QWidget* context, kesh::api::Story story)
{
    QCoro::Task<> showing = kesh::ui::message::showReportSheet(
        context, QJsonObject{{QStringLiteral("type"), QStringLiteral("story")}, {QStringLiteral("targetID"), story.id}},
        [](QJsonObject body) -> QCoro::Task<void> {
            QCoro::Task<QJsonValue> sending = momentsEnv().biz().support().report(std::move(body));
            co_await std::move(sending);
        });
    co_await std::move(showing);
}

// Returns false both when the user declines and when the request fails, but a failure also shows
// its error. After success the result is true even if the screen has closed and no toast can
// appear.
QCoro::Task<bool> blockOnSquare(QWidget* context, QString userID)
{
    QPointer<QWidget> screen(context);
    QCoro::Task<bool> asking = confirm(context, t(QStringLiteral("square.blockTitle")),
                                       {.body = t(QStringLiteral("square.blockMsg")), .danger = true,
                                        .ok = t(QStringLiteral("square.block"))});
    if (!co_await std::move(asking))
        co_return false;
    try {
        QCoro::Task<QJsonValue> blocking = momentsEnv().biz().square().squareBlock(std::move(userID));
        co_await std::move(blocking);
        if (screen)
            toast(screen, t(QStringLiteral("square.blocked")));
        co_return true;
    } catch (...) {
        if (screen)
            toast(screen, errText(std::current_exception()));
        co_return false;
    }
}

} // namespace kesh::ui::square
