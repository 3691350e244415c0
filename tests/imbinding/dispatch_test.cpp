// The method dispatch table and its argument conversions.
#include <QRegularExpression>

#include <cmath>
#include <limits>

#include "src/desktop/openim/openim_dispatch.h"
#include "tests/imbinding/im_fixture.h"

using namespace kesh::test;
using kesh::desktop::DispatchEntry;

namespace {

// The table as written in openim_dispatch.def: every entry with its argument marks.
struct Mark {
    // Selects both the value the test sends and the check on what arrives: text, JSON, integer,
    // real, or the whole argument map. The last one has no key of its own, so M() stores an empty
    // key.
    char kind; // 't', 'j', 'i', 'r', 'm'
    const char* key;
};
// Fields are plain strings because the macro below stringizes what the .def file writes. The kind
// is therefore compared as "BASE", "SEND" or "STATUS" later on, not as the DispatchEntry enum.
struct TableEntry {
    const char* manager;
    const char* method;
    const char* function;
    const char* kind;
    std::vector<Mark> marks;
};
// These must be defined before the include and are undefined right after it, so that such short
// names cannot clash with later code. A bare name becomes a string: T(userID) expands to Mark{'t',
// "userID"}.
#define T(key) Mark{'t', #key}
#define J(key) Mark{'j', #key}
#define I(key) Mark{'i', #key}
#define R(key) Mark{'r', #key}
#define M() Mark{'m', ""}
// The comma at the end lets consecutive entries form one initializer list. An entry without marks
// gets an empty vector.
#define OPENIM_ENTRY(manager, method, fn, kind, ...) TableEntry{#manager, #method, #fn, #kind, {__VA_ARGS__}},
const std::vector<TableEntry> kTable = {
#include "src/desktop/openim/openim_dispatch.def"
};
#undef OPENIM_ENTRY
#undef T
#undef J
#undef I
#undef R
#undef M

// No client handler is registered here: these tests look at the calls that reach the core double
// and at the replies, not at listener calls.
class Dispatch : public ImBindingTest {};

TEST_F(Dispatch, TheTableHas111EntriesOfTheRightKinds)
{
    const auto& entries = kesh::desktop::dispatchEntries();
    // Both groups of counts below add up to this total: 7 + 7 + 16 + 26 + 16 + 39 = 111 for the
    // managers and 83 + 2 + 25 + 1 = 111 for the kinds. An entry with any other manager or kind
    // would therefore break a count. Adding an entry means raising the total, one manager and one
    // kind.
    ASSERT_EQ(entries.size(), 111u);
    QHash<QString, int> perManager;
    QHash<int, int> perKind;
    QSet<QString> keys;
    for (const DispatchEntry& e : entries) {
        ++perManager[QLatin1String(e.manager)];
        ++perKind[int(e.kind)];
        // A method name alone is not unique, since two managers can offer the same one, so the key
        // joins both. 111 distinct keys then prove that no pair is listed twice.
        keys.insert(QLatin1String(e.manager) + u'.' + QLatin1String(e.method));
    }
    EXPECT_EQ(keys.size(), 111);
    EXPECT_EQ(perManager.value(QStringLiteral("imManager")), 7);
    EXPECT_EQ(perManager.value(QStringLiteral("userManager")), 7);
    EXPECT_EQ(perManager.value(QStringLiteral("friendshipManager")), 16);
    EXPECT_EQ(perManager.value(QStringLiteral("groupManager")), 26);
    EXPECT_EQ(perManager.value(QStringLiteral("conversationManager")), 16);
    EXPECT_EQ(perManager.value(QStringLiteral("messageManager")), 39);
    EXPECT_EQ(perKind.value(int(DispatchEntry::Kind::Base)), 83);
    EXPECT_EQ(perKind.value(int(DispatchEntry::Kind::Send)), 2);
    EXPECT_EQ(perKind.value(int(DispatchEntry::Kind::String)), 25);
    EXPECT_EQ(perKind.value(int(DispatchEntry::Kind::Status)), 1);
}

// Every entry calls its C function with its arguments converted in table order.
TEST_F(Dispatch, EveryEntryReachesItsFunctionWithConvertedArguments)
{
    for (const TableEntry& e : kTable) {
        // Calls pile up in the double, so they are dropped before each entry; otherwise the check
        // for exactly one call would fail from the second entry on.
        fake.clearCalls();
        ValueMap arguments;
        for (const Mark& m : e.marks) {
            const QString key = QLatin1String(m.key);
            switch (m.kind) {
            // Text and JSON values carry their own key, so two arguments passed in swapped order
            // show up as a mismatch.
            case 't': arguments.set(key, QStringLiteral("text-") + key); break;
            case 'j': arguments.set(key, ValueMap{{QStringLiteral("k"), key}}); break;
            case 'i': arguments.set(key, 7); break;
            case 'r': arguments.set(key, 1.5); break;
            // This mark has no key, so an arbitrary one is used. The nested list with a number and
            // a string makes the map's JSON more than flat text.
            case 'm': arguments.set(QStringLiteral("whole"), ValueList{1, "two"}); break;
            }
        }
        arguments.set(QStringLiteral("ManagerName"), QString(QLatin1String(e.manager)));
        // The copy has to be taken before the next line moves the arguments away; the whole-map
        // check below computes its expected JSON from it.
        const ValueMap sent = arguments;
        const Value result = await(channel().invokeMethod(QLatin1String(e.method), Value(std::move(arguments))));

        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), 1u) << e.method;
        const fake_openim::Call& c = calls[0];
        EXPECT_EQ(c.function, e.function) << e.method;
        const std::string kind = e.kind;
        // Number of arguments that come before those of the table: two for BASE and SEND, one for
        // the other kinds. The operation ID is the last of them, so for BASE it is args[1] and the
        // first table argument is args[2]; for the others these are args[0] and args[1].
        const std::size_t lead = (kind == "BASE" || kind == "SEND") ? 2 : 1;
        // Has to be an ASSERT, as the lines below index args by this count.
        ASSERT_EQ(c.args.size(), lead + e.marks.size()) << e.method;
        const QString op = text(c.args[lead - 1]);
        // The status query numbers its operations in its own form, such as "sync-4"; the other
        // kinds use "d", digits, a dash and digits, such as "d3-12".
        if (kind == "STATUS")
            EXPECT_TRUE(op.startsWith(QStringLiteral("sync-"))) << op.toStdString();
        else
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^d\\d+-\\d+$")).match(op).hasMatch()) << op.toStdString();
        for (std::size_t i = 0; i < e.marks.size(); ++i) {
            const Mark& m = e.marks[i];
            const fake_openim::Arg& a = c.args[lead + i];
            const QString key = QLatin1String(m.key);
            switch (m.kind) {
            case 't': EXPECT_EQ(text(a), QStringLiteral("text-") + key) << e.method; break;
            case 'j': EXPECT_EQ(text(a), QStringLiteral("{\"k\":\"%1\"}").arg(key)) << e.method; break;
            case 'i': EXPECT_EQ(a.integer, 7) << e.method; break;
            case 'r': EXPECT_EQ(a.real, 1.5) << e.method; break;
            case 'm':
                // Expected text is the JSON of the map that was sent, less "ManagerName", so the
                // manager's name must not reach the core.
                EXPECT_EQ(QByteArray::fromStdString(a.text),
                          kesh::rt::toJson(Value(kesh::desktop::conv::withoutManager(sent))))
                    << e.method;
                break;
            }
        }
        // No reply is configured in this test, so the defaults of the double come back: 3 as the
        // login status, and for the other kinds a string that contains the name of the C function.
        if (kind == "STATUS")
            EXPECT_EQ(result, Value(3));
        else
            EXPECT_TRUE(result.isString() && result.toString().contains(QLatin1String(e.function))) << e.method;
    }
}

