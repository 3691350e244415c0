// The message actions and reactions of a chat page on the real IM stack
// against the in-process development server, with bob as the peer: what
// alice deletes, revokes, edits and reacts is what bob's side is given.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

#include "src/api/biz_api.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/ui/chat/chat_actions.h"
#include "src/ui/chat/chat_edit.h"
#include "src/ui/chat/chat_menu_wiring.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_reactions_page.h"
#include "src/ui/chat/chat_timeline.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"
#include "tests/support/listener_events.h"

namespace kesh::test {
namespace {

// Both accounts are prepared on the server, but the client under test connects as alice; bob acts
// through plain requests made in his name.
const QString menuAlice = QStringLiteral("alice");
const QString menuBob = QStringLiteral("bob");

// Each test gets a fresh stack, page state and the three controllers working on it. The raw
// pointers are never deleted here: each controller is built on *state and also takes state.get()
// as its last argument, so none may be used once state is reset.
class MenuFullStack : public ::testing::Test, protected ImStack {
protected:
    MenuFullStack() : ImStack(false) {}

    openim::ConversationInfo chat;
    std::unique_ptr<ui::chat::ChatPageState> state;
    ui::chat::ChatEdit* edit = nullptr;
    ui::chat::ChatActions* actions = nullptr;
    ui::chat::ChatReactionsPage* reactions = nullptr;
    // Collects each toast the page raises. Tests print the list when a check fails, and the
    // reaction test also counts it.
    QStringList toasts;
    // Plays the composer's text field: the edit ports read and write this string, so no widget is
    // needed.
    QString composer;
    // The answer the stubbed delete dialog gives. It is read when the dialog is asked, so a test
    // must set it before calling askDelete; left unset, the dialog answers with no choice.
    std::optional<QString> deleteChoice;

    // The order matters: the server and its users first, then the IM, the connection, the
    // conversation, and last the page objects built from them. A failed ASSERT leaves the function
    // at once, so the controllers may still be null; gtest then skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({menuAlice, menuBob}));
        remember(menuAlice);
        makeIm(imDeps());
        bootIm();
        ASSERT_TRUE(connectIm());
        chat = await(im->conversationFor(std::nullopt, menuBob), 30000);

        ui::chat::ChatDeps deps = ui::chat::ChatDeps::fromIm(*im);
        // Set before deps is moved into the state, as the local is spent after that.
        deps.toast = [this](QString text) { toasts << text; };
        state = std::make_unique<ui::chat::ChatPageState>(chat, std::move(deps));

        ui::chat::ChatEdit::Ports ports;
        ports.text = [this] { return composer; };
        ports.setText = [this](const QString& text) { composer = text; };
        // Adds the services backed by the real IM to the ports whose text functions were set
        // above. It uses cid(), so chat must have been fetched by now.
        ui::chat::fillEditServices(ports, *im, cid());
        edit = new ui::chat::ChatEdit(*state, std::move(ports), state.get());

        ui::chat::ChatActionSeams seams;
        seams.askDelete = [this](QString, QList<ui::chat::DeleteOption>) {
            // The choice is passed as a parameter, which is copied into the coroutine frame. A
            // capture would live in the temporary lambda object and could be gone by the time the
            // coroutine runs.
            return [](std::optional<QString> c) -> QCoro::Task<std::optional<QString>> { co_return c; }(deleteChoice);
        };
        actions = new ui::chat::ChatActions(*state, *edit, ui::chat::ChatActionApi::fromIm(*im), std::move(seams),
                                            state.get());
        ui::chat::ChatReactionsPage::Facts facts;
        reactions = new ui::chat::ChatReactionsPage(*state, ui::chat::ChatReactionsPage::imApi(*im), std::move(facts),
                                                    state.get());
    }

    // gtest calls this even when SetUp failed, in which case state may be null and the reset does
    // nothing.
    void TearDown() override
    {
        // The state and its controllers were built from *im, so they go before the stack is
        // stopped.
        state.reset();
        stopStack();
    }

