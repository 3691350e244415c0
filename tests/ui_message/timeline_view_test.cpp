/*
 * Drives a shown timeline with real mouse and menu events and checks what the delegate lays out,
 * which signals it emits and what state it keeps for a message. A typical test adds messages,
 * finds a target through the fixture's point helpers, clicks it, then reads a signal spy or asks
 * for the layout again. Bot messages count as such only when their sender is known as a bot, so
 * each test starts with kBot already looked up. Network, player and preview work is replaced by
 * small coroutines, some held open until the test completes them.
 */
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "src/im/bots/bot_peers.h"
#include "src/im/msg/rich_content.h"
#include "src/media/cached_url_image.h"
#include "src/media/voice_playback.h"
#include "src/ui/widgets/emoji_text.h"
#include "src/util/one_shot.h"
#include "tests/ui_message/timeline_fixture.h"

using namespace kesh;
using namespace kesh::ui::message;
using namespace kesh::ui::message::testing;

namespace {

const QString kBot = QStringLiteral("bot1");

// Peers that know kBot as a bot once its answer is in.
std::unique_ptr<bots::BotPeers> knownBotPeers()
{
    auto peers = std::make_unique<bots::BotPeers>([](QString userID) -> QCoro::Task<std::optional<api::BotProfile>> {
        if (userID != kBot)
            co_return std::nullopt;
        api::BotProfile p;
        p.id = userID;
        co_return p;
    });
    // Starts the lookup; the wait below matters because a bot message is laid out as plain text
    // until the answer is cached.
    peers->prefetch(kBot);
    EXPECT_TRUE(QTest::qWaitFor([&] { return peers->cached(kBot).has_value(); }, 2000));
    return peers;
}

class TimelineViewTest : public TimelineFixture {
protected:
    void SetUp() override
    {
        // The base has to run first, as it creates the model that is given the peers here.
        TimelineFixture::SetUp();
        peers = knownBotPeers();
        model->setBotPeers(peers.get());
    }
    // Members of this class are destroyed before those of the fixture, so without this reset the
    // peers would go while the model still pointed to them.
    void TearDown() override { view.reset(); }
    std::unique_ptr<bots::BotPeers> peers;
};

// Adds up the spoiler ranges that are still covered in all text boxes of the row; a revealed
// message gives 0.
int coveredSpoilers(const RowLayout& layout)
{
    int n = 0;
    for (const auto& box : layout.texts)
        n += int(box.spoilers.size());
    return n;
}

// The pieces of the row's content kind named part.
int partsOf(const RowLayout& layout, const char* part)
{
    // Other piece kinds are left out, so a part name counts only where the message's own content
    // drew it.
    return int(std::count_if(layout.pieces.begin(), layout.pieces.end(), [part](const Piece& p) {
        return p.kind == PieceKind::Content && p.part == QLatin1String(part);
    }));
}

} // namespace

TEST_F(TimelineViewTest, TextLinkTapOpensTheMatchedAddress)
{
    add(textMessage(QStringLiteral("t1"), QStringLiteral("peer"), QStringLiteral("go https://h.example/a. now")));
    QSignalSpy opened(view->messageDelegate(), &MessageDelegate::linkActivated);
    // A tap on plain text beside the address opens nothing, which shows that the link zone ends
    // with the address.
    click(pointAt(QStringLiteral("t1"), QStringLiteral("now")));
    EXPECT_EQ(opened.count(), 0);
    click(pointAt(QStringLiteral("t1"), QStringLiteral("h.example")));
    ASSERT_EQ(opened.count(), 1);
    // In the text itself the link runs up to the space, so its full stop belongs to it; the
    // preview card further down drops that stop.
    EXPECT_EQ(opened.at(0).at(0).toString(), QStringLiteral("https://h.example/a."));
}

