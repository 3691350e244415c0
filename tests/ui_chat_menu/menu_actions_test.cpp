// The message actions on a chat page's state: the edit and revoke windows on
// an injected clock, edit mode setting the composer aside, deleting with its
// dialog, revoking and selection.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QLabel>
#include <QSignalSpy>

#include "src/i18n/i18n.h"
#include "src/im/channels/forward_origin.h"
#include "src/theme/tg.h"
#include "src/ui/chat/chat_selection_bar.h"
#include "tests/ui_chat_menu/menu_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

// Milliseconds, the unit in which msg() takes a message's age.
constexpr qint64 kMinute = 60000;
constexpr qint64 kHour = 3600000;

// The page's clock stands still, so the ages are exact: 300000 ms is still inside the window and
// 300001 ms is outside. No window is set at first, which means the test also relies on the default
// in PublicConfig.
TEST(MenuWindows, EditOfferedAtExactlyFiveMinutesNotOneMillisecondLater)
{
    MenuPage p;
    p.add(p.msg("exact", true, 5 * kMinute, 2, 11));
    p.add(p.msg("late", true, 5 * kMinute + 1, 2, 12));
    EXPECT_TRUE(p.menuIDs("exact").contains("edit"));
    EXPECT_FALSE(p.menuIDs("late").contains("edit"));
    // The server's window and switch rule.
    p.config.editMinutes = 10;
    // The config is read again for each menu, so the change works on the same page: 300001 ms now
    // lies within 600000 ms.
    EXPECT_TRUE(p.menuIDs("late").contains("edit"));
    // "exact" fits the window of ten minutes as well, so its entry can vanish through the switch
    // alone.
    p.config.editEnabled = false;
    EXPECT_FALSE(p.menuIDs("exact").contains("edit"));
}

// The limit is inclusive here too: 86400000 ms passes and 86400001 ms does not, until 48 hours are
// allowed. Bob's message is one minute old, so it is refused for its sender and not for its age.
TEST(MenuWindows, OwnMessagesRevokeWithinTheHoursOfTheServer)
{
    MenuPage p;
    p.add(p.msg("exact", true, 24 * kHour, 2, 11));
    p.add(p.msg("late", true, 24 * kHour + 1, 2, 12));
    p.add(p.msg("bobs", false, kMinute, 2, 13));
    EXPECT_TRUE(p.menuIDs("exact").contains("revoke"));
    EXPECT_FALSE(p.menuIDs("late").contains("revoke"));
    EXPECT_FALSE(p.menuIDs("bobs").contains("revoke"));
    p.config.revokeHours = 48;
    EXPECT_TRUE(p.menuIDs("late").contains("revoke"));
}

TEST(MenuWindows, OthersMessagesInAGroupFollowTheRoleAndTheAdministratorRights)
{
    // One row of the table: role and adminDeletes go in, and revoke is the answer expected from
    // both the menu and canRevokeAll().
    struct Case {
        const char* name;
        qint64 role;
        bool adminDeletes;
        bool revoke;
    };
    const QList<Case> cases = {
        {"owner_any_age", 100, false, true},
        {"admin_with_delete_right", 60, true, true},
        {"admin_without_delete_right", 60, false, false},
        {"member", 20, true, false},
        {"no_member_record", 0, true, false},
    };
    // Each row gets a fresh page with a message of Bob's that is 100 hours old, far past the 24
    // hours tried above, so a yes must come from the role. The fake grants the delete right to
    // whoever asks, which is why the rows for 20 and 0 set it to true: the right without the role
    // must not be enough.
    for (const Case& c : cases) {
        MenuPage p(true);
        p.role = c.role;
        p.adminDeletes = c.adminDeletes;
        p.add(p.msg("old", false, 100 * kHour, 2, 5));
        EXPECT_EQ(p.menuIDs("old").contains("revoke"), c.revoke) << c.name;
        EXPECT_EQ(p.actions->canRevokeAll(p.state->messages), c.revoke) << c.name;
    }
    // The owner's own messages keep the window.
    MenuPage owner(true);
    owner.role = 100;
    owner.add(owner.msg("mine", true, 24 * kHour + 1, 2, 6));
    EXPECT_FALSE(owner.menuIDs("mine").contains("revoke"));
}

