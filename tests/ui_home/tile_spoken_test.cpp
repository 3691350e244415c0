// What screen readers hear of chat rows: the marks of the first line, read
// through the list view's accessibility interface.
#include <QAccessible>
#include <QListView>

#include "src/i18n/i18n.h"
#include "src/ui/home/chats_tab.h"
#include "tests/ui_home/home_frame_fixture.h"

using kesh::t;
using kesh::ui::home::ChatsSource;
using kesh::ui::home::ChatsTab;

namespace {

// Adds to the home frame fixture a way to read a row as assistive software does, by the accessible
// name of the list's children.
class TileSpokenTest : public kesh::test::HomeFrameTest {
protected:
    // The accessible name of the list's row for a conversation.
    static QString spokenRow(QListView* list, const QString& name)
    {
        // Asks for the interface of the list itself; its children stand for the rows.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        if (!iface)
            return {};
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* cell = iface->child(i);
            const QString text = cell ? cell->text(QAccessible::Name) : QString();
            // The name must be followed by a comma and a space, so "Ann" does not match a row that
            // starts with "Anna, ". A missing child gives an empty text and is passed over.
            if (text.startsWith(name + QStringLiteral(", ")))
                return text;
        }
        return {};
    }
};

TEST_F(TileSpokenTest, RowsSpeakTheirMarks)
{
    // The flags and the streak are what the tab is told; heard and notHeard are phrases that must
    // and must not occur in the spoken row.
    struct Case {
        const char* name;
        bool channel, couple, live;
        std::optional<QString> streak;
        QStringList heard;
        QStringList notHeard;
    };
    const QString channelText = t("conversations.channelMark");
    const QString coupleText = t("couple.heart");
    const QString liveText = t("live.sharingNow");
    // The spoken streak is a phrase built around the number, not the badge itself: "🔥5" is heard
    // as the streak text with 5, and "🔥12⏳" as the "ending" text with 12.
    const QString streak5 = t("conversations.streakMark", {{"n", "5"}});
    const QString streak12Ending = t("conversations.streakEndingMark", {{"n", "12"}});
    const Case cases[] = {
        {"all one-to-one marks", false, true, true, QStringLiteral("🔥5"), {coupleText, liveText, streak5},
         {channelText}},
        {"a streak ending soon", false, false, false, QStringLiteral("🔥12⏳"), {streak12Ending},
         {coupleText, liveText, streak5}},
        {"no marks", false, false, false, std::nullopt, {}, {coupleText, liveText, channelText}},
        {"a channel", true, false, false, std::nullopt, {channelText}, {coupleText}},
    };
    const openim::ConversationInfo one = chats.value().at(0);
    openim::ConversationInfo group;
    // There is no early exit, so the last conversation of type 3 is the one used.
    for (const auto& c : chats.value())
        if (c.conversationType.value_or(0) == 3)
            group = c;
    // The first chat is assumed to be one-to-one; this and the next check stop the test if the
    // fixture's chats change.
    ASSERT_TRUE(one.userID.has_value());
    ASSERT_TRUE(group.groupID.has_value());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ChatsSource src = frameServices().chats;
        // These callbacks ignore the id and give every chat the same answer. The group is
        // therefore also claimed to be a couple and to share its location, which is what gives the
        // group checks at the end of the loop their meaning.
        src.isChannel = [&k](const QString&) { return k.channel; };
        src.isCouple = [&k](const QString&) { return k.couple; };
        src.sharingLive = [&k](const QString&) { return k.live; };
        src.streakBadge = [&k](const QString&) { return k.streak; };
        auto* tab = new ChatsTab(src, window);
        window->show();
        auto* list = tab->findChild<QListView*>(QStringLiteral("chatList"));
        ASSERT_NE(list, nullptr);
        // The channel case looks at the group's row, the others at the one-to-one row.
        const QString row = spokenRow(list, (k.channel ? group : one).showName.value_or(QString()));
        ASSERT_FALSE(row.isEmpty());
        for (const QString& heard : k.heard)
            EXPECT_TRUE(row.contains(heard)) << row.toStdString();
        for (const QString& not_ : k.notHeard)
            EXPECT_FALSE(row.contains(not_)) << row.toStdString();
        // One-to-one marks never reach a group's row.
        const QString groupRow = spokenRow(list, group.showName.value_or(QString()));
        // Without this check an absent row would give an empty text, and the two checks below
        // would pass for nothing.
        ASSERT_FALSE(groupRow.isEmpty());
        EXPECT_FALSE(groupRow.contains(coupleText));
        EXPECT_FALSE(groupRow.contains(liveText));
        // Each case builds its own tab in the same window; deleting it here keeps the tabs of
        // earlier cases from piling up.
        delete tab;
    }
}

} // namespace