// Lookup goes by manager and method together: both pairs lead to one C function, and each call
// must keep its own conversation ID, found at args[2] after the two leading arguments.
TEST_F(Dispatch, TheSameFunctionServesTwoManagers)
{
    call(QStringLiteral("conversationManager"), QStringLiteral("clearConversationAndDeleteAllMsg"),
         ValueMap{{QStringLiteral("conversationID"), "c1"}});
    call(QStringLiteral("messageManager"), QStringLiteral("clearConversationAndDeleteAllMsg"),
         ValueMap{{QStringLiteral("conversationID"), "c2"}});
    const auto calls = fake.calls("clear_conversation_and_delete_all_msg");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[2].text, "c1");
    EXPECT_EQ(calls[1].args[2].text, "c2");
}

TEST_F(Dispatch, IntegersFromFlagsAndNumbers)
{
    // A missing flag counts as false, so the three calls give 0, 1 and 0.
    call(QStringLiteral("friendshipManager"), QStringLiteral("getFriendList"));
    call(QStringLiteral("friendshipManager"), QStringLiteral("getFriendList"), ValueMap{{QStringLiteral("filterBlack"), true}});
    call(QStringLiteral("friendshipManager"), QStringLiteral("getFriendList"), ValueMap{{QStringLiteral("filterBlack"), false}});
    const auto calls = fake.calls("get_friend_list");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].args[2].integer, 0);
    EXPECT_EQ(calls[1].args[2].integer, 1);
    EXPECT_EQ(calls[2].args[2].integer, 0);

    // The map names count before offset, yet the function receives offset at args[4] and count at
    // args[5]: the order comes from the table, not from the caller. Fractions are cut off, so 20.9
    // gives 20 and -3.7 gives -3, where rounding down would give -4.
    call(QStringLiteral("groupManager"), QStringLiteral("getGroupMemberList"),
         ValueMap{{QStringLiteral("groupID"), "g"}, {QStringLiteral("count"), 20.9}, {QStringLiteral("offset"), -3.7}});
    const auto members = fake.calls("get_group_member_list");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].args[3].integer, 0);  // filter absent
    EXPECT_EQ(members[0].args[4].integer, -3); // toward zero
    EXPECT_EQ(members[0].args[5].integer, 20);

    // An int parameter receives the low 32 bits; an int64 keeps the whole value.
    call(QStringLiteral("groupManager"), QStringLiteral("getGroupMemberListByJoinTimeFilter"),
         ValueMap{{QStringLiteral("count"), (qint64(1) << 32) + 5}, {QStringLiteral("joinTimeBegin"), qint64(1) << 40}});
    const auto byTime = fake.calls("get_group_member_list_by_join_time_filter");
    ASSERT_EQ(byTime.size(), 1u);
    // (1 << 32) + 5 has 5 in its low 32 bits. The begin time, 1 << 40, has nothing but zeros
    // there, so it would arrive as 0 if it were narrowed as well.
    EXPECT_EQ(byTime[0].args[4].integer, 5);
    EXPECT_EQ(byTime[0].args[5].integer, qint64(1) << 40);
}