// ---- edit mode ----

TEST(EditMode, SetsTheUnsentTextAndReplyAsideAndGivesThemBack)
{
    MenuPage p;
    p.add(p.msg("quoted", false, kMinute, 2, 10));
    p.add(p.msg("mine", true, kMinute, 2, 11));
    p.composer = QStringLiteral("half a thought");
    // Set directly, as if the user had quoted Bob's message before choosing to edit.
    p.reply = p.state->messages.at(0);

    p.run("mine", "edit");
    ASSERT_TRUE(p.state->editing.has_value());
    // The fixture's texts read "text " plus the id, so the composer now holds the message being
    // edited and no longer the draft.
    EXPECT_EQ(p.composer, QStringLiteral("text mine"));
    EXPECT_FALSE(p.reply.has_value());

    // The cancel key ends edit mode: what was typed and quoted comes back.
    p.edit->stop();
    EXPECT_FALSE(p.state->editing.has_value());
    EXPECT_EQ(p.composer, QStringLiteral("half a thought"));
    ASSERT_TRUE(p.reply.has_value());
    EXPECT_EQ(p.reply->clientMsgID, QStringLiteral("quoted"));
}

TEST(EditMode, ASavedEditGivesBackTheTextAndAnUnchangedOneSendsNothing)
{
    MenuPage p;
    p.add(p.msg("mine", true, kMinute, 2, 11));
    p.composer = QStringLiteral("draft");
    p.run("mine", "edit");
    // Saving the text the message already has must still leave edit mode and restore the draft,
    // though no request goes out.
    test::await(p.edit->save(*p.state->editing, QStringLiteral("text mine")));
    EXPECT_TRUE(p.serverEdits.isEmpty());
    EXPECT_EQ(p.composer, QStringLiteral("draft"));

    // After the first run the composer holds "text mine". If the second run set that aside in
    // turn, "draft" would be lost and the last check would find the wrong text.
    p.run("mine", "edit");
    // Editing twice keeps the first text set aside.
    p.run("mine", "edit");
    test::await(p.edit->save(*p.state->editing, QStringLiteral("better")));
    ASSERT_EQ(p.serverEdits.size(), 1);
    // The message carries its own sequence, 11, so no lookup is needed to address the edit.
    EXPECT_EQ(p.serverEdits[0], std::make_pair(qint64(11), QStringLiteral("better")));
    // The new text is also recorded locally under the message's id, through the setEdit port.
    EXPECT_EQ(p.chat.edits.value("mine"), QStringLiteral("better"));
    EXPECT_FALSE(p.state->editing.has_value());
    EXPECT_EQ(p.composer, QStringLiteral("draft"));
}

// With sequence 0 and nothing in seqs, the lookup yields 0, so the server has no message to edit.
// Staying in edit mode keeps the user's changed text from being thrown away.
TEST(EditMode, AnUndeliveredMessageStaysInEditMode)
{
    MenuPage p;
    p.add(p.msg("mine", true, kMinute, 2, 0));
    p.run("mine", "edit");
    test::await(p.edit->save(*p.state->editing, QStringLiteral("changed")));
    EXPECT_TRUE(p.serverEdits.isEmpty());
    EXPECT_TRUE(p.state->editing.has_value());
    EXPECT_EQ(p.chat.toasts, QStringList{t(QStringLiteral("chat.editNotDelivered"))});
}

// Leaving edit mode restores what was set aside, and here that includes no reply. The new quote
// has to be set after that step, or the restoring would wipe it.
TEST(EditMode, AReplyEndsEditModeWithTheTypedTextBack)
{
    MenuPage p;
    p.add(p.msg("bobs", false, kMinute, 2, 10));
    p.add(p.msg("mine", true, kMinute, 2, 11));
    p.composer = QStringLiteral("typed");
    p.run("mine", "edit");
    p.run("bobs", "reply");
    EXPECT_FALSE(p.state->editing.has_value());
    EXPECT_EQ(p.composer, QStringLiteral("typed"));
    ASSERT_TRUE(p.reply.has_value());
    EXPECT_EQ(p.reply->clientMsgID, QStringLiteral("bobs"));
}

