// Uploads in flight over the real preferences store; finishing them after a
// restart; the send entry into a conversation record.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "src/im/outbox/pending_uploads.h"
#include "src/im/outbox/send_entry.h"
#include "src/platform/preferences.h"
#include "tests/im_outbox/fake_core.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

using im::PendingUpload;
using im::PendingUploads;

// A fixed time in milliseconds, so ages and stored times can be compared exactly.
constexpr qint64 kNow = 1'700'000'000'000;
// 24 × 60 × 60 × 1000 milliseconds.
constexpr qint64 kDay = 86'400'000;

// Puts PendingUploads over a real preferences file in a temporary directory, while the clock is a
// plain field that tests move by hand.
class PendingUploadsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    qint64 now = kNow;
    // Counts writes made through the hook. Texts planted with stored() go past it and are not
    // counted.
    int writes = 0;
    std::unique_ptr<PendingUploads> uploads;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        open();
    }

    // (Re)opens the store from its file, as a restart does.
    void open()
    {
        // The store reaches the preferences through its hooks, so it goes first and is rebuilt
        // last.
        uploads.reset();
        prefs = std::make_unique<Preferences>(dir.filePath("preferences.json"));
        PendingUploads::Hooks h;
        h.read = [this](const QString& key) { return prefs->getString(key).value_or(QString()); };
        // The lambda only forwards to a static coroutine. Parameters are copied into a coroutine's
        // frame, whereas captures live in the lambda object, so this way the work does not hang on
        // that object's life.
        h.write = [this](QString key, QString text) { return write(this, std::move(key), std::move(text)); };
        h.clock = [this] { return now; };
        uploads = std::make_unique<PendingUploads>(std::move(h));
    }

    static QCoro::Task<> write(PendingUploadsTest* t, QString key, QString text)
    {
        ++t->writes;
        t->prefs->setString(key, text);
        co_return;
    }

    // Plants raw text under the key of the user alice, which lets a test start from content that
    // the store itself would not write.
    void stored(const QString& text) { prefs->setString("pendingUploads:alice", text); }
    QString storedText() const { return prefs->getString("pendingUploads:alice").value_or(QString()); }
    // Goes through list(), so expired records are already missing here even when they are still in
    // the stored text.
    QStringList ids(const QString& user = "alice") const
    {
        QStringList out;
        for (const PendingUpload& r : uploads->list(user))
            out << r.id;
        return out;
    }
};

TEST(PendingUploadRecord, WritesPeerAndGroupOnlyWhenPresent)
{
    // The exact text matters because it is the stored form: fixed member order, no blanks, and an
    // absent peer or group is left out and not written as null.
    EXPECT_EQ(PendingUpload({"m1", "bob", std::nullopt, 5}).toJson(), R"({"id":"m1","u":"bob","at":5})");
    EXPECT_EQ(PendingUpload({"m2", std::nullopt, "g1", 6}).toJson(), R"({"id":"m2","g":"g1","at":6})");
    EXPECT_EQ(PendingUpload({"m3", std::nullopt, std::nullopt, 0}).toJson(), R"({"id":"m3","at":0})");

    // A fraction in the time is cut off, not rounded: 5.9 is read as 5.
    const auto back = PendingUpload::fromJson(QJsonDocument::fromJson(R"({"id":"m1","u":"bob","at":5.9})").object());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, PendingUpload({"m1", "bob", std::nullopt, 5}));
    // A missing time counts as 0. The record itself is valid, but the age rule will treat it as
    // far too old.
    EXPECT_EQ(PendingUpload::fromJson(QJsonDocument::fromJson(R"({"id":"m1"})").object())->at, 0);
    // Anything but an object with a text id gives no record instead of an error.
    EXPECT_FALSE(PendingUpload::fromJson(QJsonValue(5)));
    EXPECT_FALSE(PendingUpload::fromJson(QJsonDocument::fromJson(R"({"id":7})").object()));
}