TEST_F(TimelineViewTest, SpoilerTapUncoversEverySpoilerOfThatMessageOnly)
{
    const QString text = QStringLiteral("aaa secret bbb hidden");
    // "secret" takes units 4 to 9 and "hidden" 15 to 20, which gives two separate spoilers in one
    // text.
    const QJsonArray ents{ent("spoiler", 4, 6), ent("spoiler", 15, 6)};
    add(botMessage(QStringLiteral("b1"), kBot, text, ents));
    add(botMessage(QStringLiteral("b2"), kBot, text, ents));
    ASSERT_EQ(coveredSpoilers(*layoutOf(QStringLiteral("b1"))), 2);

    click(pointAt(QStringLiteral("b1"), QStringLiteral("secret")));
    EXPECT_TRUE(view->messageDelegate()->stateOf(QStringLiteral("b1")).revealed);
    EXPECT_EQ(coveredSpoilers(*layoutOf(QStringLiteral("b1"))), 0);
    // The second message has the same text and sender, so only state kept by message id can tell
    // the two apart.
    EXPECT_FALSE(view->messageDelegate()->stateOf(QStringLiteral("b2")).revealed);
    EXPECT_EQ(coveredSpoilers(*layoutOf(QStringLiteral("b2"))), 2);

    // The state goes with the row.
    model->remove(QStringLiteral("b1"));
    // The same id comes back as a new row and starts covered again, so revealed state does not
    // outlive a removal.
    add(botMessage(QStringLiteral("b1"), kBot, text, ents));
    EXPECT_EQ(coveredSpoilers(*layoutOf(QStringLiteral("b1"))), 2);
}

TEST_F(TimelineViewTest, CoveredLinkOpensNothingUntilUncovered)
{
    const QString text = QStringLiteral("tap here please");
    // Both entities cover "here", units 4 to 7. The first tap is spent on uncovering and only the
    // second reaches the link.
    add(botMessage(QStringLiteral("b1"), kBot, text,
                   {ent("spoiler", 4, 4), ent("text_link", 4, 4, QStringLiteral("https://h.example/x"))}));
    QSignalSpy opened(view->messageDelegate(), &MessageDelegate::linkActivated);
    click(pointAt(QStringLiteral("b1"), QStringLiteral("here")));
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(view->messageDelegate()->stateOf(QStringLiteral("b1")).revealed);
    click(pointAt(QStringLiteral("b1"), QStringLiteral("here")));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), QStringLiteral("https://h.example/x"));
}

TEST_F(TimelineViewTest, UnsafeBotAddressesAreIgnored)
{
    struct Case {
        QString url;
        bool opens;
    };
    const Case cases[] = {
        {QStringLiteral("https://h.example/ok"), true},  {QStringLiteral("http://h.example"), true},
        {QStringLiteral("javascript:alert(1)"), false},  {QStringLiteral("ftp://h.example/f"), false},
        {QStringLiteral("https:///nohost"), false},      {QStringLiteral("mailto:a@h.example"), false},
        {QStringLiteral("file:///etc/passwd"), false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own id and so its own row; a reused id would replace the row before
        // it.
        const QString id = QStringLiteral("b%1").arg(n++);
        const QJsonArray keyboard{QJsonArray{QJsonObject{{"text", "Open"}, {"url", c.url}, {"data", "d"}}}};
        // The address is given twice, on the word "link" and on the button, which also carries
        // data. An accepted address therefore opens twice and a refused one not at all.
        add(botMessage(id, kBot, QStringLiteral("open link"), {ent("text_link", 5, 4, c.url)}, keyboard));
        // New spies in each round start from zero, so the counts belong to this address alone.
        QSignalSpy opened(view->messageDelegate(), &MessageDelegate::linkActivated);
        QSignalSpy pressed(view->messageDelegate(), &MessageDelegate::botButtonPressed);
        click(pointAt(id, QStringLiteral("link")));
        click(partCenter(id, QLatin1String("button")));
        EXPECT_EQ(opened.count(), c.opens ? 2 : 0) << c.url.toStdString();
        // A button with an address never sends its data.
        EXPECT_EQ(pressed.count(), 0) << c.url.toStdString();
    }
}

TEST_F(TimelineViewTest, AddressInCodeIsNotALink)
{
    const QString text = QStringLiteral("run https://h.example/c then https://h.example/p");
    // The code range starts at 4 and takes in the whole first address, units 4 to 22. The second
    // address lies outside it and still opens.
    add(botMessage(QStringLiteral("b1"), kBot, text, {ent("code", 4, 21)}));
    QSignalSpy opened(view->messageDelegate(), &MessageDelegate::linkActivated);
    click(pointAt(QStringLiteral("b1"), QStringLiteral("h.example/c")));
    EXPECT_EQ(opened.count(), 0);
    click(pointAt(QStringLiteral("b1"), QStringLiteral("h.example/p")));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), QStringLiteral("https://h.example/p"));
}

