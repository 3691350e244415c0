/*
 * Pins how notes, access rules, tags, links and the chat messages about notes are read from JSON,
 * cleaned and written back. Reading is forgiving: a bad field or rule falls back to a default or
 * is dropped, while a message that is no note card or mention gives no result. Written JSON is
 * compared as text, so the order of its keys counts too. The link test replaces process-wide
 * origins and must put them back.
 */
#include "src/api/notes/note_records.h"
#include "src/i18n/i18n.h"
#include "src/im/notes/note_messages.h"
#include "src/im/notes/note_rules.h"
#include "src/util/share_link.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace kesh::api;
using namespace kesh::notes;

namespace {

// Text that does not parse gives an empty object, so a typo in a literal would quietly test the
// defaults.
QJsonObject noteRecordObj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(NoteRecords, EmptyObjectDefaults)
{
    const Note n = Note::fromJson({});
    EXPECT_EQ(n.id, "");
    EXPECT_EQ(n.version, 0);
    // A missing role means owner for a full note, but stays empty in a summary.
    EXPECT_EQ(n.role, "owner");
    // The default document is a lone line break, not an empty list of operations.
    EXPECT_EQ(n.delta, R"({"ops":[{"insert":"\n"}]})");
    EXPECT_TRUE(n.access.isPrivate());
    EXPECT_FALSE(n.shareOff);
    EXPECT_EQ(NoteSummary::fromJson({}).role, "");
}

TEST(NoteAccess, ReadingDropsBadRules)
{
    // Just g1 and u1 survive. g2 has "admin" as a member role, g3 an empty one, the next group has
    // no id and 7 is no object; u2 claims "owner", and the id 5 is not a text. The unknown value
    // for everyone becomes empty.
    const NoteAccess a = NoteAccess::fromJson(noteRecordObj(R"({
        "everyone":"admin","friends":"view",
        "groups":[{"id":"g1","member":"view","admin":"edit"},{"id":"g2","member":"admin","admin":"edit"},
                  {"id":"g3","member":"","admin":"view"},{"id":"","member":"view","admin":"view"},7],
        "users":[{"id":"u1","role":"edit"},{"id":"u2","role":"owner"},{"id":5,"role":"view"}]})"));
    EXPECT_EQ(a.everyone, "");
    EXPECT_EQ(a.friends, "view");
    ASSERT_EQ(a.groups.size(), 1);
    EXPECT_EQ(a.groups[0], (NoteGroupRule{"g1", "view", "edit"}));
    ASSERT_EQ(a.users.size(), 1);
    EXPECT_EQ(a.users[0], (NoteUserRule{"u1", "edit"}));
    EXPECT_FALSE(a.isPrivate());
    EXPECT_EQ(a.toJsonText(),
              R"({"everyone":"","friends":"view","groups":[{"id":"g1","member":"view","admin":"edit"}],"users":[{"id":"u1","role":"edit"}]})");
    EXPECT_EQ(a.toString(), "NoteAccess(everyone: , friends: view, groups: [NoteGroupRule(g1, view, edit)], users: [NoteUserRule(u1, edit)])");
}

TEST(NoteAccess, EqualityHashAndCopy)
{
    const char* json = R"({"friends":"edit","users":[{"id":"a","role":"view"},{"id":"b","role":"edit"}]})";
    const NoteAccess a = NoteAccess::fromJson(noteRecordObj(json));
    const NoteAccess b = NoteAccess::fromJson(noteRecordObj(json));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // The same two users in another order: the lists compare by position, so the rules differ.
    const NoteAccess swapped = NoteAccess::fromJson(noteRecordObj(R"({"friends":"edit","users":[{"id":"b","role":"edit"},{"id":"a","role":"view"}]})"));
    EXPECT_NE(a, swapped);

    const NoteAccess c = a.copyWith(QStringLiteral("view"));
    EXPECT_EQ(c.everyone, "view");
    EXPECT_EQ(c.friends, "edit");
    EXPECT_EQ(c.users, a.users);
    // An empty value that is passed clears its field, while an argument left out keeps it, as the
    // copy above shows for friends and users.
    EXPECT_TRUE(a.copyWith(QString(), QString(), QList<NoteGroupRule>{}, QList<NoteUserRule>{}).isPrivate());
}

TEST(NoteSel, Reading)
{
    EXPECT_EQ(NoteSel::fromJson(QJsonValue(3)), std::nullopt);
    // Numbers are cut, not rounded, so 4.7 gives 4. A text is no number and reads as 0.
    EXPECT_EQ(NoteSel::fromJson(noteRecordObj(R"({"index":4.7,"length":"2"})")), (NoteSel{4, 0}));
    EXPECT_EQ(NoteSel({2, 5}).toString(), "NoteSel(2, 5)");
}

TEST(NoteTags, Cleaning)
{
    struct Case {
        QStringList in;
        QStringList want;
    };
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QStringLiteral("t%1").arg(i);
    // Tags that differ just in case collapse into the first spelling, and leading ASCII or
    // full-width hash signs go. The limit of 20 counts characters, not UTF-16 units: an emoji
    // takes two units, yet 20 whole ones remain. Nineteen letters plus " b" are cut after the
    // space, which is then trimmed, leaving 19. At most ten tags are kept.
    const Case cases[] = {
        {{"Work", "work", "WORK"}, {"Work"}},
        {{"##rust", "＃＃go", " # spaced "}, {"rust", "go", "spaced"}},
        {{"   ", "#", ""}, {}},
        {{QString(25, u'a')}, {QString(20, u'a')}},
        {{QStringLiteral("😀").repeated(21)}, {QStringLiteral("😀").repeated(20)}},
        {{QString(19, u'a') + " b"}, {QString(19, u'a')}},
        {twelve, twelve.mid(0, 10)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanNoteTags(c.in), c.want) << c.in.join('|').toStdString();
}

TEST(NoteLinks, OnlyWebAndOwnLinksOpen)
{
    kesh::setShareOriginsForTesting(QStringLiteral("https://srv.test"), QStringLiteral("https://web.test"));
    EXPECT_EQ(noteLink("n1"), "https://web.test/note/n1");
    // The last address shows that the case of the scheme does not matter.
    for (const char* ok : {"https://example.com/a?b=1", "http://example.com", "HTTPS://EXAMPLE.COM/x"})
        EXPECT_TRUE(checkNoteLink(QString::fromLatin1(ok)).open) << ok;
    EXPECT_TRUE(checkNoteLink(noteLink("n1")).open);
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https:///nohost", "http:/x", "ftp://example.com",
                            "data:text/html,hi", "smb://host/share", "/usr/bin/xterm", "", "vbscript:x"}) {
        const LinkCheck c = checkNoteLink(QString::fromLatin1(bad));
        EXPECT_FALSE(c.open) << bad;
        EXPECT_FALSE(c.refusal.isEmpty()) << bad;
    }
    // Restores the process-wide origins for later tests. The checks above use EXPECT, which does
    // not leave the function on failure, so this line is still reached.
    kesh::setShareOriginsForTesting(std::nullopt, std::nullopt);
}