TEST_F(PendingUploadsTest, StoredTextsAreReadTolerantly)
{
    // One second old, so that a record missing from the result was rejected for its form and not
    // for its age.
    const QString fresh = QString::number(kNow - 1000);
    // Two degrees of damage are told apart. An element without a usable id is skipped and its
    // neighbours survive; a valid id with a peer, group or time of the wrong kind empties the
    // whole list. Null counts as absent. A time such as 1e300 does not fit into qint64 and is
    // treated like a wrong type, not converted.
    const struct {
        QString text;
        QStringList ids;
    } cases[] = {
        {"", {}},
        {"not json", {}},
        {R"({"id":"m1","at":1})", {}},
        {"[]", {}},
        // Elements that are no record are skipped.
        {R"([1, "m0", {"id":5}, {"u":"bob"}, {"id":"m1","at":)" + fresh + "}]", {"m1"}},
        {R"([{"id":"m1","u":null,"g":null,"at":null}])", {}},  // at 0: older than a day
        {R"([{"id":"m1","u":null,"at":)" + fresh + "}]", {"m1"}},
        // A member of the wrong type breaks the whole list.
        {R"([{"id":"m1","at":)" + fresh + R"(}, {"id":"m2","u":5,"at":)" + fresh + "}]", {}},
        {R"([{"id":"m1","at":)" + fresh + R"(}, {"id":"m2","g":[],"at":)" + fresh + "}]", {}},
        {R"([{"id":"m1","at":")" + fresh + R"("}])", {}},
        {R"([{"id":"m1","at":)" + fresh + R"(}, {"id":"m2","at":1e300}])", {}},
        {R"([{"id":"m1","at":)" + fresh + R"(}, {"id":"m2","at":-1e300}])", {}},
    };
    for (const auto& c : cases) {
        stored(c.text);
        EXPECT_EQ(ids(), c.ids) << c.text.toStdString();
    }
}

TEST_F(PendingUploadsTest, RecordsOlderThanADayAreForgottenAndRemovingAStrangerWritesNothing)
{
    // Three ages around the limit: a day and one millisecond, exactly a day, and five
    // milliseconds.
    stored(QStringLiteral(R"([{"id":"old","u":"bob","at":%1},{"id":"edge","u":"bob","at":%2},{"id":"new","g":"g1","at":%3}])")
               .arg(kNow - kDay - 1)
               .arg(kNow - kDay)
               .arg(kNow - 5));
    // A record is dropped when its age exceeds a day, so the one of exactly a day stays.
    EXPECT_EQ(ids(), (QStringList{"edge", "new"}));
    const QString before = storedText();
    await(uploads->remove("alice", "stranger"));
    // Without a matching id nothing is saved, not even the expiry of the old record, which remains
    // in the text until a real change.
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(storedText(), before);

    await(uploads->remove("alice", "new"));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(ids(), QStringList{"edge"});
    // The old record went with the write.
    EXPECT_FALSE(storedText().contains("old"));
}

TEST_F(PendingUploadsTest, AddingReplacesBrokenTextAndKeepsOneRecordPerIdWithTheLaterTime)
{
    // Text that cannot be read counts as an empty list, so adding starts afresh and overwrites it.
    stored("{broken");
    await(uploads->add("alice", "m1", std::nullopt, QStringLiteral("bob")));
    EXPECT_EQ(storedText(), QStringLiteral(R"([{"id":"m1","u":"bob","at":%1}])").arg(kNow));

    now += 500;
    await(uploads->add("alice", "m2", QStringLiteral("g1"), std::nullopt));
    now += 500;
    // Adding a known id takes the old record out and appends a new one, so m1 moves behind m2 and
    // its time becomes kNow + 1000.
    await(uploads->add("alice", "m1", std::nullopt, QStringLiteral("bob")));
    const auto records = uploads->list("alice");
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0], PendingUpload({"m2", std::nullopt, "g1", kNow + 500}));
    EXPECT_EQ(records[1], PendingUpload({"m1", "bob", std::nullopt, kNow + 1000}));
}

