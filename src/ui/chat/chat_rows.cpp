/*
 * Turns timeline rows into rows ready to draw. decorate() passes over date rows, gives service
 * rows a text or a reserved height, and gives bubbles their name, avatar, failure line, highlight
 * and chips. What the page state does not hold comes from the optional callbacks in Sources.
 * Selection mode and the picked IDs are kept here, and a change to them or to the sources ends in
 * the page state's rebuild(). The object is a child of the page state and is found again through
 * that link.
 */
#include "src/ui/chat/chat_rows.h"

#include "src/i18n/i18n.h"
#include "src/im/forward/forward_names.h"
#include "src/im/live/live_tip.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/msg/message_texts.h"
#include "src/im/notes/note_messages.h"
#include "src/im/pins/pins.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/message/message_layout.h"

namespace kesh::ui::chat {

using message::MessageRow;

namespace {

// The service line of a pin tip, with the pinned message's summary when it is
// loaded (kept for later pages) or known from before.
QString pinLineText(const openim::Message& tip, const QString& pinnedID, const QList<openim::Message>& loaded,
                    const QString& me)
{
    // The search runs from the back and stops at the first match. A match that is now a revoke
    // notice is not summarised, so a summary stored earlier stays in use.
    for (qsizetype i = loaded.size() - 1; i >= 0; --i) {
        const openim::Message& m = loaded[i];
        if (m.clientMsgID.value_or(QString()) != pinnedID)
            continue;
        if (m.contentType.value_or(0) != im::msg::ContentType::revoke)
            im::pinSummaries().insert(pinnedID, im::msg::summaryOf(m, me));
        break;
    }
    // Looked up after the loop, so that a summary inserted just now is found as well.
    const auto known = im::pinSummaries().constFind(pinnedID);
    return im::pinTipText(tip, me, known == im::pinSummaries().cend() ? std::nullopt : std::optional<QString>(*known))
        .value_or(QString());
}

// The name a sender is shown by: the nickname, else the user identifier.
QString rowSenderName(const openim::Message& m)
{
    // A missing nickname and an empty one both lead to the user identifier.
    const QString nickname = m.senderNickname.value_or(QString());
    return nickname.isEmpty() ? m.sendID.value_or(QString()) : nickname;
}

} // namespace

// The state becomes the QObject parent: it deletes this object, and find() depends on that parent
// link.
ChatRows::ChatRows(ChatPageState& state) : QObject(&state), s_(state) {}

ChatRows& ChatRows::of(ChatPageState& state)
{
    if (ChatRows* found = find(state))
        return *found;
    // Nothing is leaked here, as the constructor hands the new object to the state.
    return *new ChatRows(state);
}

ChatRows* ChatRows::find(const ChatPageState& state)
{
    // Only direct children count, so a ChatRows deeper in the object tree is not taken for this
    // state's own.
    return state.findChild<ChatRows*>(QString(), Qt::FindDirectChildrenOnly);
}

void ChatRows::setSources(Sources sources)
{
    // The old connection is cut while its sender is still known. Setting the same ForwardNames
    // twice would otherwise rebuild twice for each resolved name.
    if (sources_.forwardNames)
        disconnect(sources_.forwardNames, nullptr, this, nullptr);
    sources_ = std::move(sources);
    // A confirmed (or refused) name changes the lines that claim it.
    if (sources_.forwardNames)
        connect(sources_.forwardNames, &forward::ForwardNames::resolved, this, [this] { s_.rebuild(); });
    s_.rebuild();
}

void ChatRows::setSelecting(bool on)
{
    if (selecting_ == on)
        return;
    selecting_ = on;
    // Leaving selection mode forgets the picks, so the next selection starts empty.
    if (!on)
        picked_.clear();
    s_.rebuild();
}

void ChatRows::setPicked(QSet<QString> picked)
{
    // There is no check for an equal set, so each call rebuilds. Outside selection mode the picks
    // are stored but decorate() does not show them.
    picked_ = std::move(picked);
    s_.rebuild();
}

void ChatRows::requoteRevoked(openim::Message& quoted) const
{
    const QString id = quoted.clientMsgID.value_or(QString());
    // Without an ID neither lookup below is possible, and a quote that is already a notice stays
    // as it is.
    if (id.isEmpty() || quoted.contentType.value_or(0) == im::msg::ContentType::revoke)
        return;
    // The loaded notice names who revoked it; otherwise the sender did.
    if (const int at = s_.timeline().indexOf(id);
        at >= 0 && s_.messages[at].contentType.value_or(0) == im::msg::ContentType::revoke) {
        // The loaded notice replaces the whole quoted message, and the return keeps the fallback
        // below from overwriting it.
        quoted = s_.messages[at];
        return;
    }
    if (s_.revoked.contains(id))
        quoted = s_.timeline().revokeNotice(quoted, quoted.sendID.value_or(QString()),
                                            quoted.senderNickname.value_or(QString()));
}

void ChatRows::decorate(QList<MessageRow>& rows) const
{
    const QString me = s_.myID();
    const bool group = s_.isGroup();
    // Without a width source the limit passed on to each bubble is 0.
    const int bubbleMax = sources_.windowWidth ? message::bubbleMaxFor(sources_.windowWidth()) : 0;
    QString groupName = sources_.groupName ? sources_.groupName() : QString();
    if (groupName.isEmpty())
        groupName = s_.conv().showName.value_or(QString());
    QString groupFace = sources_.groupFace ? sources_.groupFace() : QString();
    if (groupFace.isEmpty())
        groupFace = s_.conv().faceURL.value_or(QString());
    // Identifies the channel's avatar; a chat without a group ID uses the conversation's ID.
    const QString groupKey = s_.groupID().value_or(s_.cid());
    // Groups pass no peer name to the service texts, while a single chat passes one even when it
    // is empty.
    const std::optional<QString> peerName =
        group ? std::nullopt : std::optional<QString>(s_.conv().showName.value_or(QString()));

    for (MessageRow& row : rows) {
        if (row.kind == MessageRow::Kind::Date)
            continue;
        const openim::Message& m = row.message;
        const QString id = row.id();
        // Outside groups, or without the callback, the default look applies: neither post nor
        // channel.
        const RowPostLook look = group && sources_.postLook ? sources_.postLook(m) : RowPostLook{};
        message::RowDecor& d = row.decor;
        // The first matching case wins and ends the row, so the order matters: pin tip, live
        // invitation with a card, pair invitation, revoked channel post, then the plain service
        // text.
        if (row.kind == MessageRow::Kind::Service) {
            if (const auto pin = im::pinTipOf(m)) {
                row.text = pinLineText(m, pin->first, s_.messages, me);
                // While selecting, the line does not react to a tap of its own.
                d.tapLine = !selecting_;
                continue;
            }
            // An invitation for which no height is returned falls through to the cases below and
            // still gets a text.
            if (const auto live = im::liveTipOf(m); live && live->op == QLatin1String("invite") && sources_.liveCard)
                if (const auto height = sources_.liveCard(m)) {
                    d.widgetHeight = *height;
                    continue;
                }
            // In selection mode this case is skipped, so the tip becomes a plain line without room
            // for answer buttons.
            if (sources_.coupleAnswer && !selecting_)
                if (const auto height = sources_.coupleAnswer(m)) {
                    row.text = im::msg::serviceText(m, me, peerName);
                    d.widgetHeight = *height;
                    continue;
                }
            const bool revoke = m.contentType.value_or(0) == im::msg::ContentType::revoke;
            // Under the channel look the notice does not go through serviceText(). One's own
            // notice goes on to the plain text, where the edit action can be added.
            if (revoke && look.asChannel && m.sendID.value_or(QString()) != me) {
                row.text = t(QStringLiteral("channels.postRevoked"));
                continue;
            }
            row.text = im::msg::serviceText(m, me, peerName);
            // A mention in a note's comment opens the note there.
            if (m.contentType.value_or(0) == kesh::notes::kCustomContentType && kesh::notes::isNoteTip(m.toJson()))
                d.tapLine = !selecting_;
            if (revoke && sources_.reEditText && sources_.reEditText(id))
                d.action = t(QStringLiteral("chat.reEdit"));
            continue;
        }
        if (openim::Message* quoted = ChatTimeline::quotedIn(row.message))
            requoteRevoked(*quoted);
        row.selecting = selecting_;
        // Marked when this session knows an edited text for the message.
        row.edited = s_.deps().edits && s_.deps().edits->contains(id);
        // Both conditions are needed, since setPicked() accepts picks outside selection mode.
        row.selected = selecting_ && picked_.contains(id);
        d.asChannel = look.asChannel;
        // One's own post under the channel look is treated like anyone's, with an avatar and the
        // channel's name.
        const bool mineLook = row.mine && !look.asChannel;
        if (look.asChannel) {
            d.name = groupName;
            row.showName = true;
        } else if (row.showName) {
            // Without any name the line is left out rather than drawn empty.
            d.name = rowSenderName(m);
            row.showName = !d.name.isEmpty();
            row.nameColor = row.showName ? ChatTimeline::nameColor(d.name) : QColor();
        }
        // The slot reserves room on each such bubble, while the picture needs the last row or a
        // channel post. Three group rows with last false, false, true get three slots and one
        // avatar.
        d.avatarSlot = group && !mineLook;
        d.avatar = d.avatarSlot && (row.last || look.asChannel);
        if (d.avatar) {
            d.avatarID = look.asChannel ? groupKey : m.sendID.value_or(QString());
            d.avatarName = look.asChannel ? groupName : rowSenderName(m);
            d.avatarFace = look.asChannel ? groupFace : m.senderFaceUrl.value_or(QString());
        }
        if (sources_.forwardNames)
            d.forward = sources_.forwardNames->lineFor(m);
        if (m.status.value_or(0) == im::msg::MsgStatus::failed) {
            // A failed message with a recorded reason shows it; one without gets the general
            // failure text.
            const auto reason = s_.failureReasons.constFind(id);
            d.failure = reason != s_.failureReasons.cend()
                            ? t(QStringLiteral("app.chat.chatPage.sendFailedErr"), {{QStringLiteral("reason"), *reason}})
                            : t(QStringLiteral("app.chat.chatPage.sendFailedHold"));
        }
        // The matching ID alone is not enough: the highlight must also be on.
        d.highlighted = s_.highlight && s_.highlighted == id;
        d.bubbleMax = bubbleMax;
        // A post gets a tail in place of reactions, and only from seq 1 on. With a seq of 0 or
        // none it gets neither. Selecting stops new reactions but keeps the chips shown.
        if (!look.asPost) {
            if (sources_.reactions)
                row.reactions = sources_.reactions(m);
            row.canReact = !selecting_ && sources_.canReact && sources_.canReact(m);
        } else if (m.seq.value_or(0) >= 1 && sources_.postTail) {
            d.postTail = sources_.postTail(m, look);
        }
        if (sources_.burnLabel)
            row.burnLabel = sources_.burnLabel(m);
        if (sources_.translation)
            row.translation = sources_.translation(m);
    }
}

} // namespace kesh::ui::chat

#include "moc_chat_rows.cpp"
