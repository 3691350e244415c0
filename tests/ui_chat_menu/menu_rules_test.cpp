// The message menu's entry table, the delete dialog's options and the
// reaction rule, as tables of cases over plain facts.
#include <gtest/gtest.h>

#include <functional>

#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/ui/chat/chat_menu.h"
#include "src/ui/message/message_menu.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui::chat {
namespace {

// Defaults to a text with seq 7. Passing seq 0 leaves the field unset, which is how the failed
// cases are made. The text element is filled whatever the type, so for a picture only contentType
// changes.
openim::Message menuMsg(int status, qint64 type = 101, qint64 seq = 7)
{
    openim::Message m;
    m.clientMsgID = QStringLiteral("c1");
    m.sendID = QStringLiteral("me");
    m.status = status;
    m.contentType = type;
    if (seq > 0)
        m.seq = seq;
    m.textElem.emplace().content = QStringLiteral("hello there");
    return m;
}

// A sent text of mine in a one-to-one chat that may be edited and revoked.
MenuFacts mineSent()
{
    // The base that many cases start from, so a case states only what differs. copyText is a fact
    // of its own and does not follow from the message.
    MenuFacts f;
    f.message = menuMsg(2);
    f.mine = true;
    f.copyText = QStringLiteral("hello there");
    f.canEdit = true;
    f.canRevoke = true;
    return f;
}

// The same message from bob's side: the sender changes, and mine, canEdit and canRevoke go off
// together.
MenuFacts othersSent()
{
    MenuFacts f = mineSent();
    f.message.sendID = QStringLiteral("bob");
    f.mine = false;
    f.canEdit = false;
    f.canRevoke = false;
    return f;
}

// One row of the table. The name becomes part of the gtest name, so it must be unique and hold
// only letters, digits and underscores. facts is a function, so a row can adjust a base before the
// rule sees it.
struct MenuCase {
    const char* name;
    std::function<MenuFacts()> facts;
    QStringList ids;
};

// Built on the first call and then kept, because the range, the name generator and the test body
// all index into the same list.
const QList<MenuCase>& menuCases()
{
    static const QList<MenuCase> cases = {
        {"mine_sent_one_to_one", mineSent,
         {"reply", "edit", "copy", "forward", "readers", "revoke", "select", "delete"}},
        {"others_sent_one_to_one", othersSent, {"reply", "copy", "forward", "select", "delete", "report"}},
        {"failed_offers_only_resend_copy_select_delete",
         [] {
             // With status 3 and no seq, resend takes the lead, and reply, forward and readers are
             // gone although the base facts are those of a sent message.
             MenuFacts f = mineSent();
             f.message = menuMsg(3, 101, 0);
             f.canEdit = f.canRevoke = false;
             f.canMention = false;
             return f;
         },
         {"resend", "copy", "select", "delete"}},
        {"failed_even_with_seams_offers_nothing_needing_a_sent_message",
         [] {
             // A selection adds copySel, which needs only local text, and brings back none of the
             // entries that need a sent message.
             MenuFacts f = mineSent();
             f.message = menuMsg(3, 101, 0);
             f.canEdit = f.canRevoke = false;
             f.selection = QStringLiteral("hello");
             return f;
         },
         {"resend", "copySel", "copy", "select", "delete"}},
        {"burn_drops_spreading_entries_and_offers_keep",
         [] {
             // pinID is set on purpose: pin must vanish along with reply, copy and forward, while
             // keep is offered.
             MenuFacts f = othersSent();
             f.message.ex = im::exWithBurn(QString(), 30);
             f.keepID = QStringLiteral("keep");
             f.pinID = QStringLiteral("pin");
             return f;
         },
         {"keep", "select", "delete", "report"}},
        {"burn_in_group_offers_no_keep",
         [] {
             // Differs from the case above by being a group, and that alone is enough to drop keep
             // although keepID is set.
             MenuFacts f = othersSent();
             f.groupChat = true;
             f.message.ex = im::exWithBurn(QString(), 30);
             f.keepID = QStringLiteral("keep");
             return f;
         },
         {"select", "delete", "report"}},
        {"burn_already_due_offers_no_keep",
         [] {
             // keepID holds the "unkeep" form, yet once the burn is due neither form is offered.
             MenuFacts f = othersSent();
             f.message.ex = im::exWithBurn(QString(), 30);
             f.keepID = QStringLiteral("unkeep");
             f.burnDue = true;
             return f;
         },
         {"select", "delete", "report"}},
        {"view_once_drops_spreading_entries",
         [] {
             // canEdit and copyText are still set from the base, so this shows the once flag
             // overruling them; readers and revoke remain.
             MenuFacts f = mineSent();
             f.message.ex = QStringLiteral(R"({"once":true})");
             return f;
         },
         {"readers", "revoke", "select", "delete"}},
        {"channel_member_on_a_post",
         [] {
             // A member who is not an admin gets neither reply nor revoke on a post, even with
             // canRevoke on.
             MenuFacts f = othersSent();
             f.groupChat = f.channel = true;
             f.canRevoke = true; // the rule alone would allow it
             return f;
         },
         {"copy", "forward", "select", "delete", "report"}},
        {"channel_admin_edits_and_revokes_but_never_replies",
         [] {
             // Being admin brings back edit and revoke, but reply and readers stay out of a
             // channel.
             MenuFacts f = mineSent();
             f.groupChat = f.channel = true;
             f.admin = true;
             return f;
         },
         {"edit", "copy", "forward", "revoke", "select", "delete"}},
        {"selection_offers_both_copies",
         [] {
             // The selection's copy comes before the copy of the whole text.
             MenuFacts f = othersSent();
             f.selection = QStringLiteral("there");
             return f;
         },
         {"reply", "copySel", "copy", "forward", "select", "delete", "report"}},
        {"captioned_picture",
         [] {
             // copyText yields copy for the caption, and copySource yields copyMedia for the
             // picture itself, so both appear.
             MenuFacts f = mineSent();
             f.message = menuMsg(2, 102);
             f.copyText = QStringLiteral("a caption");
             f.copySource = true;
             return f;
         },
         {"reply", "edit", "copy", "copyMedia", "forward", "readers", "revoke", "select", "delete"}},
        {"uncaptioned_picture",
         [] {
             // menuMsg sets the sender to "me", so bob has to be put back after the message is
             // replaced. Clearing copyText removes copy and leaves copyMedia.
             MenuFacts f = othersSent();
             f.message = menuMsg(2, 102);
             f.message.sendID = QStringLiteral("bob");
             f.copyText.clear();
             f.copySource = true;
             return f;
         },
         {"reply", "copyMedia", "forward", "select", "delete", "report"}},
        {"disabled_composer_hides_reply_and_edit",
         [] {
             // Both entries that need the composer go, though canEdit is still true.
             MenuFacts f = mineSent();
             f.composerEnabled = false;
             return f;
         },
         {"copy", "forward", "readers", "revoke", "select", "delete"}},
        {"seams_add_their_entries_in_table_order",
         [] {
             // translateID and pinID carry the very id to show, so the "un" forms appear in the
             // places of translate and pin. clip is what brings addNote.
             MenuFacts f = othersSent();
             f.groupChat = true;
             f.canMention = true;
             f.translateID = QStringLiteral("untranslate");
             f.pinID = QStringLiteral("unpin");
             f.favorite = f.clip = f.nudge = true;
             return f;
         },
         {"reply", "mention", "copy", "untranslate", "forward", "favorite", "addNote", "unpin", "nudge", "select",
          "delete", "report"}},
    };
    return cases;
}

// The parameter is an index into menuCases, not a case itself.
class MenuTable : public ::testing::TestWithParam<int> {};

TEST_P(MenuTable, OffersExactlyTheseEntriesInOrder)
{
    const MenuCase& c = menuCases().at(GetParam());
    // Compares whole lists, so an extra entry or a changed order fails as surely as a missing one.
    EXPECT_EQ(messageMenuIds(c.facts()), c.ids) << c.name;
}

// The range's end is exclusive and taken from the list's size, so a row added to the table runs
// without any change here.
INSTANTIATE_TEST_SUITE_P(Cases, MenuTable, ::testing::Range(0, int(menuCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(menuCases().at(info.param).name);
                         });

QString labelOf(const QList<im::MenuEntry>& entries, const QString& id)
{
    for (const im::MenuEntry& e : entries)
        if (e.id == id)
            return e.label;
    return QStringLiteral("<none>");
}

TEST(MenuLabels, CopyLabelsFollowTheSelectionAndTheCaption)
{
    MenuFacts f = othersSent();
    EXPECT_EQ(labelOf(messageMenuEntries(f), QStringLiteral("copy")), t(QStringLiteral("common.copy")));
    // With copySel beside it, the plain copy is relabelled to say that it takes the whole message.
    f.selection = QStringLiteral("there");
    EXPECT_EQ(labelOf(messageMenuEntries(f), QStringLiteral("copy")), t(QStringLiteral("app.chat.chatPage.copyWhole")));

    MenuFacts pic = othersSent();
    pic.message = menuMsg(2, 102);
    pic.copySource = true;
    pic.copyText = QStringLiteral("a caption");
    // A caption has its own copy entry, so the picture's is named apart from it; without a caption
    // the common label is enough.
    EXPECT_EQ(labelOf(messageMenuEntries(pic), QStringLiteral("copyMedia")), t(QStringLiteral("chat.caption.copyImage")));
    pic.copyText.clear();
    EXPECT_EQ(labelOf(messageMenuEntries(pic), QStringLiteral("copyMedia")), t(QStringLiteral("common.copy")));
    // A captioned video copies as a plain copy.
    pic.message = menuMsg(2, 104);
    // Set again because it was cleared just above; otherwise this would test a video without a
    // caption.
    pic.copyText = QStringLiteral("a caption");
    EXPECT_EQ(labelOf(messageMenuEntries(pic), QStringLiteral("copyMedia")), t(QStringLiteral("common.copy")));
}

// Bob's message is used because its menu has both delete and report. The check runs both ways, so
// any other entry marked as dangerous fails too.
TEST(MenuLabels, DeleteAndReportAreDangerous)
{
    for (const im::MenuEntry& e : messageMenuEntries(othersSent()))
        EXPECT_EQ(e.danger, e.id == QLatin1String("delete") || e.id == QLatin1String("report")) << e.id.toStdString();
}

// Every entry the menus can offer, in either of its forms, has a drawn line icon.
TEST(MenuLabels, EveryEntryHasALineIcon)
{
    // The "un" forms are given to a menu through facts such as pinID, so they are listed by hand
    // beside the rule table's ids.
    QStringList ids{"unpin", "untranslate", "unkeep", "more"};
    for (const MenuRule& rule : messageMenuRules())
        ids << rule.id;
    // Asked with mention allowed, which gives the longer of the two person menus.
    for (const im::MenuEntry& e : personMenuEntries(true))
        ids << e.id;
    for (const QString& id : ids)
        EXPECT_TRUE(hasLineIcon(message::menuActionIcon(id))) << id.toStdString();
}

// Status 1 opens no menu while a failed message, status 3, does, since it can be resent. Types are
// cut at 1000: 999 still opens and 1000 does not.
TEST(MenuOpening, NotificationsAndSendingMessagesOpenNoMenu)
{
    EXPECT_TRUE(menuOpensFor(menuMsg(2)));
    EXPECT_TRUE(menuOpensFor(menuMsg(3)));
    EXPECT_FALSE(menuOpensFor(menuMsg(1)));
    EXPECT_FALSE(menuOpensFor(menuMsg(2, 1000)));
    EXPECT_TRUE(menuOpensFor(menuMsg(2, 999)));
}

TEST(PersonMenu, MentionOnlyWhenAllowed)
{
    QStringList ids;
    for (const im::MenuEntry& e : personMenuEntries(true))
        ids << e.id;
    EXPECT_EQ(ids, (QStringList{"profile", "message", "mention"}));
    // Two entries are left of the three above, so mention is the one dropped.
    EXPECT_EQ(personMenuEntries(false).size(), 2);
}

// ---- the reaction rule ----

struct ReactCase {
    const char* name;
    // Changes one fresh set of facts that would allow a reaction, so each refusal comes from what
    // its row changes.
    std::function<void(ReactFacts&)> change;
    bool react;
};

TEST(CanReact, Table)
{
    const QList<ReactCase> cases = {
        {"sent_with_seq", [](ReactFacts&) {}, true},
        {"sending", [](ReactFacts& f) { f.message.status = 1; }, false},
        {"failed", [](ReactFacts& f) { f.message.status = 3; }, false},
        {"no_seq", [](ReactFacts& f) { f.message.seq.reset(); }, false},
        {"notification", [](ReactFacts& f) { f.message.contentType = 1201; }, false},
        {"disabled_chat", [](ReactFacts& f) { f.disabled = true; }, false},
        {"selecting", [](ReactFacts& f) { f.selecting = true; }, false},
        {"plain_message_in_channel", [](ReactFacts& f) { f.channel = true; }, false},
        {"post_as_member",
         [](ReactFacts& f) {
             // In a channel, a message counts only as a post, and then the role decides: level 20
             // may react, level 0 in the next row may not.
             f.channel = f.asPost = true;
             f.roleLevel = 20;
         },
         true},
        {"post_not_member",
         [](ReactFacts& f) {
             f.channel = f.asPost = true;
             f.roleLevel = 0;
         },
         false},
    };
    for (const ReactCase& c : cases) {
        // Made anew in each round so that one row's change cannot leak into the next. The base is
        // a sent text with seq 7.
        ReactFacts f;
        f.message = menuMsg(2);
        c.change(f);
        EXPECT_EQ(canReactTo(f), c.react) << c.name;
    }
}

// ---- the delete dialog ----

struct DeleteCase {
    const char* name;
    // The rows fill this by position. Several neighbouring fields are flags, so reordering them in
    // DeleteFacts would still compile and quietly change what the rows mean.
    DeleteFacts facts;
    QStringList choices;
    QStringList labels;
};

// Choices and labels are pulled out separately so that a failure shows whether the offer or its
// wording changed.
QStringList choicesOf(const QList<DeleteOption>& options)
{
    QStringList out;
    for (const DeleteOption& o : options)
        out << o.choice;
    return out;
}

QStringList labelsOf(const QList<DeleteOption>& options)
{
    QStringList out;
    for (const DeleteOption& o : options)
        out << o.label;
    return out;
}

TEST(DeleteOptions, Table)
{
    const auto tr = [](const char* key) { return t(QString::fromLatin1(key)); };
    const QString both = t(QStringLiteral("chat.deleteForBoth"), {{QStringLiteral("name"), QStringLiteral("Bob")}});
    // A lone option is labelled with the plain delete, while "me" gets its own label once a second
    // option stands beside it. The exception is a group whose messages may not all be revoked: its
    // single option says that the others keep theirs.
    const QList<DeleteCase> cases = {
        {"one_to_one_sent_for_both_on", {1, true, false, true, false, QStringLiteral("Bob")}, {"me", "both"},
         {tr("chat.deleteForMe"), both}},
        {"one_to_one_sent_for_both_off", {1, true, false, false, false, QStringLiteral("Bob")}, {"me"},
         {tr("common.delete")}},
        {"one_to_one_failed_only", {2, false, false, true, false, QStringLiteral("Bob")}, {"me"},
         {tr("common.delete")}},
        {"group_may_revoke_all", {3, true, true, true, true, QString()}, {"me", "all"},
         {tr("chat.deleteForMe"), tr("chat.deleteForAll")}},
        {"group_may_not_revoke_all", {3, true, true, true, false, QString()}, {"me"},
         {tr("app.chat.chatPage.deleteKeepOthersN")}},
        {"group_failed_only", {1, false, true, true, false, QString()}, {"me"}, {tr("common.delete")}},
    };
    for (const DeleteCase& c : cases) {
        const QList<DeleteOption> options = deleteOptions(c.facts);
        EXPECT_EQ(choicesOf(options), c.choices) << c.name;
        EXPECT_EQ(labelsOf(options), c.labels) << c.name;
    }
}

TEST(DeleteOptions, HintsAndDangerColours)
{
    const QList<DeleteOption> all = deleteOptions({2, true, true, true, true, QString()});
    // Stops the test before the indexing below if an option is missing.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].hint, t(QStringLiteral("chat.deleteOnlyMine")));
    // Deleting just my copy is not marked as dangerous; deleting for all is.
    EXPECT_FALSE(all[0].danger);
    EXPECT_EQ(all[1].hint, t(QStringLiteral("chat.deleteForAllHint")));
    EXPECT_TRUE(all[1].danger);
    // An unnamed peer is "the other side".
    const QList<DeleteOption> unnamed = deleteOptions({1, true, false, true, false, QString()});
    EXPECT_EQ(unnamed[1].label,
              t(QStringLiteral("chat.deleteForBoth"), {{QStringLiteral("name"), t(QStringLiteral("im.serviceText.other"))}}));
    // One message has a title of its own; for more, the number is put into the text, here "4".
    EXPECT_EQ(deleteTitle(1), t(QStringLiteral("app.chat.chatPage.deleteOne")));
    EXPECT_EQ(deleteTitle(4), t(QStringLiteral("app.chat.chatPage.deleteN"), {{QStringLiteral("n"), QStringLiteral("4")}}));
}

} // namespace
} // namespace kesh::ui::chat