// The user is part of the storage key, so lists do not mix and an unknown user has an empty one.
TEST_F(PendingUploadsTest, EachUserHasItsOwnListAndItSurvivesARestart)
{
    await(uploads->add("alice", "a1", std::nullopt, QStringLiteral("bob")));
    await(uploads->add("carol", "c1", QStringLiteral("g1"), std::nullopt));
    // From here on the records can only come from the file.
    open();
    EXPECT_EQ(ids("alice"), QStringList{"a1"});
    EXPECT_EQ(ids("carol"), QStringList{"c1"});
    EXPECT_TRUE(ids("dave").isEmpty());
}

// ---- finishing interrupted uploads ----

class ResumeTest : public PendingUploadsTest {
protected:
    FakeCore core;
    std::unique_ptr<im::Outbox> box;
    // What the core holds by message id; missing: it no longer has it.
    QHash<QString, openim::Message> held;
    // Ids for which the look-up throws, which is different from finding nothing.
    QStringList failingLookUps;
    // Each question for a conversation id in the order asked, group first and peer second.
    QList<std::pair<std::optional<QString>, std::optional<QString>>> asked;

    // Ties a real outbox to the store: starting an upload records it and ending one removes it.
    // The base has to run first, because it creates the store that the hooks use.
    void SetUp() override
    {
        PendingUploadsTest::SetUp();
        im::Outbox::Hooks h = core.hooks();
        // The hook gets the peer before the group, but add() takes the group first. Both are
        // optional texts, so the compiler would not notice a mix-up.
        h.onStart = [this](const openim::Message& m, const im::Outbox::Target& peer, const im::Outbox::Target& group) {
            await(uploads->add("alice", m.clientMsgID.value_or(QString()), group, peer));
        };
        h.onEnd = [this](const openim::Message& m) { await(uploads->remove("alice", m.clientMsgID.value_or(QString()))); };
        box = std::make_unique<im::Outbox>(std::move(h));
    }

    // Pass nullopt for the case where nobody is signed in.
    im::ResumeDeps deps(std::optional<QString> user = QStringLiteral("alice"))
    {
        im::ResumeDeps d;
        d.userID = [user] { return user; };
        d.uploads = uploads.get();
        d.conversationID = [this](std::optional<QString> group, std::optional<QString> peer) {
            return conversationOf(this, std::move(group), std::move(peer));
        };
        d.find = [this](QString cid, QString id) { return find(this, std::move(cid), std::move(id)); };
        d.outbox = box.get();
        return d;
    }

    // Notes the question before answering, so tests can see which target each record led to.
    static QCoro::Task<QString> conversationOf(ResumeTest* t, std::optional<QString> group, std::optional<QString> peer)
    {
        t->asked.append({group, peer});
        co_return group ? "sg_" + *group : "si_alice_" + peer.value_or(QString());
    }
    // Three outcomes for an id: an error, no message, or the held copy.
    static QCoro::Task<std::optional<openim::Message>> find(ResumeTest* t, QString, QString id)
    {
        if (t->failingLookUps.contains(id))
            throw openim::OpenIMError("10005", "database busy");
        if (!t->held.contains(id))
            co_return std::nullopt;
        co_return t->held.value(id);
    }

    // The default type is one that counts as an upload, as only uploads go through the start and
    // end hooks.
    void hold(const QString& id, int status, int type = 102)
    {
        openim::Message m = message(id, type);
        m.status = status;
        held.insert(id, m);
    }
};

