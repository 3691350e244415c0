// What the rows read through the chat rows' sources: reaction chips that
// follow the reactions store with one repaint of the changed row, and the
// sender line of a group run, which names a sender without a nickname.
#include <QJsonObject>
#include <QSignalSpy>

#include "src/ui/chat/chat_reactions_page.h"
#include "src/ui/chat/chat_rows.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/chat/chat_timeline_rows.h"
#include "src/ui/message/message_layout.h"
#include "tests/support/await.h"
#include "tests/ui_chat_once/once_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

using message::ReactionCount;

// The rows of the model a dataChanged spy saw, by client message identifier.
QStringList touchedRows(const QSignalSpy& spy, const message::TimelineModel& model)
{
    // Each signal's range is expanded row by row, so a row repainted twice is listed twice. The
    // ids are read from the model as it is now, which means no rows may have been inserted or
    // removed since the signals were recorded.
    QStringList out;
    for (const QList<QVariant>& args : spy) {
        const QModelIndex from = args.at(0).toModelIndex();
        const QModelIndex to = args.at(1).toModelIndex();
        for (int r = from.row(); r <= to.row(); ++r)
            out << model.index(r).data(message::TimelineModel::IdRole).toString();
    }
    return out;
}

class OnceRowsTest : public ::testing::Test, public OncePage {};

TEST_F(OnceRowsTest, ReactionChipsComeFromTheStoreThroughTheRowSources)
{
    // The history is set before open(), which compares the loaded count with it.
    chat.history = texts(6);
    open(FakeChat::conversation(), chat.deps());
    const QString liked = QStringLiteral("m00002");
    const QString other = QStringLiteral("m00004");
    const QString thumbs = QString::fromUtf8("👍");
    const QString heart = QString::fromUtf8("❤️");

    reactions::ChatReactions::Api api;
    api.query = [liked, thumbs](QString, QStringList, bool, QString) -> QCoro::Task<QJsonObject> {
        // The outer lambda only forwards its captures as arguments to a coroutine that captures
        // nothing. Parameters are copied into the coroutine frame, whereas captures would be read
        // through the lambda object, which may be gone when the coroutine resumes.
        return [](QString id, QString emoji) -> QCoro::Task<QJsonObject> {
            co_return QJsonObject{{"version", "1"},
                                  {"reactions", QJsonObject{{id, QJsonObject{{emoji, 3}}}}},
                                  {"mine", QJsonObject{{id, emoji}}}};
        }(liked, thumbs);
    };
    api.react = [](QString, QString, qint64, QString emoji) -> QCoro::Task<QJsonObject> {
        return [](QString e) -> QCoro::Task<QJsonObject> {
            co_return QJsonObject{{"reactions", QJsonObject{{e, 1}}}, {"mine", e}};
        }(std::move(emoji));
    };
    ChatReactionsPage rx(state(), std::move(api), ChatReactionsPage::Facts{});
    rx.feedRows();
    state().flush();
    // The row can be reacted to before the store has loaded anything, so the chips that appear
    // later must come from the refresh.
    ASSERT_TRUE(row(liked)->reactions.isEmpty());
    EXPECT_TRUE(row(liked)->canReact);

    // The spy starts after the flush above, so repaints caused by connecting the sources are not
    // counted.
    QSignalSpy repaints(&model(), &QAbstractItemModel::dataChanged);
    auto refreshing = rx.refresh();
    test::await(std::move(refreshing));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row(liked)->reactions.isEmpty(); }, 5000));
    EXPECT_EQ(row(liked)->reactions, (QList<ReactionCount>{{thumbs, 3, true}}));
    // Comparing with a one-element list checks two things at once: no other row was repainted, and
    // this one was repainted exactly once.
    EXPECT_EQ(touchedRows(repaints, model()), QStringList{liked});
    // The chip is laid out under the bubble.
    EXPECT_FALSE(layout(liked)->chips.chips.isEmpty());

    // The rows as drawn carry the counts: nothing is patched in afterwards.
    RowContext context;
    context.myID = kMe;
    context.now = QDateTime::fromMSecsSinceEpoch(at(60));
    context.page = &state();
    // Starts as false so that the check also fails when the liked message is missing from the
    // built rows.
    bool drawnWithCounts = false;
    for (const message::MessageRow& r : timelineRows(state().timeline().shownMessages(), context))
        if (r.id() == liked)
            drawnWithCounts = r.reactions == QList<ReactionCount>{{thumbs, 3, true}};
    EXPECT_TRUE(drawnWithCounts);

    // A pick on another message repaints that row alone.
    repaints.clear();
    auto picking = rx.pick(state().messages.at(state().timeline().indexOf(other)), heart);
    test::await(std::move(picking));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row(other)->reactions.isEmpty(); }, 5000));
    state().flush();
    EXPECT_EQ(row(other)->reactions, (QList<ReactionCount>{{heart, 1, true}}));
    const QStringList touched = touchedRows(repaints, model());
    EXPECT_FALSE(touched.isEmpty());
    // Repeated repaints are allowed here, as long as they hit the same row: two entries for m00004
    // give 2 == 2, while one for m00004 and one for m00002 give 1 against 2.
    EXPECT_EQ(touched.count(other), touched.size());
    EXPECT_EQ(row(liked)->reactions, (QList<ReactionCount>{{thumbs, 3, true}}));
}