// Re-editing fills the composer with the text of a message that is gone, so the draft has to wait
// until the send rather than until a save. The return value tells the send path whether anything
// was put back: true the first time, false once the stored draft is used up.
TEST(EditMode, ReEditingARevokedTextGivesTheDraftBackAfterTheSend)
{
    MenuPage p;
    p.add(p.msg("bobs", false, kMinute, 2, 10));
    p.composer = QStringLiteral("unsent");
    p.reply = p.state->messages.at(0);
    p.edit->reEdit(QStringLiteral("what I took back"));
    EXPECT_EQ(p.composer, QStringLiteral("what I took back"));
    EXPECT_FALSE(p.reply.has_value());
    // The send path clears the composer: the draft and its reply come back.
    EXPECT_TRUE(p.edit->giveBackAfterSend());
    EXPECT_EQ(p.composer, QStringLiteral("unsent"));
    ASSERT_TRUE(p.reply.has_value());
    // Only once.
    EXPECT_FALSE(p.edit->giveBackAfterSend());
}

// The list is deliberately out of time order. Taking the last row would hit "stale", at ten
// minutes, and taking the latest message would hit Bob's; of the two that remain, the one sent a
// minute ago wins over the one sent two minutes ago.
TEST(EditMode, EditLastTakesTheNewestEditableMessage)
{
    MenuPage p;
    p.add(p.msg("older", true, 2 * kMinute, 2, 10));
    p.add(p.msg("newer", true, 1 * kMinute, 2, 11));
    p.add(p.msg("bobs", false, 0, 2, 12));
    p.add(p.msg("stale", true, 10 * kMinute, 2, 9)); // past the window, last in the list
    p.edit->editLast();
    ASSERT_TRUE(p.state->editing.has_value());
    EXPECT_EQ(p.state->editing->clientMsgID, QStringLiteral("newer"));
}

// ---- deleting and revoking ----

TEST(Deleting, FailedOnlyOffersOneOptionAndNeverCallsTheServer)
{
    MenuPage p;
    p.add(p.msg("failed", true, kMinute, 3));
    p.add(p.msg("kept", false, kMinute, 2, 4));
    // The answer must be in place before run(), because the fake dialog replies with it during the
    // same call.
    p.deleteChoice = QStringLiteral("me");
    p.run("failed", "delete");
    ASSERT_EQ(p.dialogs.size(), 1);
    ASSERT_EQ(p.dialogs[0].size(), 1);
    // A message that failed to send exists on this device alone, so there is no choice between
    // sides to offer and the label is the plain one.
    EXPECT_EQ(p.dialogs[0][0].label, t(QStringLiteral("common.delete")));
    EXPECT_TRUE(p.serverDeletes.isEmpty());
    EXPECT_EQ(p.localDeletes, QStringList{"failed"});
    EXPECT_EQ(p.ids(), QStringList{"kept"});
}

TEST(Deleting, ForBothSendsTheSequencesFoundAndRemovesTheRows)
{
    MenuPage p;
    p.add(p.msg("a", true, kMinute, 2, 0)); // seq learnt by a reload
    p.add(p.msg("b", false, kMinute, 2, 8));
    // "a" has no sequence of its own. The faked reload finds 7 for it, while "b" already carries
    // 8, which gives the list {7, 8} below.
    p.seqs.insert("a", 7);
    p.actions->select("a");
    p.actions->togglePick("b");
    p.deleteChoice = QStringLiteral("both");
    test::await(p.actions->askDelete(p.actions->pickedMessages()));
    ASSERT_EQ(p.serverDeletes.size(), 1);
    EXPECT_EQ(p.serverDeletes[0].first, (QList<qint64>{7, 8}));
    // The flag that asks the server to delete for both sides, set by the choice "both".
    EXPECT_TRUE(p.serverDeletes[0].second);
    EXPECT_EQ(p.localDeletes, (QStringList{"a", "b"}));
    EXPECT_TRUE(p.ids().isEmpty());
    // A finished deletion also ends the selection it started from.
    EXPECT_FALSE(p.state->selecting);
}