TEST_F(TimelineViewTest, BotTextBlocks)
{
    // A line, a code block, a line: the line breaks around the block are not drawn.
    const QString text = QStringLiteral("first\nint x;\nlast");
    // The block is units 6 to 11; the line breaks at 5 and 12 belong to neither the block nor the
    // drawn lines.
    add(botMessage(QStringLiteral("pre"), kBot, text, {ent("pre", 6, 6)}));
    auto layout = layoutOf(QStringLiteral("pre"));
    EXPECT_EQ(partsOf(*layout, "code"), 1);
    QStringList texts;
    for (const auto& box : layout->texts)
        texts << box.layout->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("first")));
    EXPECT_TRUE(texts.contains(QStringLiteral("int x;")));
    EXPECT_TRUE(texts.contains(QStringLiteral("last")));

    // Code inside a quote is inline code, not a code block.
    add(botMessage(QStringLiteral("quote"), kBot, QStringLiteral("say code here"), {ent("blockquote", 0, 13), ent("pre", 4, 4)}));
    // The code at 4 to 7 lies inside the quote at 0 to 12, so the quote stays the only block.
    layout = layoutOf(QStringLiteral("quote"));
    EXPECT_EQ(partsOf(*layout, "code"), 0);
    EXPECT_EQ(partsOf(*layout, "quote"), 1);

    // Overlapping blocks: the earlier one is the block.
    add(botMessage(QStringLiteral("overlap"), kBot, QStringLiteral("abcdefghij"), {ent("pre", 0, 6), ent("blockquote", 3, 7)}));
    // The code covers 0 to 5 and the quote begins at 3, inside it, so no quote block is drawn.
    layout = layoutOf(QStringLiteral("overlap"));
    EXPECT_EQ(partsOf(*layout, "code"), 1);
    EXPECT_EQ(partsOf(*layout, "quote"), 0);

    // A spoiler starting inside an emoji moves past its low half.
    const QString emoji = QStringLiteral("\U0001F600abc");
    // The emoji fills units 0 and 1. The spoiler asks for units 1 and 2; its start moves to 2
    // while its end stays, which leaves length 1, the letter "a".
    add(botMessage(QStringLiteral("emoji"), kBot, emoji, {ent("spoiler", 1, 2)}));
    layout = layoutOf(QStringLiteral("emoji"));
    // Without this check a layout with no spoiler would pass, since the loop below would have
    // nothing to compare.
    ASSERT_EQ(coveredSpoilers(*layout), 1);
    for (const auto& box : layout->texts)
        for (const auto& [start, length] : box.spoilers) {
            EXPECT_EQ(start, 2);
            EXPECT_EQ(length, 1);
        }
}

TEST_F(TimelineViewTest, ExpandableQuoteOpensAndCloses)
{
    const QString text = QStringLiteral("l1\nl2\nl3\nl4\nl5\nl6");
    add(botMessage(QStringLiteral("b1"), kBot, text, {ent("expandable_blockquote", 0, int(text.size()))}));
    // Taken before the first tap, as the closed height is what both later heights are compared
    // with.
    const qreal closedH = layoutOf(QStringLiteral("b1"))->size.height();
    click(partCenter(QStringLiteral("b1"), QLatin1String("expand")));
    EXPECT_TRUE(view->messageDelegate()->stateOf(QStringLiteral("b1")).expanded.contains(0));
    EXPECT_GT(layoutOf(QStringLiteral("b1"))->size.height(), closedH);
    // The point is worked out afresh, because opening the quote has given the row a new layout.
    click(partCenter(QStringLiteral("b1"), QLatin1String("expand")));
    EXPECT_TRUE(view->messageDelegate()->stateOf(QStringLiteral("b1")).expanded.isEmpty());
    EXPECT_EQ(layoutOf(QStringLiteral("b1"))->size.height(), closedH);
}