    QString cid() const { return chat.conversationID.value_or(QString()); }

    // A text sent by alice, as the timeline holds it once the server took it.
    openim::Message sent(const QString& text)
    {
        // Creating only builds the message; sendMessage returns the version the server took, and
        // that one, with its seq, is stored and returned. It is appended to the state by hand,
        // since this send does not go through the page.
        openim::Message m = await(im->sdk().messageManager().createTextMessage(text), 30000);
        openim::Message done = await(im->sdk().messageManager().sendMessage(m, openim::OfflinePushInfo{}, menuBob), 30000);
        state->messages << done;
        return done;
    }

    api::HttpResponse asBob(const QString& path, const QJsonObject& body) { return bizAs(menuBob, "POST", path, body); }
    // Unwraps the "data" object of a reply, or returns the whole object when there is no such key.
    // A body that is not a JSON object gives an empty one, so later lookups yield defaults and the
    // checks fail without a crash.
    static QJsonObject dataOf(const api::HttpResponse& r)
    {
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        return o.contains("data") ? o.value("data").toObject() : o;
    }
    // The stored body of a message of this chat.
    QJsonObject serverBody(const QString& clientMsgID)
    {
        // Reads the server's own database, so the check does not rest on what the client believes.
        // With no matching row the result is empty and contentType reads as 0.
        QSqlQuery q(server.server().db());
        q.prepare("SELECT body FROM im_messages WHERE client_msg_id = ?");
        q.addBindValue(clientMsgID);
        EXPECT_TRUE(q.exec());
        if (!q.next())
            return {};
        return QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
    }
    // Rows come sorted by user and then seq, so alice stands before bob and a test can compare the
    // whole list with a literal.
    QList<std::pair<QString, qint64>> deletedRows()
    {
        QList<std::pair<QString, qint64>> out;
        QSqlQuery q(server.server().db());
        EXPECT_TRUE(q.exec("SELECT user_id, seq FROM im_deleted ORDER BY user_id, seq"));
        while (q.next())
            out.append({q.value(0).toString(), q.value(1).toLongLong()});
        return out;
    }
};

TEST_F(MenuFullStack, DeleteForBothReachesThePeerAndRevokeAndEditAreSeenByIt)
{
    const openim::Message gone = sent(QStringLiteral("delete me"));
    const openim::Message taken = sent(QStringLiteral("take me back"));
    const openim::Message changed = sent(QStringLiteral("first words"));
    // An unset seq counts as 0 and stops the test here, before *gone.seq is dereferenced below.
    ASSERT_GT(gone.seq.value_or(0), 0);

    deleteChoice = QStringLiteral("both");
    await(actions->askDelete({gone}), 30000);
    // One deletion for both sides leaves two rows with the same seq, one for each user. Comparing
    // the whole table also shows that nothing else was deleted.
    EXPECT_EQ(deletedRows(), (QList<std::pair<QString, qint64>>{{menuAlice, *gone.seq}, {menuBob, *gone.seq}}))
        << toasts.join("|").toStdString();
    EXPECT_EQ(state->timeline().indexOf(gone.clientMsgID.value_or(QString())), -1);

    await(actions->run(taken, QStringLiteral("revoke")), 30000);
    // Revoking keeps the row but turns its stored body into type 2101; the original text stays
    // with the client, in revokedTexts under the message's ID.
    EXPECT_EQ(serverBody(taken.clientMsgID.value_or(QString())).value("contentType").toInt(), 2101)
        << toasts.join("|").toStdString();
    EXPECT_EQ(im->revokedTexts.value(taken.clientMsgID.value_or(QString())), QStringLiteral("take me back"));

    // Traces the composer through an edit: "unsent words" is set aside, "first words" takes its
    // place, and saving brings "unsent words" back. The new text is handed to save directly, so it
    // never passes through the composer.
    composer = QStringLiteral("unsent words");
    edit->start(changed);
    EXPECT_EQ(composer, QStringLiteral("first words"));
    await(edit->save(changed, QStringLiteral("better words")), 30000);
    EXPECT_FALSE(state->editing.has_value()) << toasts.join("|").toStdString();
    EXPECT_EQ(composer, QStringLiteral("unsent words"));
    // Bob asks for the edits by message ID, and the reply maps that ID to the new text.
    const api::HttpResponse seen =
        asBob("/msgs/edits", {{"conversationID", cid()}, {"clientMsgIDs", QJsonArray{changed.clientMsgID.value_or(QString())}}});
    EXPECT_EQ(dataOf(seen).value("edits").toObject().value(changed.clientMsgID.value_or(QString())).toString(),
              QStringLiteral("better words"))
        << seen.body.toStdString();
}

TEST_F(MenuFullStack, ReactionsFullThenIncrementalAndARefusedPickRollsBack)
{
    const openim::Message first = sent(QStringLiteral("one"));
    const openim::Message second = sent(QStringLiteral("two"));
    const QString a = first.clientMsgID.value_or(QString());
    const QString b = second.clientMsgID.value_or(QString());

    // Bob reacts before the page asks anything: the first step asks all, with mine.
    asBob("/msgs/reaction", {{"conversationID", cid()}, {"clientMsgID", a}, {"seq", *first.seq}, {"emoji", "🔥"}});
    await(reactions->refresh(), 30000);
    ASSERT_TRUE(reactions->store().of(a).has_value());
    // The count is bob's reaction alone, and mine stays empty because alice has not picked
    // anything yet.
    EXPECT_EQ(reactions->store().of(a)->count(QStringLiteral("🔥")), 1);
    EXPECT_TRUE(reactions->store().of(a)->mine.isEmpty());
    // Kept to show later that the second refresh moved the version on.
    const QString firstVersion = reactions->store().version();
    EXPECT_FALSE(firstVersion.isEmpty());

    // Alice picks: shown at once, then the server's answer.
    await(reactions->pick(second, QStringLiteral("👍")), 30000);
    ASSERT_TRUE(reactions->store().of(b).has_value());
    EXPECT_EQ(reactions->store().of(b)->mine, QStringLiteral("👍"));
    // An empty version makes bob's query a full one, so the 1 he sees is alice's pick as the
    // server holds it.
    const api::HttpResponse bobSees =
        asBob("/msgs/reactions/query", {{"conversationID", cid()}, {"clientMsgIDs", QJsonArray{b}}, {"version", ""}, {"mine", true}});
    EXPECT_EQ(dataOf(bobSees).value("reactions").toObject().value(b).toObject().value("👍").toInt(), 1)
        << bobSees.body.toStdString();

    // Bob adds to the first: the next step is incremental and keeps alice's mine.
    asBob("/msgs/reaction", {{"conversationID", cid()}, {"clientMsgID", b}, {"seq", *second.seq}, {"emoji", "👍"}});
    await(reactions->refresh(), 30000);
    EXPECT_NE(reactions->store().version(), firstVersion);
    // Alice's pick and bob's make 2.
    EXPECT_EQ(reactions->store().of(b)->count(QStringLiteral("👍")), 2);
    EXPECT_EQ(reactions->store().of(b)->mine, QStringLiteral("👍"));

    // The server refuses an emoji outside the ten: the old counts come back with a toast.
    const api::Reactions before = *reactions->store().of(b);
    await(reactions->pick(second, QStringLiteral("🦄")), 30000);
    ASSERT_TRUE(reactions->store().of(b).has_value());
    EXPECT_EQ(reactions->store().of(b)->count(QStringLiteral("👍")), 2);
    EXPECT_EQ(reactions->store().of(b)->mine, before.mine);
    EXPECT_EQ(reactions->store().of(b)->count(QStringLiteral("🦄")), 0);
    // The list starts empty for each test, so a size of 1 also shows that the refreshes and the
    // accepted pick raised no toast.
    EXPECT_EQ(toasts.size(), 1);
}

} // namespace
} // namespace kesh::test