// The deletion is all or nothing. Sequence 8 of "b" is known, but "a" has none and the reload
// finds none, so no request goes out, no row is removed and the picks stay for another try.
TEST(Deleting, AnUndeliveredMessageFailsTheWholeDeletion)
{
    MenuPage p;
    p.add(p.msg("a", true, kMinute, 2, 0)); // no seq, none found
    p.add(p.msg("b", true, kMinute, 2, 8));
    p.actions->select("a");
    p.actions->togglePick("b");
    p.deleteChoice = QStringLiteral("me");
    test::await(p.actions->askDelete(p.actions->pickedMessages()));
    EXPECT_TRUE(p.serverDeletes.isEmpty());
    EXPECT_TRUE(p.localDeletes.isEmpty());
    EXPECT_EQ(p.ids(), (QStringList{"a", "b"}));
    EXPECT_TRUE(p.state->selecting);
    EXPECT_EQ(p.chat.toasts, QStringList{t(QStringLiteral("chat.deleteFailed"),
                                            {{QStringLiteral("err"), t(QStringLiteral("chat.notDeliveredYet"))}})});
}

// One choice takes two routes. The message with status 2 is on the server and is revoked, while
// the one with status 3 is deleted locally, as there is nothing to take back.
TEST(Deleting, ForAllRevokesSentAndRemovesFailedInOrder)
{
    MenuPage p(true);
    p.role = 100;
    p.add(p.msg("sent", false, kHour, 2, 3));
    p.add(p.msg("failed", true, kMinute, 3));
    p.deleteChoice = QStringLiteral("all");
    test::await(p.actions->askDelete(p.state->messages));
    ASSERT_EQ(p.dialogs.size(), 1);
    EXPECT_EQ(p.dialogs[0].size(), 2);
    EXPECT_EQ(p.revokes, QStringList{"sent"});
    EXPECT_EQ(p.localDeletes, QStringList{"failed"});
    // The revoked message stays as its notice.
    ASSERT_EQ(p.ids(), QStringList{"sent"});
    // Revoking swaps the row's content type to 2101 in place, so the id stays in the list while
    // the deleted row leaves it.
    EXPECT_EQ(p.state->messages[0].contentType.value_or(0), 2101);
    EXPECT_TRUE(p.state->revoked.contains("sent"));
}

TEST(Deleting, GroupMemberWithOthersMessagesOnlyKeepsOthers)
{
    MenuPage p(true);
    p.role = 20;
    p.add(p.msg("mine", true, kMinute, 2, 3));
    p.add(p.msg("theirs", false, kMinute, 2, 4));
    // An empty choice stands for a closed dialog.
    p.deleteChoice.reset();
    test::await(p.actions->askDelete(p.state->messages));
    ASSERT_EQ(p.dialogs.size(), 1);
    ASSERT_EQ(p.dialogs[0].size(), 1);
    EXPECT_EQ(p.dialogs[0][0].label, t(QStringLiteral("app.chat.chatPage.deleteKeepOthersN")));
    // Cancelled: nothing happens.
    EXPECT_TRUE(p.localDeletes.isEmpty());
    EXPECT_EQ(p.ids().size(), 2);
}

// Revoking has to leave edit mode first or last, but either way the composer must end up with the
// draft and not with the text of the message taken back.
TEST(Revoking, TheEditedMessageEndsEditModeAndItsTextIsKeptForReEditing)
{
    MenuPage p;
    p.add(p.msg("mine", true, kMinute, 2, 11));
    p.composer = QStringLiteral("draft");
    p.run("mine", "edit");
    p.run("mine", "revoke");
    EXPECT_EQ(p.revokes, QStringList{"mine"});
    EXPECT_FALSE(p.state->editing.has_value());
    EXPECT_EQ(p.composer, QStringLiteral("draft"));
    EXPECT_EQ(p.state->messages[0].contentType.value_or(0), 2101);
}