TEST_F(TimelineViewTest, OneRequestPerPendingButton)
{
    QList<QString> calls;
    QList<OneShot<api::BotCallbackResult>> answers;
    // Each press leaves its own open answer in the list, in the order of the calls, so the test
    // decides when and how each one ends.
    view->setBotCallback([&](QString, QString, QString data) -> QCoro::Task<api::BotCallbackResult> {
        calls.append(data);
        answers.append(OneShot<api::BotCallbackResult>());
        // The wait is held in this coroutine's own frame, so it does not depend on the list
        // element, which may move when a later press appends.
        auto wait = answers.last().wait();
        co_return co_await std::move(wait);
    });
    const QJsonArray keyboard{QJsonArray{QJsonObject{{"text", "A"}, {"data", "a"}}, QJsonObject{{"text", "B"}, {"data", "b"}}}};
    add(botMessage(QStringLiteral("b1"), kBot, QStringLiteral("pick"), {}, keyboard));
    const QPoint a = partCenter(QStringLiteral("b1"), QLatin1String("button"), 0);
    const QPoint b = partCenter(QStringLiteral("b1"), QLatin1String("button"), 1);
    click(a);
    // The first press is still unanswered, so this one makes no call; the list below holds a
    // single "a".
    click(a);
    EXPECT_EQ(calls, QList<QString>{QStringLiteral("a")});
    EXPECT_TRUE(view->messageDelegate()->stateOf(QStringLiteral("b1")).pending.contains(QStringLiteral("0:0")));
    // Pending state is kept per button, so B can be pressed while A waits: A is "0:0" and B "0:1".
    click(b);
    EXPECT_EQ(calls, (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    answers[0].complete(api::BotCallbackResult{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->messageDelegate()->stateOf(QStringLiteral("b1")).pending.contains(QStringLiteral("0:0")); }, 2000));
    EXPECT_TRUE(view->messageDelegate()->stateOf(QStringLiteral("b1")).pending.contains(QStringLiteral("0:1")));
    // With its answer in, A accepts a press again; this is the third call and so answers[2].
    click(a);
    EXPECT_EQ(calls.size(), 3);
    // A failed call has to release its button as well, or B would stay pending and the wait below
    // would time out.
    answers[1].fail(std::make_exception_ptr(std::runtime_error("down")));
    answers[2].complete(api::BotCallbackResult{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->messageDelegate()->stateOf(QStringLiteral("b1")).pending.isEmpty(); }, 2000));
}

TEST_F(TimelineViewTest, PayloadFromAPersonIsPlainTextUntilKnownAsBot)
{
    OneShot<std::optional<api::BotProfile>> answer;
    // Copies of a OneShot share one result: the lambda holds a copy, and completing the test's own
    // answer below wakes it.
    bots::BotPeers later([answer](QString) -> QCoro::Task<std::optional<api::BotProfile>> {
        auto wait = answer.wait();
        co_return co_await std::move(wait);
    });
    model->setBotPeers(&later);
    const QJsonArray keyboard{QJsonArray{QJsonObject{{"text", "Pay"}, {"url", "https://h.example/pay"}}}};
    // The payload is a bot's, but the sender is not yet known as one, so neither its kind nor its
    // keyboard is taken over.
    add(botMessage(QStringLiteral("p1"), QStringLiteral("newbie"), QStringLiteral("hello"), {}, keyboard));
    const int row = model->indexOf(QStringLiteral("p1"));
    EXPECT_EQ(model->index(row).data(TimelineModel::KindRole).toString(), QStringLiteral("text"));
    EXPECT_EQ(partsOf(*layoutOf(QStringLiteral("p1")), "button"), 0);

    // Set up after the message was added, so the signal waited for comes from the answer and not
    // from the insertion.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    api::BotProfile p;
    p.id = QStringLiteral("newbie");
    answer.complete(p);
    ASSERT_TRUE(changed.wait(2000));
    EXPECT_EQ(model->index(row).data(TimelineModel::KindRole).toString(), QStringLiteral("bot"));
    EXPECT_EQ(partsOf(*layoutOf(QStringLiteral("p1")), "button"), 1);
    // The peers are a local that goes before the view does, so the model has to let go of them
    // here.
    model->setBotPeers(nullptr);
}