// Wraps the data as a text inside a custom message. Content type 110 is the one the parsers
// accept; the card test changes it to 101 to see the same data refused.
QJsonObject custom(const char* data, const char* sendID = "peer", const char* nick = "Ann")
{
    return QJsonObject{{"contentType", 110}, {"customElem", QJsonObject{{"data", QString::fromUtf8(data)}}},
                       {"sendID", sendID}, {"senderNickname", nick}};
}

TEST(NoteCards, ReadAndWrite)
{
    // A note id is enough when share is empty, and the numeric preview reads as empty. With both
    // ids empty there is no card.
    const auto card = parseNoteCard(custom(R"({"type":"notecard","share":"","note":"n1","title":"T","preview":5})"));
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(*card, (NoteCard{"", "n1", "T", "", ""}));
    EXPECT_EQ(parseNoteCard(custom(R"({"type":"notecard","share":"","note":""})")), std::nullopt);
    EXPECT_EQ(parseNoteCard(custom(R"({"type":"other","share":"s"})")), std::nullopt);
    EXPECT_EQ(parseNoteCard(custom("not json")), std::nullopt);
    QJsonObject text = custom(R"({"type":"notecard","share":"s"})");
    text["contentType"] = 101;
    EXPECT_EQ(parseNoteCard(text), std::nullopt);

    // An empty note id is left out of the JSON; withNote makes the key appear, right after share.
    EXPECT_EQ(NoteCard({"s1", "", "T", "P", "th"}).toData(), R"({"type":"notecard","share":"s1","title":"T","preview":"P","thumb":"th"})");
    const NoteCard withNote = NoteCard{"s1", "", "T", "P", "th"}.withNote("n9");
    EXPECT_EQ(withNote.toData(), R"({"type":"notecard","share":"s1","note":"n9","title":"T","preview":"P","thumb":"th"})");
    EXPECT_EQ(NoteCard::fromData(withNote.toData()), withNote);
}