TEST_F(OnceRowsTest, TheFirstBubbleOfAGroupRunNamesItsSender)
{
    // Two runs of two messages each. The second sender has no nickname, so the name line has to
    // fall back to the user id.
    chat.history = {
        hikerText(QStringLiteral("a1"), QStringLiteral("u_ann"), QStringLiteral("Ann"), 0),
        hikerText(QStringLiteral("a2"), QStringLiteral("u_ann"), QStringLiteral("Ann"), 1),
        hikerText(QStringLiteral("n1"), QStringLiteral("u_nonick"), QString(), 2),
        hikerText(QStringLiteral("n2"), QStringLiteral("u_nonick"), QString(), 3),
    };
    open(hikersGroup(), chat.deps());

    struct Case {
        const char* id;
        bool named;
        const char* name;
    };
    const Case cases[] = {
        {"a1", true, "Ann"},
        {"a2", false, ""},
        {"n1", true, "u_nonick"},
        {"n2", false, ""},
    };
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        SCOPED_TRACE(c.id);
        ASSERT_NE(row(id), nullptr);
        EXPECT_EQ(row(id)->showName, c.named);
        QStringList drawn;
        for (const message::TextBox& box : layout(id)->texts)
            drawn << box.layout->text();
        // The message text is always among the drawn boxes, so a row without a name must have
        // exactly one box and a named row has the name besides.
        EXPECT_TRUE(drawn.contains(QStringLiteral("text ") + id));
        if (c.named)
            EXPECT_TRUE(drawn.contains(QString::fromLatin1(c.name))) << drawn.join(u'|').toStdString();
        else
            EXPECT_EQ(drawn.size(), 1) << drawn.join(u'|').toStdString();
    }
    // The named bubble is taller than the next one of its run by the name line.
    EXPECT_GT(layout(QStringLiteral("n1"))->bubble.height(), layout(QStringLiteral("n2"))->bubble.height());
    // The avatar's name goes the opposite way to the name line: within the run it is empty on the
    // first row and set on the last.
    EXPECT_EQ(row(QStringLiteral("n1"))->decor.avatarName, QString());
    EXPECT_EQ(row(QStringLiteral("n2"))->decor.avatarName, QStringLiteral("u_nonick"));
}

TEST(OnceNameLine, AnEmptyNameLineTakesNoSpace)
{
    message::MessageRow base;
    // Both the sender id and the nickname are empty, which leaves the name line without even an id
    // to fall back to.
    base.message = hikerText(QStringLiteral("x"), QString(), QString(), 0);
    base.decor.avatarSlot = true;
    base.decor.bubbleMax = message::bubbleMaxFor(640);
    // The two rows differ in showName alone, so any difference in height, bubble or text boxes
    // would come from the empty name line.
    message::MessageRow unnamed = base;
    unnamed.showName = true; // a first bubble whose sender has no name at all
    message::LayoutEnv env;
    env.selfID = kMe;
    const message::RowLayout plain = message::layoutRow(base, {}, 640, env);
    const message::RowLayout empty = message::layoutRow(unnamed, {}, 640, env);
    EXPECT_EQ(empty.size.height(), plain.size.height());
    EXPECT_EQ(empty.bubble, plain.bubble);
    EXPECT_EQ(empty.texts.size(), plain.texts.size());
}

} // namespace
} // namespace kesh::ui::chat::testing