// The fake throws before it records or changes anything, so the row must keep content type 101.
TEST(Revoking, AFailureShowsTheRevokeToastAndChangesNothing)
{
    MenuPage p;
    p.add(p.msg("mine", true, kMinute, 2, 11));
    p.revokeFails = QStringLiteral("refused");
    p.run("mine", "revoke");
    EXPECT_EQ(p.state->messages[0].contentType.value_or(0), 101);
    ASSERT_EQ(p.chat.toasts.size(), 1);
    // The expected toast is built with an empty reason and compared as a prefix, which leaves the
    // wording of the reason open.
    EXPECT_TRUE(p.chat.toasts[0].startsWith(t(QStringLiteral("chat.revokeFailed"), {{QStringLiteral("err"), QString()}})))
        << p.chat.toasts[0].toStdString();
}

// ---- reply and selection ----

TEST(Replying, QuotesTheSelectedExcerptOnlyWhenTheTextHoldsIt)
{
    MenuPage p;
    p.add(p.msg("bobs", false, kMinute, 2, 10)); // "text bobs"
    QString selected = QStringLiteral(" bobs ");
    // Captured by reference, so assigning to selected below changes what the next reply sees.
    p.actions->seams().selectedText = [&selected] { return selected; };
    p.run("bobs", "reply");
    ASSERT_TRUE(p.reply.has_value());
    ASSERT_TRUE(p.reply->textElem.has_value());
    // The spaces around the excerpt are trimmed before the search: " bobs " becomes "bobs", which
    // "text bobs" contains.
    EXPECT_EQ(p.reply->textElem->content, QStringLiteral("bobs"));
    selected = QStringLiteral("elsewhere");
    p.run("bobs", "reply");
    // "elsewhere" does not occur in the message, so the quote falls back to the whole text.
    EXPECT_EQ(p.reply->textElem->content, QStringLiteral("text bobs"));
}

TEST(Selecting, PicksToggleAndTheBarFollowsTheCount)
{
    MenuPage p;
    p.add(p.msg("a", true, kMinute, 2, 1));
    p.add(p.msg("b", false, kMinute, 2, 2));
    p.add(p.msg("c", false, kMinute, 2, 3));
    ChatSelectionBar bar;
    // The bar is the context object of the connection and is declared after the page, so it is
    // destroyed first and the connection ends with it.
    QObject::connect(p.actions, &ChatActions::selectionChanged, &bar,
                     [&] { bar.setCount(int(p.state->picked.size())); });
    // Starting a selection from the menu also picks the message it was opened on, so "c" is in
    // before "a" is added.
    p.run("c", "select");
    p.actions->togglePick("a");
    EXPECT_TRUE(p.state->selecting);
    // Timeline order, not the order of picking.
    EXPECT_EQ(idsOf(p.actions->pickedMessages()), (QStringList{"a", "c"}));
    EXPECT_TRUE(bar.deleteButton()->isEnabled());
    // No menu opens while selecting.
    p.actions->togglePick("a");
    p.actions->togglePick("c");
    // Unpicking the last message does not leave selection mode; the bar stays with a count of zero
    // and its actions disabled until stopSelect().
    EXPECT_EQ(bar.countLabel()->text(), t(QStringLiteral("chat.picked"), {{QStringLiteral("n"), QStringLiteral("0")}}));
    EXPECT_FALSE(bar.deleteButton()->isEnabled());
    EXPECT_FALSE(bar.forwardButton()->isEnabled());
    QSignalSpy cancelled(&bar, &ChatSelectionBar::cancelled);
    bar.cancelButton()->click();
    // The button merely signals. Nothing links cancelled to the page in this test, which is why
    // stopSelect() is called by hand.
    EXPECT_EQ(cancelled.size(), 1);
    p.actions->stopSelect();
    EXPECT_FALSE(p.state->selecting);
    EXPECT_TRUE(p.state->picked.isEmpty());
}

