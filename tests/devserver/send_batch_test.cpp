// Sends stored in batches (one commit for the sends that arrive together):
// nothing acknowledged is lost or reordered, a send refused alone leaves its
// batch alone, and a failed commit refuses the whole batch.
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"
#include "server/im/im_module.h"
#include "server/im/im_store.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace kesh::test {
namespace {

struct SendBatchAnswer {
    int code = -1;
    QString message;
    QJsonObject data;
};

class SendBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        for (const char* id : {"amy", "ben", "cal", "rx"}) {
            fixture_.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens_[id] = fixture_.server().issueToken(id, devserver::TokenKind::Im);
        }
        const HttpAnswer created = http_.im(fixture_.httpsBase(), "group/create",
                                            {{"groupInfo", QJsonObject{{"groupName", "Batch"}}},
                                             {"memberUserIDs", QJsonArray{"ben", "cal", "rx"}}},
                                            tokens_.value("amy"));
        ASSERT_EQ(created.json().value("errCode").toInt(), 0) << created.body.constData();
        gid_ = created.json().value("data").toObject().value("groupID").toString();
        im_ = devserver::ImModule::of(fixture_.server());
        ASSERT_NE(im_, nullptr);
        QObject::connect(im_, &devserver::ImModule::delivered, im_, [this](const QJsonObject& m) {
            if (m.value("contentType").toInt() == 101)
                published_.append(m);
        });
    }

    static QJsonObject sendBatchText(const QString& id, const QString& to, const QString& text)
    {
        QJsonObject m{{"clientMsgID", id}, {"contentType", 101}, {"textElem", QJsonObject{{"content", text}}}};
        if (to.startsWith("g:")) {
            m.insert("sessionType", 3);
            m.insert("groupID", to.mid(2));
        } else {
            m.insert("sessionType", 1);
            m.insert("recvID", to);
        }
        return QJsonObject{{"message", m}};
    }

    // Queues a send on the module's batch; its answer lands in the returned slot.
    std::shared_ptr<SendBatchAnswer> queue(const QString& from, const QString& id, const QString& to, const QString& text)
    {
        auto answer = std::make_shared<SendBatchAnswer>();
        im_->queueSend(from, sendBatchText(id, to, text), [answer](int code, const QString& message, const QJsonValue& data) {
            answer->code = code;
            answer->message = message;
            answer->data = data.toObject();
        });
        return answer;
    }

    bool storedId(const QString& clientMsgId) const
    {
        return im_->store().scalar("SELECT 1 FROM im_messages WHERE client_msg_id = ?", {clientMsgId}).has_value();
    }

    DevServerFixture fixture_;
    HttpClient http_{fixture_.caCertPath()};
    QHash<QString, QString> tokens_;
    QString gid_;
    devserver::ImModule* im_ = nullptr;
    QList<QJsonObject> published_;
};

// Four senders over HTTPS at once, each sending its next message when the last
// is answered, into one group and each to rx alone: every acknowledged send is
// stored at the seq its answer gave and pushed once, in seq order per conversation.
TEST_F(SendBatchTest, ConcurrentSendersLoseAndReorderNothing)
{
    constexpr int kEach = 15;
    const QStringList senders{"amy", "ben", "cal", "rx"};
    struct Sender {
        QString user;
        std::unique_ptr<QNetworkAccessManager> nam;
        int sent = 0;
        QList<QJsonObject> acked; // the stored copies, in the order answered
        int failures = 0;
    };
    std::vector<Sender> all;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(fixture_.caCertPath(), QSsl::Pem));
    for (const QString& user : senders)
        all.push_back(Sender{user, std::make_unique<QNetworkAccessManager>(), 0, {}, 0});
    int open = 0;
    std::function<void(Sender&)> next = [&](Sender& s) {
        if (s.sent == kEach)
            return;
        const int n = s.sent++;
        // Alternating between the group and a one-to-one chat with rx (amy with ben for rx itself).
        const QString to = n % 2 == 0 ? "g:" + gid_ : (s.user == "rx" ? QString("amy") : QString("rx"));
        QNetworkRequest req(QUrl(fixture_.httpsBase() + "/im-api/msg/send_msg"));
        req.setSslConfiguration(tls);
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        req.setRawHeader("token", tokens_.value(s.user).toUtf8());
        const QJsonObject body = sendBatchText(QString("%1-%2").arg(s.user).arg(n), to, QString("text %1").arg(n));
        QNetworkReply* reply = s.nam->post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
        ++open;
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, sender = &s] {
            --open;
            const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
            if (answer.value("errCode").toInt() == 0)
                sender->acked.append(answer.value("data").toObject());
            else
                ++sender->failures;
            reply->deleteLater();
            next(*sender);
        });
    };
    for (Sender& s : all)
        next(s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open == 0 && std::all_of(all.begin(), all.end(), [&](const Sender& s) {
                                                 return s.sent == kEach;
                                             }); },
                                60000));

    QHash<QString, qint64> ackedSeq; // client id -> seq
    QHash<QString, QString> ackedConv;
    for (const Sender& s : all) {
        EXPECT_EQ(s.failures, 0) << s.user.toStdString();
        EXPECT_EQ(s.acked.size(), kEach) << s.user.toStdString();
        QHash<QString, qint64> lastSeq; // a sender's own messages climb in each conversation
        for (const QJsonObject& m : s.acked) {
            const QString cid = m.value("sessionType").toInt() == 3 ? "sg_" + m.value("groupID").toString()
                                                                     : devserver::singleConversationId(s.user, m.value("recvID").toString());
            const qint64 seq = m.value("seq").toInteger();
            EXPECT_GT(seq, lastSeq.value(cid)) << m.value("clientMsgID").toString().toStdString();
            lastSeq[cid] = seq;
            ackedSeq[m.value("clientMsgID").toString()] = seq;
            ackedConv[m.value("clientMsgID").toString()] = cid;
        }
    }
    ASSERT_EQ(ackedSeq.size(), int(senders.size()) * kEach);

    // Stored where the answers said.
    for (auto it = ackedSeq.cbegin(); it != ackedSeq.cend(); ++it) {
        const auto stored = im_->store().messageByClientId(ackedConv.value(it.key()), it.key());
        ASSERT_TRUE(stored) << it.key().toStdString();
        EXPECT_EQ(stored->value("seq").toInteger(), it.value()) << it.key().toStdString();
    }
    // Pushed once each, in seq order within each conversation.
    EXPECT_EQ(published_.size(), ackedSeq.size());
    QHash<QString, qint64> pushedUpTo;
    QSet<QString> pushed;
    for (const QJsonObject& m : published_) {
        const QString id = m.value("clientMsgID").toString();
        const QString cid = ackedConv.value(id);
        EXPECT_FALSE(pushed.contains(id)) << id.toStdString();
        pushed.insert(id);
        EXPECT_EQ(m.value("seq").toInteger(), ackedSeq.value(id)) << id.toStdString();
        EXPECT_GT(m.value("seq").toInteger(), pushedUpTo.value(cid)) << id.toStdString();
        pushedUpTo[cid] = m.value("seq").toInteger();
    }
}

