/*
 * Fills a small column with one card for each public pair of a user. The constructor hides the
 * widget and starts fetch(), which asks for the pairs, then for the peers' user records, and ends
 * in build(). The cards are made in one go after both answers, so names and avatars do not change
 * afterwards. A failure on the way still leads to build(), with whatever had arrived by then.
 */
#include "src/ui/contacts/public_pairs_line.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include "src/i18n/i18n.h"
#include "src/im/pairs/couple_days.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/theme/tg.h"
#include "src/ui/contacts/profile_rows.h"
#include "src/ui/widgets/avatar.h"

namespace kesh::ui::contacts {

PublicPairsLine::PublicPairsLine(QString userID, ProfileSource source, std::function<void(const QString&)> onTap,
                                 QWidget* parent)
    : QWidget(parent), userID_(std::move(userID)), s_(std::move(source)), onTap_(std::move(onTap))
{
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(20, 0, 20, 12);
    col_->setSpacing(8);
    hide();
    auto fetching = fetch();
    // The task is dropped on purpose: the coroutine runs on by itself and checks after each wait
    // that the widget still exists.
    Q_UNUSED(fetching);
}

QCoro::Task<> PublicPairsLine::fetch()
{
    QPointer<PublicPairsLine> self(this);
    QHash<QString, openim::UserInfo> people;
    try {
        auto asking = s_.publicPairs(userID_);
        QList<api::PublicPair> pairs = co_await std::move(asking);
        if (!self)
            co_return;
        // Stored before the names are asked for, so a failed name lookup still leaves cards to
        // draw.
        pairs_ = std::move(pairs);
        QStringList peers;
        for (const api::PublicPair& p : pairs_)
            peers << p.peer;
        if (!peers.isEmpty()) {
            auto naming = s_.usersInfo(peers);
            const QList<openim::UserInfo> users = co_await std::move(naming);
            if (!self)
                co_return;
            for (const openim::UserInfo& u : users)
                people.insert(u.userID.value_or(QString()), u);
        }
    } catch (...) {
        // Without an answer the line stays empty; without names it shows ids.
        if (!self)
            co_return;
    }
    build(people);
}

// Appends without clearing the column, which relies on fetch() running once for each widget.
void PublicPairsLine::build(const QHash<QString, openim::UserInfo>& people)
{
    const Tg& pal = tg(this);
    const QDateTime now = QDateTime::currentDateTime();
    for (const api::PublicPair& pair : pairs_) {
        const openim::UserInfo who = people.value(pair.peer);
        // A peer with no record, or with a missing or empty nickname, goes by its id.
        const QString peerName = who.nickname.value_or(QString()).isEmpty() ? pair.peer : *who.nickname;
        auto* card = new TapArea(this);
        card->setObjectName(QStringLiteral("public-pair-") + pair.peer);
        card->setAttribute(Qt::WA_StyledBackground);
        // The selector names this card, so the labels inside it do not pick up the background.
        card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
                                .arg(card->objectName(), pal.fillRaised.name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 8, 12, 8);
        row->addWidget(new Avatar(pair.peer, peerName, who.faceURL.value_or(QString()), 36, card));
        auto* text = new QLabel(im::pairEmoji(pair.kind) + QLatin1Char(' ') +
                                    t(QStringLiteral("pairs.profileLine"),
                                      {{QStringLiteral("name"), peerName},
                                       {QStringLiteral("kind"), im::pairKindName(pair.kind)},
                                       {QStringLiteral("n"), QString::number(im::daysTogether(pair.since, now))}}),
                                card);
        text->setObjectName(QStringLiteral("publicPairText"));
        text->setWordWrap(true);
        // Leaves room for two lines: with a line spacing of 17 the limit is 17 * 2 + 2 = 36
        // pixels.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
        row->addWidget(text, 1);
        // The tap handler outlives the loop, so it holds its own copy of the id.
        const QString peer = pair.peer;
        card->onTap = [this, peer] {
            if (onTap_)
                onTap_(peer);
        };
        col_->addWidget(card);
    }
    setVisible(!pairs_.isEmpty());
}

} // namespace kesh::ui::contacts