TEST_F(TimelineViewTest, LayoutIsCachedPerWidthAndDroppedWhenTheRowChanges)
{
    add(textMessage(QStringLiteral("t1"), QStringLiteral("peer"), QStringLiteral("hello there")));
    const QModelIndex index = model->index(model->indexOf(QStringLiteral("t1")));
    auto* d = view->messageDelegate();
    // Pointers are compared, not contents: the same pointer means a cache hit. Holding on to first
    // also keeps a new layout from landing at its address and looking equal.
    const auto first = d->layoutFor(index, 500);
    EXPECT_EQ(d->layoutFor(index, 500), first);
    EXPECT_NE(d->layoutFor(index, 320), first);
    // The id is already present, so this replaces the row, and its layout at width 500 must be
    // built anew.
    add(textMessage(QStringLiteral("t1"), QStringLiteral("peer"), QStringLiteral("hello again, a longer text")));
    const auto changed = d->layoutFor(index, 500);
    EXPECT_NE(changed, first);
    EXPECT_EQ(changed->texts.first().layout->text(), QStringLiteral("hello again, a longer text"));
    // Switches to whichever brightness is not set, so this is a real change from either start; the
    // same row and width then give a new layout.
    d->setBrightness(d->env().brightness == Brightness::Dark ? Brightness::Light : Brightness::Dark);
    EXPECT_NE(d->layoutFor(index, 500), changed);
}

TEST_F(TimelineViewTest, HoverButtonReactsOnPress)
{
    // The row is built by hand because add() sets only the message and mine, and the button needs
    // canReact.
    MessageRow r;
    r.message = textMessage(QStringLiteral("t1"), QStringLiteral("peer"), QStringLiteral("react to me"));
    r.canReact = true;
    model->upsert(r);
    QSignalSpy react(view->messageDelegate(), &MessageDelegate::reactRequested);
    const QPoint button = zoneCenter(QStringLiteral("t1"), ZoneKind::HoverReact);
    // The row has to be hovered before the press, so the test waits until the delegate reports it.
    QTest::mouseMove(view->viewport(), button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->messageDelegate()->hovered() == QStringLiteral("t1"); }, 1000));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, button);
    ASSERT_EQ(react.count(), 1);
    EXPECT_EQ(react.at(0).at(0).toString(), QStringLiteral("t1"));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, button);
    // The signal belongs to the press; the release adds no second one.
    EXPECT_EQ(react.count(), 1);
}

TEST_F(TimelineViewTest, TextReservesRoomForTheTimeLine)
{
    // An empty bot text still keeps the reserve on its one line.
    add(botMessage(QStringLiteral("b1"), kBot, QString(), {}));
    const auto layout = layoutOf(QStringLiteral("b1"));
    ASSERT_FALSE(layout->texts.isEmpty());
    // With no letters to widen it, the line's width comes from the reserve alone.
    EXPECT_GE(layout->texts.last().size.width(), textReserve(false, false));
    // The time line sits inside the bubble, clear of the text's last line.
    add(textMessage(QStringLiteral("t1"), QStringLiteral("peer"), QStringLiteral("short")));
    const auto t = layoutOf(QStringLiteral("t1"));
    const auto meta = std::find_if(t->pieces.begin(), t->pieces.end(), [](const Piece& p) { return p.kind == PieceKind::Meta; });
    // Has to hold before meta is dereferenced below.
    ASSERT_NE(meta, t->pieces.end());
    EXPECT_TRUE(t->bubble.contains(meta->rect));
    const TextBox& box = t->texts.first();
    // Both sides are in row coordinates: the box's left edge plus the width of the line's text
    // must end before the time line starts.
    EXPECT_LE(box.pos.x() + box.layout->lineAt(0).naturalTextWidth(), meta->rect.left());
}