// One record for each fate. Status 3 is sent again, status 2 and a message no longer held are
// forgotten, status 1 is left alone, and a failing look-up skips its own record without stopping
// the others.
TEST_F(ResumeTest, FailedUploadsAreSentAgainSentOrLostOnesForgottenSendingOnesLeft)
{
    const qint64 at = kNow - 60000;
    // QString::arg() replaces each occurrence of %1, so one argument gives all six records the
    // same time.
    stored(QStringLiteral(R"([{"id":"failed","u":"bob","at":%1},{"id":"sent","u":"bob","at":%1},)"
                          R"({"id":"gone","g":"g1","at":%1},{"id":"sending","g":"g1","at":%1},)"
                          R"({"id":"unreadable","u":"bob","at":%1},{"id":"group-failed","g":"g1","at":%1}])")
               .arg(at));
    hold("failed", 3);
    hold("sent", 2);
    hold("sending", 1);
    // Status 3 would be sent again if it could be read, so its absence from the deliveries comes
    // from the failing look-up.
    hold("unreadable", 3);
    hold("group-failed", 3, 104);
    failingLookUps = {"unreadable"};

    await(im::resumeUploadsWith(deps()));

    EXPECT_EQ(core.deliveredIDs(), (QStringList{"failed", "group-failed"}));
    // The target is taken from the stored record, as the core's message alone is not asked where
    // it was going.
    EXPECT_EQ(core.delivered[0].peer, "bob");
    EXPECT_EQ(core.delivered[0].group, std::nullopt);
    EXPECT_EQ(core.delivered[1].peer, std::nullopt);
    EXPECT_EQ(core.delivered[1].group, "g1");
    // The resent ones ended; the sending one and the unreadable one wait for next time.
    EXPECT_EQ(ids(), (QStringList{"sending", "unreadable"}));
    EXPECT_EQ(asked[0], (std::pair<std::optional<QString>, std::optional<QString>>{std::nullopt, "bob"}));
    // The third question belongs to "gone": its conversation is needed for the look-up that then
    // finds nothing.
    EXPECT_EQ(asked[2], (std::pair<std::optional<QString>, std::optional<QString>>{"g1", std::nullopt}));
}

TEST_F(ResumeTest, AResentUploadThatFailsAgainIsRememberedAgain)
{
    stored(QStringLiteral(R"([{"id":"failed","u":"bob","at":%1}])").arg(kNow - 10));
    hold("failed", 3);
    // Offline plus an offline error makes the outbox queue the upload, so its end hook does not
    // run and the record has to stay.
    core.online.set(false);
    core.script = {fails("10000")};
    await(im::resumeUploadsWith(deps()));
    // Queued while offline: still in flight, recorded anew.
    EXPECT_EQ(uploads->list("alice"), (QList<PendingUpload>{{"failed", "bob", std::nullopt, kNow}}));
}

TEST_F(ResumeTest, NobodySignedInResumesNothing)
{
    stored(QStringLiteral(R"([{"id":"failed","u":"bob","at":%1}])").arg(kNow - 10));
    hold("failed", 3);
    await(im::resumeUploadsWith(deps(std::nullopt)));
    // Without a user there is no list to read, so it stops before the first question and leaves
    // the records as they were.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(core.delivered.isEmpty());
    EXPECT_EQ(ids(), QStringList{"failed"});
}

// ---- into a conversation record ----

TEST(SubmitToConversation, GroupsGoByGroupIdOthersByPeerAndOnlyFailuresGiveFalse)
{
    // A send counts as failed only when the outbox throws. An empty result, as for the group
    // message queued while offline, gives true because the message is still going to be sent.
    const struct {
        int type;
        Outcome outcome;
        bool online;
        bool result;
        std::optional<QString> peer;
        std::optional<QString> group;
    } cases[] = {
        {3, ok(), true, true, std::nullopt, "g1"},
        {3, fails("10000"), false, true, std::nullopt, "g1"},  // queued while offline
        {1, ok(), true, true, "bob", std::nullopt},
        {1, fails("1000", "blocked"), true, false, "bob", std::nullopt},
        {1, fails("19999"), true, false, "bob", std::nullopt},
    };
    for (const auto& c : cases) {
        FakeCore core;
        core.online.set(c.online);
        core.script = {c.outcome};
        im::Outbox box(core.hooks());
        openim::ConversationInfo conversation;
        conversation.conversationType = c.type;
        // Both ids are filled in for each case, so the conversation type alone decides which is
        // used: type 3 takes the group, type 1 the peer.
        conversation.userID = QStringLiteral("bob");
        conversation.groupID = QStringLiteral("g1");
        EXPECT_EQ(await(im::submitToConversation(box, conversation, message("m1"))), c.result) << c.type;
        // Has to stop the test on failure, because the next checks read the first element.
        ASSERT_EQ(core.delivered.size(), 1);
        EXPECT_EQ(core.delivered[0].peer, c.peer);
        EXPECT_EQ(core.delivered[0].group, c.group);
    }
}

} // namespace
} // namespace kesh::test
