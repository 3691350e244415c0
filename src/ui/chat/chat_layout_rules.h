#pragma once

#include <QString>

#include <optional>

namespace kesh::ui::chat {

// The service account and the notice account: no stranger, burn, live, call
// or last-seen features; the notice account cannot be answered.
inline const QString kServiceAccount = QStringLiteral("vorozivuruz");
inline const QString kNoticeAccount = QStringLiteral("zirezuzavu");
bool isSystemAccount(const QString& userID);

// What the layout needs to know of the chat to place its bars.
struct LayoutFacts {
    bool group = false;
    bool channel = false;
    bool searchOpen = false;
    bool picking = false;
    bool botProfile = false;     // a bot profile is held for the peer
    bool managerBot = false;     // that bot is the bot manager
    QString peer;                // one-to-one: the peer's id
    std::optional<qint64> memberCount; // set once the group's information has loaded
    int roleLevel = 0;           // 0 until the own member record is loaded
    bool member = true;          // a member of a group that still exists
    bool messagesEmpty = true;
    bool firstLoad = true;
    bool disabled = false;       // the composer has a disabled reason
};

// The stranger banner: a one-to-one chat with a person, outside search.
bool strangerBannerOffered(const LayoutFacts& facts);

// The title bar's subtitle: the subscribers of a channel or the members of a
// group once its information has loaded; empty otherwise.
QString chatSubtitle(const LayoutFacts& facts);

enum class BottomBar { searchNavigation, pickBar, channelMuteBar, botStartBar, composer };
// The first bottom bar that applies.
BottomBar bottomBarFor(const LayoutFacts& facts);

} // namespace kesh::ui::chat