namespace {

// Plays until stopped.
class HeldPlayer : public media::VoicePlayer {
public:
    // Completes every open wait, which lets each playToEnd() run to its end as if playback had
    // finished, then forgets them.
    void stop() override
    {
        for (auto& s : open)
            s.complete(true);
        open.clear();
    }
    // Notes the path before it suspends, so a test can see that playback began while it is still
    // held open.
    QCoro::Task<void> playToEnd(QString path) override
    {
        paths.append(path);
        open.append(OneShot<bool>());
        // Kept in the coroutine's frame, since stop() clears the list that the OneShot came from.
        auto wait = open.last().wait();
        co_await std::move(wait);
    }
    QStringList paths;
    QList<OneShot<bool>> open;
};

} // namespace

TEST_F(TimelineViewTest, VoicePlaysOnlyFromOwnFilesOrSafeAddresses)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.m4a"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte is enough, as HeldPlayer records the path and does not read the file.
    f.write("x");
    f.close();
    auto player = std::make_unique<HeldPlayer>();
    // Ownership moves to VoicePlayback on the next line; this pointer is good only as long as the
    // player stays set there.
    HeldPlayer* held = player.get();
    media::VoicePlayback::setPlayer(std::move(player));
    // Both messages name the same existing file, so the sender and the mine flag are all that sets
    // them apart.
    auto voice = [&](const QString& id, const QString& from) {
        openim::Message m;
        m.clientMsgID = id;
        m.sendID = from;
        m.contentType = 103;
        m.soundElem.emplace().soundPath = file;
        m.soundElem->duration = 5;
        add(m, from == QStringLiteral("me"));
    };
    voice(QStringLiteral("own"), QStringLiteral("me"));
    voice(QStringLiteral("theirs"), QStringLiteral("peer"));
    // Another sender's path names a file here, but it is not theirs to play.
    click(partCenter(QStringLiteral("theirs"), QLatin1String("voice")));
    EXPECT_FALSE(media::VoicePlayback::playing().value().has_value());
    click(partCenter(QStringLiteral("own"), QLatin1String("voice")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held->paths.size() == 1; }, 2000));
    EXPECT_EQ(held->paths.first(), file);
    EXPECT_EQ(media::VoicePlayback::playing().value(), QStringLiteral("own"));
    // A tap on the message that is playing stops it, which ends the wait held by the player.
    click(partCenter(QStringLiteral("own"), QLatin1String("voice")));
    EXPECT_FALSE(media::VoicePlayback::playing().value().has_value());
    // Delivers events still queued from the playback before its player is taken away.
    QCoreApplication::sendPostedEvents();
    media::VoicePlayback::setPlayer(nullptr);
}

namespace {
// At namespace scope the file source coroutine reaches both without captures, whose lifetime would
// depend on the stored lambda.
QString g_pictureFile;
int g_pictureLoads = 0;
} // namespace