TEST(NoteMentions, TipsAndTexts)
{
    const QJsonObject tip = custom(R"({"type":"kesh.note","op":"mention","note":"n1","title":"Plan","comment":"c1"})");
    EXPECT_EQ(noteMentionOf(tip), (NoteMention{"n1", "c1", "Plan"}));
    EXPECT_TRUE(isNoteTip(tip));
    // Each text contains "kesh.note" yet is no tip, so searching for that word is not enough: the
    // type must match exactly, the op must be mention and the note id must not be empty.
    const char* notTips[] = {R"({"type":"kesh.note","op":"edit","note":"n1"})", R"({"type":"kesh.note","op":"mention","note":""})",
                             R"({"type":"kesh.noter","op":"mention","note":"n"})", R"({"type":"x","op":"mention","note":"n","kesh.note":1})",
                             "kesh.note"};
    for (const char* data : notTips) {
        EXPECT_FALSE(isNoteTip(custom(data))) << data;
        EXPECT_EQ(noteMentionText(custom(data), QString("me"), QString("Bob")), std::nullopt) << data;
        EXPECT_EQ(noteMentionSummary(custom(data), QString("me"), QString("Bob")), std::nullopt) << data;
    }

    using kesh::t;
    const QString other = t("im.serviceText.other");
    EXPECT_EQ(noteMentionText(tip, QString("me"), QString("Bob")), t("noteCollab.mentionTip", {{"name", "Ann"}, {"title", "Plan"}}));
    // With no nickname and no title, the text falls back to the general word for a person and the
    // name for an untitled document.
    EXPECT_EQ(noteMentionText(custom(R"({"type":"kesh.note","op":"mention","note":"n"})", "peer", ""), std::nullopt, std::nullopt),
              t("noteCollab.mentionTip", {{"name", other}, {"title", t("noteCollab.untitledDoc")}}));
    // Sent by the current user in a chat whose peer has no name.
    const QJsonObject mine = custom(R"({"type":"kesh.note","op":"mention","note":"n","title":"Plan"})", "me");
    // The sender equals the current user, so the text names the peer instead, here by the fallback
    // word.
    EXPECT_EQ(noteMentionText(mine, QString("me"), QString()), t("noteCollab.mentionTipMine", {{"title", "Plan"}, {"name", other}}));
    EXPECT_EQ(noteMentionSummary(mine, QString("me"), QString("Bob")), t("noteCollab.mentionSummaryMine", {{"name", "Bob"}}));
    EXPECT_EQ(noteMentionSummary(tip, QString("me"), QString("Bob")), t("noteCollab.mentionSummary"));
}

} // namespace