TEST_F(Dispatch, RealsFromNumbers)
{
    // Integers are accepted for real parameters and widened, 3 to 3.0. The second call leaves
    // everything out and gets the empty text and 0.0 instead of an error.
    call(QStringLiteral("messageManager"), QStringLiteral("createLocationMessage"),
         ValueMap{{QStringLiteral("description"), "d"}, {QStringLiteral("longitude"), 3}, {QStringLiteral("latitude"), 4}});
    call(QStringLiteral("messageManager"), QStringLiteral("createLocationMessage"));
    const auto calls = fake.calls("create_location_message");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[2].kind, fake_openim::Arg::Kind::Real);
    EXPECT_EQ(calls[0].args[2].real, 3.0);
    EXPECT_EQ(calls[0].args[3].real, 4.0);
    EXPECT_EQ(calls[1].args[1].text, "");
    EXPECT_EQ(calls[1].args[2].real, 0.0);
    EXPECT_EQ(calls[1].args[3].real, 0.0);
}

TEST_F(Dispatch, AbsentJsonIsTheEmptyTextNotNull)
{
    // This function has one leading argument, so args[1] is the text and args[2] the list of IDs.
    // The JSON arguments after it are left out of the call on purpose.
    call(QStringLiteral("messageManager"), QStringLiteral("createTextAtMessage"),
         ValueMap{{QStringLiteral("text"), "hi @a"}, {QStringLiteral("atUserIDList"), ValueList{"a"}}});
    const auto calls = fake.calls("create_text_at_message");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[2].text, "[\"a\"]");
    EXPECT_EQ(calls[0].args[3].text, "");
    EXPECT_EQ(calls[0].args[4].text, ""); // no "quoteMessage": "", never the word null
    EXPECT_FALSE(calls[0].args[4].isNull());
}