TEST_F(TimelineViewTest, RemotePicturesArriveAndRepaint)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.png"));
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(file));
    g_pictureFile = file;
    g_pictureLoads = 0;
    // The cache is shared by the whole process, so a picture left by an earlier test could hide
    // the load this one counts.
    media::CachedUrlImage::clearMemoryCache();
    media::CachedUrlImage::setFileSource([](QString) -> QCoro::Task<QString> {
        ++g_pictureLoads;
        co_return g_pictureFile;
    });
    const PixmapFn pixmap = view->messageDelegate()->env().pixmap;
    const QString url = QStringLiteral("https://127.0.0.1:8787/m/p.png");
    // The first request returns an empty pixmap at once and starts the load; the picture shows up
    // in a later call.
    EXPECT_TRUE(pixmap(url).isNull());
    EXPECT_TRUE(pixmap(url).isNull()); // one load per address
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pixmap(url).isNull(); }, 2000));
    EXPECT_EQ(pixmap(url).size(), QSize(40, 30));
    // The wait above asked for the same address again and again, yet the source ran once.
    EXPECT_EQ(g_pictureLoads, 1);
    EXPECT_TRUE(pixmap(file).isNull()); // local files are read by the painter itself
    // Source and cache are static, so both are put back for the tests that follow.
    media::CachedUrlImage::setFileSource({});
    media::CachedUrlImage::clearMemoryCache();
}

namespace {
int g_previewCalls = 0;
} // namespace

TEST_F(TimelineViewTest, LinkPreviewCardArrivesUnderTheText)
{
    // Reset here because the counter outlives a single run of the test.
    g_previewCalls = 0;
    view->setPreviewSource([](QString url) -> QCoro::Task<std::optional<api::LinkPreview>> {
        ++g_previewCalls;
        // Only the address without the full stop gets a card, so one looked up as "post." would
        // find nothing.
        if (url != QStringLiteral("https://h.example/post"))
            co_return std::nullopt;
        api::LinkPreview p;
        p.title = QStringLiteral("A post");
        p.site = QStringLiteral("Example");
        co_return p;
    });
    add(textMessage(QStringLiteral("t1"), QStringLiteral("peer"), QStringLiteral("read https://h.example/post.")));
    add(textMessage(QStringLiteral("t2"), QStringLiteral("peer"), QStringLiteral("and https://h.example/none")));
    // Asks for the layout on each call, so the wait below sees the card as soon as a new layout
    // has it.
    auto cards = [&](const QString& id) { return partsOf(*layoutOf(id), "preview"); };
    EXPECT_EQ(cards(QStringLiteral("t1")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cards(QStringLiteral("t1")) == 1; }, 2000));
    EXPECT_EQ(cards(QStringLiteral("t2")), 0);
    // One lookup for each of the two addresses, although the rows were laid out repeatedly during
    // the wait.
    EXPECT_EQ(g_previewCalls, 2);
    // A tap on the card opens the address without its trailing full stop.
    QSignalSpy opened(view->messageDelegate(), &MessageDelegate::linkActivated);
    const auto layout = layoutOf(QStringLiteral("t1"));
    // The view places the grown row before the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rowRect(QStringLiteral("t2")).top() >= layout->size.height(); }, 2000));
    const auto card = std::find_if(layout->pieces.begin(), layout->pieces.end(),
                                   [](const Piece& p) { return p.part == QLatin1String("preview"); });
    // The card was found in the layout taken after it arrived; an older layout would have no such
    // piece.
    click(view->rowRect(QStringLiteral("t1")).topLeft() + card->rect.center().toPoint());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), QStringLiteral("https://h.example/post"));
    // Closing punctuation is cut one after another: both the comma and the bracket after "c" go.
    EXPECT_EQ(im::msg::firstUrl(QStringLiteral("x https://a.b/c), y")), QStringLiteral("https://a.b/c"));
    EXPECT_FALSE(im::msg::firstUrl(QStringLiteral("none here")));
}