TEST(Forwarding, TheAuthorIsKeptOrHiddenByTheNameCheckAndTheToastNamesTheChat)
{
    MenuPage p;
    p.add(p.msg("bobs", false, kMinute, 2, 10));
    p.add(p.msg("mine", true, kMinute, 2, 11));
    // The forwarded author's name is checked against this nickname further down.
    p.state->messages[0].senderNickname = QStringLiteral("Bob");
    openim::ConversationInfo carol;
    carol.conversationID = QStringLiteral("si_carol_me");
    carol.showName = QStringLiteral("Carol");
    p.pickedChat = carol;

    p.run("bobs", "forward");
    // The picker was handed a place for the switch's value, which the fake records as the switch
    // being offered.
    EXPECT_TRUE(p.authorSwitch);
    ASSERT_EQ(p.sentTo.size(), 1);
    EXPECT_EQ(p.sentTo[0].first, QStringLiteral("si_carol_me"));
    std::optional<channels::ForwardUser> author = channels::forwardedUser(p.sentTo[0].second);
    ASSERT_TRUE(author.has_value());
    EXPECT_EQ(author->id, kBob);
    EXPECT_EQ(author->name, QStringLiteral("Bob"));
    EXPECT_EQ(p.chat.toasts.value(0),
              t(QStringLiteral("chat.forwardedTo"), {{QStringLiteral("name"), QStringLiteral("Carol")}}));

    // A sender who hides the name is forwarded anonymously.
    p.nameShown = false;
    p.run("bobs", "forward");
    ASSERT_EQ(p.sentTo.size(), 2);
    author = channels::forwardedUser(p.sentTo[1].second);
    ASSERT_TRUE(author.has_value());
    // The origin is still present but marked as hidden, which differs from a forward that names no
    // one.
    EXPECT_TRUE(author->hidden());

    // My own message names nobody and offers no switch; into this chat it
    // goes through the page's send with no toast.
    p.pickedChat = FakeChat::conversation();
    p.chat.toasts.clear();
    p.run("mine", "forward");
    EXPECT_FALSE(p.authorSwitch);
    // Picking the page's own conversation goes through sendHere, so sentTo keeps its two earlier
    // entries.
    ASSERT_EQ(p.sentHere.size(), 1);
    EXPECT_FALSE(channels::forwardedUser(p.sentHere[0]).has_value());
    EXPECT_EQ(p.sentTo.size(), 2);
    EXPECT_TRUE(p.chat.toasts.isEmpty());

    // Nothing picked: nothing sent.
    p.pickedChat.reset();
    p.run("bobs", "forward");
    EXPECT_EQ(p.sentTo.size(), 2);
}

// A favourite keeps the whole message inside its payload, next to the sender's name and the id it
// came from. Status 1 is a message still on its way, so it gets no entry.
TEST(Favouriting, ASentMessageIsSavedWithItsKindAndSource)
{
    MenuPage p;
    p.add(p.msg("bobs", false, kMinute, 2, 10));
    p.add(p.msg("sending", true, kMinute, 1));
    p.state->messages[0].senderNickname = QStringLiteral("Bob");
    EXPECT_TRUE(p.menuIDs("bobs").contains("favorite"));
    EXPECT_FALSE(p.menuIDs("sending").contains("favorite")) << "only what the server holds";

    p.run("bobs", "favorite");
    ASSERT_EQ(p.favorites.size(), 1);
    const QJsonObject saved = p.favorites[0];
    EXPECT_EQ(saved.value("kind").toString(), QStringLiteral("text"));
    EXPECT_EQ(saved.value("sourceID").toString(), QStringLiteral("bobs"));
    EXPECT_EQ(saved.value("payload").toObject().value("from").toString(), QStringLiteral("Bob"));
    EXPECT_EQ(saved.value("payload").toObject().value("message").toObject().value("clientMsgID").toString(),
              QStringLiteral("bobs"));
    EXPECT_FALSE(saved.value("summary").toString().isEmpty());
    EXPECT_EQ(p.chat.toasts.value(0), t(QStringLiteral("chat.favorited")));

    // A refusal is said with its reason.
    p.chat.toasts.clear();
    p.favoriteRefused = true;
    p.run("bobs", "favorite");
    // The fake throws before it stores the body, so the count stays at the one saved earlier.
    EXPECT_EQ(p.favorites.size(), 1);
    EXPECT_TRUE(p.chat.toasts.value(0).startsWith(t(QStringLiteral("chat.favoriteFailed"), {{QStringLiteral("err"), QString()}})))
        << p.chat.toasts.value(0).toStdString();
}