TEST_F(Dispatch, TextFormsOfNumbers)
{
    // Text parameters accept other scalars. An integer prints without a point, a double keeps one
    // even when it is whole, so 12 gives "12" but 20.0 gives "20.0", and a flag gives "true".
    call(QStringLiteral("imManager"), QStringLiteral("login"),
         ValueMap{{QStringLiteral("userID"), 12}, {QStringLiteral("token"), 2.5}});
    call(QStringLiteral("imManager"), QStringLiteral("login"),
         ValueMap{{QStringLiteral("userID"), 20.0}, {QStringLiteral("token"), true}});
    const auto calls = fake.calls("im_login");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[2].text, "12");
    EXPECT_EQ(calls[0].args[3].text, "2.5");
    EXPECT_EQ(calls[1].args[2].text, "20.0");
    EXPECT_EQ(calls[1].args[3].text, "true");
}

TEST_F(Dispatch, TheWholeMapWithoutManagerName)
{
    call(QStringLiteral("userManager"), QStringLiteral("setSelfInfo"),
         ValueMap{{QStringLiteral("nickname"), "N"}, {QStringLiteral("faceURL"), "https://x/y.png"}, {QStringLiteral("ex"), Value()}});
    const auto calls = fake.calls("set_self_info");
    ASSERT_EQ(calls.size(), 1u);
    // Keys stay in the order they were inserted; sorted, "ex" would come first. A null value keeps
    // its key, and the slashes of the URL are not escaped.
    EXPECT_EQ(calls[0].args[2].text, R"({"nickname":"N","faceURL":"https://x/y.png","ex":null})");
    // Only "ManagerName": an empty object, never the empty text.
    call(QStringLiteral("userManager"), QStringLiteral("setSelfInfo"));
    EXPECT_EQ(fake.calls("set_self_info").back().args[2].text, "{}");
}

TEST_F(Dispatch, AConversionFailureStopsBeforeTheCore)
{
    // Conversion is stricter in this direction: a number may become text, but the text "10" is not
    // read as an integer. One bad argument fails the whole call even though count is valid, and
    // the message names the key at fault.
    const auto e = failure(QStringLiteral("conversationManager"), QStringLiteral("getConversationListSplit"),
                           ValueMap{{QStringLiteral("offset"), "10"}, {QStringLiteral("count"), 20}});
    EXPECT_EQ(e.code, QStringLiteral("desktop"));
    EXPECT_TRUE(e.message.contains(QStringLiteral("offset"))) << e.message.toStdString();
    EXPECT_TRUE(e.details.isNull());
    EXPECT_TRUE(fake.calls().empty());
    // A failed conversion must not leave an operation waiting for an answer that can never come,
    // because the core was not called.
    EXPECT_EQ(native().pendingCount(), 0);

    // The same rule for the other conversions: text for a real, NaN for an integer, and infinity
    // inside a JSON list and inside the whole map. JSON has no form for infinity, so it cannot be
    // written out.
    EXPECT_EQ(failure(QStringLiteral("messageManager"), QStringLiteral("createLocationMessage"),
                      ValueMap{{QStringLiteral("longitude"), "1"}})
                  .code,
              QStringLiteral("desktop"));
    EXPECT_EQ(failure(QStringLiteral("friendshipManager"), QStringLiteral("getFriendList"),
                      ValueMap{{QStringLiteral("filterBlack"), std::numeric_limits<double>::quiet_NaN()}})
                  .code,
              QStringLiteral("desktop"));
    EXPECT_EQ(failure(QStringLiteral("userManager"), QStringLiteral("getUsersInfo"),
                      ValueMap{{QStringLiteral("userIDList"), ValueList{std::numeric_limits<double>::infinity()}}})
                  .code,
              QStringLiteral("desktop"));
    EXPECT_EQ(failure(QStringLiteral("userManager"), QStringLiteral("setSelfInfo"),
                      ValueMap{{QStringLiteral("x"), std::numeric_limits<double>::infinity()}})
                  .code,
              QStringLiteral("desktop"));
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(Dispatch, StringKindsAnswerWithTheTakenText)
{
    // The answer is the returned text itself. A null pointer and an empty string both reach the
    // client as "", so the client cannot tell them apart.
    fake.setText("get_at_all_tag", {fake_openim::TextResult::Kind::Text, "AtAllTag"});
    EXPECT_EQ(call(QStringLiteral("conversationManager"), QStringLiteral("getAtAllTag")), Value("AtAllTag"));
    fake.setText("get_at_all_tag", {fake_openim::TextResult::Kind::Null});
    EXPECT_EQ(call(QStringLiteral("conversationManager"), QStringLiteral("getAtAllTag")), Value(""));
    fake.setText("get_at_all_tag", {fake_openim::TextResult::Kind::Empty});
    EXPECT_EQ(call(QStringLiteral("conversationManager"), QStringLiteral("getAtAllTag")), Value(""));
    // Not UTF-8: a format error, and the text is not freed.
    fake.setText("get_at_all_tag", {fake_openim::TextResult::Kind::Text, "\xff\xfe", /*keep*/ true});
    EXPECT_EQ(failure(QStringLiteral("conversationManager"), QStringLiteral("getAtAllTag")).code, QStringLiteral("desktop"));
}

TEST_F(Dispatch, LoginStatusUsesItsOwnCounter)
{
    fake.setLoginStatus(2);
    EXPECT_EQ(call(QStringLiteral("imManager"), QStringLiteral("getLoginStatus")), Value(2));
    // A value beyond 32 bits shows that the status is carried as a 64-bit integer all the way to
    // the reply.
    fake.setLoginStatus(qint64(1) << 40);
    EXPECT_EQ(call(QStringLiteral("imManager"), QStringLiteral("getLoginStatus")), Value(qint64(1) << 40));
    const auto calls = fake.calls("get_login_status");
    ASSERT_EQ(calls.size(), 2u);
    const QString first = text(calls[0].args[0]);
    const QString second = text(calls[1].args[0]);
    ASSERT_TRUE(first.startsWith(QStringLiteral("sync-")));
    // mid(5) skips the five characters of "sync-", leaving the number: after "sync-7" the next
    // query must be "sync-8".
    EXPECT_EQ(second, QStringLiteral("sync-") + QString::number(first.mid(5).toLongLong() + 1));
    // The counter lives as long as the process, so exact numbers hold only when no earlier test
    // can have queried the status. SetUp has already counted this test, hence 1 and not 0.
    if (testsInProcess() == 1) { // the first two queries of the process
        EXPECT_EQ(first, QStringLiteral("sync-1"));
        EXPECT_EQ(second, QStringLiteral("sync-2"));
    }
}

} // namespace