TEST_F(TimelineViewTest, SecondaryClickOnACodeBlockCopiesItsText)
{
    const QString text = QStringLiteral("see\nlet x = 1;\nok");
    // The block is units 4 to 13, "let x = 1;", without the line breaks on either side.
    add(botMessage(QStringLiteral("b1"), kBot, text, {ent("pre", 4, 10)}));
    // Emptied first, so that text left from before cannot pass for the copy.
    QGuiApplication::clipboard()->clear();
    QSignalSpy menu(view.get(), &TimelineView::menuRequested);
    const QPoint at = partCenter(QStringLiteral("b1"), QLatin1String("code"));
    // Sent straight to the viewport with both its local and its global position, as a menu event
    // from the mouse carries them.
    QContextMenuEvent onCode(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &onCode);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("let x = 1;"));
    EXPECT_EQ(menu.count(), 0);
    // Elsewhere on the bubble the message menu is asked for.
    const QPoint text1 = pointAt(QStringLiteral("b1"), QStringLiteral("see"));
    QContextMenuEvent onText(QContextMenuEvent::Mouse, text1, view->viewport()->mapToGlobal(text1));
    QCoreApplication::sendEvent(view->viewport(), &onText);
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).toString(), QStringLiteral("b1"));
}

TEST_F(TimelineViewTest, DragSelectsTextInsideOneBubble)
{
    add(textMessage(QStringLiteral("t1"), QStringLiteral("peer"), QStringLiteral("hello wide world")));
    openim::Message burn = textMessage(QStringLiteral("t2"), QStringLiteral("peer"), QStringLiteral("gone soon"));
    // Apart from its text, this field is what sets the second message apart from the first, and it
    // turns selection off.
    burn.ex = QStringLiteral("{\"burn\":10}");
    add(burn);
    // pointAt() gives the middle of the "w"; three pixels to the left put the start before that
    // letter, so it is included.
    const QPoint from = pointAt(QStringLiteral("t1"), QStringLiteral("wide")) - QPoint(3, 0);
    // Two characters on from "w" is the "r" of "world", and the selection ends before it, giving
    // "wide wo".
    const QPoint to = pointAt(QStringLiteral("t1"), QStringLiteral("world"), 2);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    // A move has no button that changed, but the left one is listed as held, which makes it a
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view->viewport()->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    EXPECT_EQ(view->selectedText(), QStringLiteral("wide wo"));
    // A click elsewhere clears it; burn-after-reading text is never selected.
    const QPoint b1 = pointAt(QStringLiteral("t2"), QStringLiteral("gone"));
    const QPoint b2 = pointAt(QStringLiteral("t2"), QStringLiteral("soon"));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, b1);
    QMouseEvent move2(QEvent::MouseMove, QPointF(b2), QPointF(view->viewport()->mapToGlobal(b2)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &move2);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, b2);
    // Empty for two reasons: the press dropped "wide wo", and the drag over this message selected
    // nothing new.
    EXPECT_EQ(view->selectedText(), QString());
}

// The emoji of a message's text are set larger than its letters, so that they
// stand as tall as the text around them.
TEST_F(TimelineViewTest, EmojiInTextAreSetAsTallAsTheText)
{
    add(textMessage(QStringLiteral("e1"), QStringLiteral("peer"), QString::fromUtf8("好啊 👍 ok")));
    const auto layout = layoutOf(QStringLiteral("e1"));
    ASSERT_FALSE(layout->texts.isEmpty());
    const QTextLayout& text = *layout->texts.first().layout;
    const int letters = text.font().pixelSize();
    // pixelSize() is -1 for a font sized in points, which would make the scaled size below
    // meaningless.
    ASSERT_GT(letters, 0);
    // The emoji starts at unit 3, after two Chinese characters and a space, and takes two units.
    const int at = int(text.text().indexOf(QString::fromUtf8("👍")));
    int emoji = 0, plain = 0;
    for (const QTextLayout::FormatRange& r : text.formats()) {
        // Formats that set no pixel size leave the base font's size alone, so they do not count as
        // enlarged.
        if (!r.format.hasProperty(QTextFormat::FontPixelSize))
            continue;
        if (r.start <= at && at < r.start + r.length)
            emoji = r.format.font().pixelSize();
        else
            plain = r.format.font().pixelSize();
    }
    EXPECT_EQ(emoji, qRound(letters * ui::kEmojiScale));
    // Still 0 only if no range away from the emoji sets a pixel size of its own.
    EXPECT_EQ(plain, 0) << "only the emoji are enlarged";
}