// The buttons stand in the order of the options, so index 1 is the same choice in both lists, and
// clicking it both accepts the dialog and sets its choice.
TEST(DeleteDialogWidget, ButtonsGiveTheirChoiceAndCancelGivesNone)
{
    QWidget host;
    const QList<DeleteOption> options = deleteOptions({1, true, false, true, false, QStringLiteral("Bob")});
    DeleteDialog dialog(deleteTitle(1), options, &host);
    ASSERT_EQ(dialog.optionButtons().size(), 2);
    EXPECT_EQ(dialog.optionButtons()[1]->text(), options[1].label);
    // The destructive option is filled in the error colour; the other is not.
    ASSERT_TRUE(options[1].danger && !options[0].danger);
    const QImage mine = dialog.optionButtons()[0]->grab().toImage();
    const QImage both = dialog.optionButtons()[1]->grab().toImage();
    // Sampled six pixels from the left edge at half height, to meet the button's fill rather than
    // its label. The comparison expects the light theme to be in use.
    EXPECT_EQ(both.pixelColor(6, both.height() / 2).rgb(), Tg::light().negative.rgb());
    EXPECT_NE(mine.pixelColor(6, mine.height() / 2).rgb(), Tg::light().negative.rgb());
    dialog.optionButtons()[1]->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.choice(), QStringLiteral("both"));
}

TEST(AddingToNotes, OnlyWhatANoteCanHoldIsOfferedAndGoesInTimeOrder)
{
    MenuPage p;
    p.add(p.msg("old", false, 3 * kMinute));
    p.add(p.msg("new", true, kMinute));
    p.add(p.msg("failed", true, 2 * kMinute, 3));
    // Without the notes library there is no entry.
    EXPECT_FALSE(p.menuIDs("old").contains("addNote"));

    // Each call to the faked notes library adds one list of ids, so the size of kept counts the
    // calls.
    QList<QStringList> kept;
    bool stored = true;
    p.actions->seams().canClip = [](const openim::Message& m) { return m.status.value_or(0) == 2; };
    // The closure stays in the seam, so its captures outlive the coroutine, and the messages come
    // by value so that the coroutine has its own copy.
    p.actions->seams().addToNote = [&](QList<openim::Message> messages) -> QCoro::Task<bool> {
        kept << idsOf(messages);
        co_return stored;
    };
    EXPECT_TRUE(p.menuIDs("old").contains("addNote"));
    EXPECT_FALSE(p.menuIDs("failed").contains("addNote"));
    p.run("old", "addNote");
    EXPECT_EQ(kept, QList<QStringList>{{"old"}});

    // Picked in any order: the ones a note can hold, oldest first; stored ends the selection.
    p.actions->select("new");
    p.actions->togglePick("failed");
    p.actions->togglePick("old");
    stored = false;
    test::await(p.actions->addPickedToNote());
    // Picked as "new", "failed", "old": the failed one is filtered out and the rest are put oldest
    // first.
    EXPECT_EQ(kept.last(), (QStringList{"old", "new"}));
    EXPECT_TRUE(p.state->selecting) << "nothing stored: the picks stay";
    stored = true;
    test::await(p.actions->addPickedToNote());
    EXPECT_FALSE(p.state->selecting);

    // Only messages a note cannot hold: said, nothing sent on.
    p.actions->select("failed");
    test::await(p.actions->addPickedToNote());
    // Still three: one call from the menu and two from the picks. This attempt stops before the
    // seam because no message is left after filtering.
    EXPECT_EQ(kept.size(), 3);
    EXPECT_EQ(p.chat.toasts.last(), t(QStringLiteral("noteShare.nothingToAdd")));
    EXPECT_TRUE(p.state->selecting);
}

} // namespace
} // namespace kesh::ui::chat::testing