// Sends refused for their own reasons (a repeated client id, a sender outside
// the group) are answered with their errors; the rest of their batch is
// stored with consecutive seqs and pushed.
TEST_F(SendBatchTest, ASendRefusedAloneLeavesItsBatchStored)
{
    const QString group = "g:" + gid_;
    auto first = queue("amy", "one", group, "one");
    im_->flushSends();
    ASSERT_EQ(first->code, 0) << first->message.toStdString();
    const qint64 base = first->data.value("seq").toInteger();
    fixture_.server().createUser("out", "OUT");

    struct Case {
        const char* from;
        const char* id;
        int code;
    };
    const Case cases[] = {
        {"ben", "two", 0},
        {"cal", "one", devserver::ImError::Repeated},
        {"out", "three", devserver::ImError::NotInGroup},
        {"ben", "two", devserver::ImError::Repeated}, // the same id twice within one batch
        {"cal", "four", 0},
    };
    QList<std::shared_ptr<SendBatchAnswer>> answers;
    for (const Case& c : cases)
        answers << queue(c.from, c.id, group, c.id);
    EXPECT_EQ(answers.first()->code, -1); // nothing answered before the commit
    im_->flushSends();
    for (qsizetype i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i]->code, cases[i].code) << i;
    EXPECT_EQ(answers[0]->data.value("seq").toInteger(), base + 1);
    EXPECT_EQ(answers[4]->data.value("seq").toInteger(), base + 2);
    EXPECT_EQ(im_->store().maxSeq("sg_" + gid_), base + 2);
    QStringList pushedIds;
    for (const QJsonObject& m : published_)
        pushedIds << m.value("clientMsgID").toString();
    EXPECT_EQ(pushedIds, (QStringList{"one", "two", "four"}));
}

// A commit that fails (here a deferred constraint that only COMMIT checks)
// refuses every send of its batch: none stored, pushed or counted; the next
// batch is stored as usual.
TEST_F(SendBatchTest, AFailedCommitRefusesEverySendOfItsBatch)
{
    QSqlQuery sql(fixture_.server().db());
    for (const char* statement : {
             "CREATE TABLE sendbatch_parent (id TEXT PRIMARY KEY)",
             "CREATE TABLE sendbatch_child (p TEXT REFERENCES sendbatch_parent(id) DEFERRABLE INITIALLY DEFERRED)",
             "CREATE TRIGGER sendbatch_poison AFTER INSERT ON im_messages WHEN NEW.body LIKE '%poison%'"
             " BEGIN INSERT INTO sendbatch_child VALUES ('missing'); END",
         })
        ASSERT_TRUE(sql.exec(QString::fromLatin1(statement))) << statement;
    const QString group = "g:" + gid_;
    const qint64 before = im_->store().maxSeq("sg_" + gid_);

    const QList<std::shared_ptr<SendBatchAnswer>> batch{queue("amy", "a1", group, "fine"),
                                                        queue("ben", "a2", "cal", "fine too"),
                                                        queue("cal", "a3", group, "poison")};
    im_->flushSends();
    for (const auto& a : batch) {
        EXPECT_EQ(a->code, devserver::ImError::Internal);
        EXPECT_TRUE(a->data.isEmpty());
    }
    for (const char* id : {"a1", "a2", "a3"})
        EXPECT_FALSE(storedId(id)) << id;
    EXPECT_TRUE(published_.isEmpty());
    EXPECT_EQ(im_->store().maxSeq("sg_" + gid_), before);

    auto after = queue("amy", "a4", group, "after");
    im_->flushSends();
    EXPECT_EQ(after->code, 0) << after->message.toStdString();
    EXPECT_EQ(after->data.value("seq").toInteger(), before + 1);
    EXPECT_TRUE(storedId("a4"));
}

} // namespace
} // namespace kesh::test
