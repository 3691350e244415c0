/*
 * Renders a subscriber's channel chat twice, with comments open and then folded, and passes each
 * state to the caller's save callback under its own name. Posts and statistics are fixed here and
 * matched by sequence number: the fake API's stats call is replaced by a coroutine that picks the
 * requested numbers from the table. The API and the sign flag must be set before the channel
 * loads, and a changed fold flag needs another load. The page is settled and flushed before both
 * captures.
 */
#include "tests/ui_chat_channel/gallery_channel.h"
#include "tests/ui/gallery_settle.h"

#include <QCoreApplication>

#include "src/theme/build_theme.h"
#include "tests/ui_chat_channel/channel_page_fixture.h"

namespace kesh::test {

namespace {

using ui::chat::testing::ChannelPage;

api::Reactions channelGalleryReactions(QList<std::pair<QString, qint64>> counts, QString mine = {})
{
    api::Reactions r;
    r.counts = std::move(counts);
    r.mine = std::move(mine);
    return r;
}

api::ChannelComment channelGalleryComment(const QString& id, const QString& name, const QString& text,
                                          api::Reactions reactions, QList<api::QuotedFloor> chain = {})
{
    api::ChannelComment c;
    c.id = id;
    c.name = name;
    c.text = text;
    c.reactions = std::move(reactions);
    c.chain = std::move(chain);
    return c;
}

// Five posts of the channel's editor, the newest last.
QList<openim::Message> channelGalleryPosts()
{
    const char* texts[] = {
        "Welcome to Trail News! Route updates, closures and weekend picks, every morning.",
        "Trail report: the ridge path is dry again after the storm. Expect mud below the second bridge.",
        "Weekend pick: the river loop. 14 km, about four hours with breaks, lunch spot by the waterfall.",
        "Heads-up: the upper loop closes on Monday for bridge repairs (two weeks).",
        "Sunrise from the east summit this morning. Who else was up there?",
    };
    QList<openim::Message> posts = ui::chat::testing::channelPosts(5);
    // The loop runs over the posts but also indexes the texts, so the number asked of channelPosts
    // must not exceed the five strings above.
    for (int i = 0; i < posts.size(); ++i) {
        posts[i].textElem->content = QString::fromUtf8(texts[i]);
        posts[i].senderNickname = QStringLiteral("Lena Ortiz");
        // Posts are two hours apart, from 07:30 for the first to 15:30 for the fifth, which keeps
        // the newest last and the picture the same on every run.
        posts[i].sendTime = QDateTime(QDate(2026, 12, 16), QTime(7, 30)).addSecs(qint64(i) * 2 * 3600).toMSecsSinceEpoch();
    }
    return posts;
}

// Keys are the posts' sequence numbers, starting at 1, so entry 3 belongs to the third text above,
// the river loop.
QMap<qint64, api::ChannelStat> channelGalleryStats()
{
    const QString thumb = QStringLiteral("👍"), heart = QStringLiteral("❤️"), fire = QStringLiteral("🔥"),
                  party = QStringLiteral("🎉"), wow = QStringLiteral("😮"), sad = QStringLiteral("😢");
    QMap<qint64, api::ChannelStat> out;
    api::ChannelStat s;
    s.views = 4210;
    s.reactions = channelGalleryReactions({{thumb, 86}, {heart, 31}, {party, 12}});
    out.insert(1, s);
    // The same variable is reused for each post; clearing it keeps views, comment counts and
    // latest comments from leaking into the next entry.
    s = {};
    s.views = 2875;
    s.comments = 0;
    s.reactions = channelGalleryReactions({{thumb, 40}, {fire, 3}}, thumb);
    out.insert(2, s);
    s = {};
    s.views = 1932;
    // The total is independent of the list below: seven comments are counted while only two are
    // supplied as the latest.
    s.comments = 7;
    s.reactions = channelGalleryReactions({{heart, 58}, {thumb, 21}, {fire, 9}}, heart);
    s.latest = {channelGalleryComment(QStringLiteral("k1"), QStringLiteral("Mia Chen"),
                                      QStringLiteral("Did it last Sunday, the waterfall is worth every step."),
                                      channelGalleryReactions({{thumb, 6}}, thumb)),
                channelGalleryComment(QStringLiteral("k2"), QStringLiteral("Ola Nowak"),
                                      QStringLiteral("Is the lunch spot shaded? Bringing the kids."), {},
                                      {api::QuotedFloor{QStringLiteral("Mia Chen"),
                                                        QStringLiteral("Did it last Sunday, the waterfall is worth every step."),
                                                        false}})};
    out.insert(3, s);
    s = {};
    s.views = 1204;
    s.comments = 2;
    s.reactions = channelGalleryReactions({{wow, 14}, {sad, 22}});
    s.latest = {channelGalleryComment(QStringLiteral("k3"), QStringLiteral("Kai Morgan"),
                                      QStringLiteral("Any detour for the bridge?"), channelGalleryReactions({{thumb, 2}})),
                channelGalleryComment(QStringLiteral("k4"), QStringLiteral("Lena Ortiz"),
                                      QStringLiteral("Yes, follow the blue marks along the old mill road."),
                                      channelGalleryReactions({{thumb, 9}, {heart, 3}}))};
    out.insert(4, s);
    s = {};
    s.views = 318;
    s.reactions = channelGalleryReactions({{fire, 17}, {heart, 5}, {party, 2}});
    out.insert(5, s);
    return out;
}

// Takes the numbers by value so that the coroutine's frame owns them and does not depend on the
// caller's list.
QCoro::Task<QMap<qint64, api::ChannelStat>> channelGalleryAnswer(QList<qint64> seqs)
{
    const QMap<qint64, api::ChannelStat> all = channelGalleryStats();
    QMap<qint64, api::ChannelStat> out;
    // A number without an entry is left out of the answer instead of getting empty statistics.
    for (qint64 seq : seqs)
        if (all.contains(seq))
            out.insert(seq, all.value(seq));
    co_return out;
}

} // namespace

void chatChannelStatsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    ChannelPage p(false, 20, 0, channelGalleryPosts());
    applyTheme(p.page.get(), buildTheme(b));
    p.page->resize(560, 1100);
    p.api.info.sign = true;
    // Starts from the fixture's complete API and swaps only the stats call, so the other calls
    // still go to the fake.
    ui::chat::ChatChannelApi api = p.api.api();
    api.stats = [](QString, QList<qint64> seqs) { return channelGalleryAnswer(std::move(seqs)); };
    p.host().channel().setApi(api);
    // A subscriber of the channel: the mute bar in the composer's place.
    p.extras().setStanding(ui::chat::testing::channelStanding(true, 20));
    await(p.host().channel().loadChannel());
    p.sweep();
    kesh::test::settleGallery();
    // The first settle lets pending work finish, the flush applies the page's state, and the
    // second settle lets the layout follow before the capture.
    p.page->state().flush();
    kesh::test::settleGallery();
    save(p.page.get(), QStringLiteral("chat-channel-stats"));

    // Comments folded by the channel: each footer carries the comment count, no panels.
    p.api.info.commentFold = true;
    await(p.host().channel().loadChannel());
    kesh::test::settleGallery();
    p.page->state().flush();
    kesh::test::settleGallery();
    save(p.page.get(), QStringLiteral("chat-channel-stats-folded"));
}

} // namespace kesh::test
