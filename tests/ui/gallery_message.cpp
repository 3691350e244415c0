/*
 * Builds one fixed sample conversation and captures it as a timeline, behind the message menu, and
 * followed by a sticker panel. The small helpers assemble rows, sampleTimeline strings them
 * together, and messagePages puts them into views and hands each window to the caller's save
 * function. Pictures and link previews are answered by callbacks placed in the layout environment,
 * so they are drawn locally. Message times come from a shared counter that sampleTimeline resets,
 * which makes each call return the same rows.
 */
#include "tests/ui/gallery_message.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "src/im/bots/bot_peers.h"
#include "src/im/stickers/stickers.h"
#include "src/theme/build_theme.h"
#include "src/ui/message/message_menu.h"
#include "src/ui/message/pin_bar.h"
#include "src/ui/message/stranger_banner.h"
#include "src/ui/message/sticker_views.h"
#include "src/ui/message/timeline_view.h"

namespace kesh::gallery {

using namespace kesh::ui::message;

namespace {

// Prefix shared by the sample picture URLs. The pixmap callback in messagePages draws a picture
// for URLs that start with it and returns a null pixmap for others.
const QString kMedia = QStringLiteral("https://127.0.0.1:8787/media/");
// Milliseconds added to the fixed start time; base() advances it and sampleTimeline() sets it back
// to zero.
qint64 g_time = 0;

// Fills the fields that the sample messages share and moves the clock on by 47 seconds, so
// messages are dated in the order of the calls. The first one after a reset is at 09:12:47. The
// caller must still fill the content element that belongs to the type.
openim::Message base(const QString& id, const QString& from, const QString& name, int type)
{
    openim::Message m;
    m.clientMsgID = id;
    m.sendID = from;
    m.senderNickname = name;
    m.contentType = type;
    m.status = 2;
    g_time += 47 * 1000;
    m.sendTime = QDateTime(QDate(2026, 12, 16), QTime(9, 12)).toMSecsSinceEpoch() + g_time;
    return m;
}

// first and last tell where the row stands in a run of messages from one sender; the defaults
// describe a run of one. My own rows start as read and received rows carry no delivery state, so
// callers that need another state change the returned row.
MessageRow row(openim::Message m, bool mine, bool first = true, bool last = true)
{
    MessageRow r;
    r.message = std::move(m);
    r.mine = mine;
    r.first = first;
    r.last = last;
    r.delivery = mine ? std::optional<Delivery>(Delivery::read) : std::nullopt;
    r.canReact = true;
    return r;
}

// The mine flag picks the sender id, the nickname and the side together, so they cannot disagree.
MessageRow text(const QString& id, bool mine, const QString& body, bool first = true, bool last = true)
{
    auto m = base(id, mine ? kSelf : QStringLiteral("u_lin"), mine ? QStringLiteral("我") : QStringLiteral("林晓"), 101);
    m.textElem.emplace().content = body;
    return row(m, mine, first, last);
}

// Such a row has no message behind it: kind and text are set and the message keeps its default,
// with an empty clientMsgID. Date separators use the same path with another kind.
MessageRow service(const QString& textValue, MessageRow::Kind kind = MessageRow::Kind::Service)
{
    MessageRow r;
    r.kind = kind;
    r.text = textValue;
    return r;
}

// Chooses shape and colours from a word in the URL: "wide" gives 880 by 400, "clip" 640 by 360,
// and anything else, such as tall.jpg, a 600 by 800 portrait.
QPixmap samplePicture(const QString& url)
{
    const bool wide = url.contains(QLatin1String("wide"));
    const bool video = url.contains(QLatin1String("clip"));
    const QSize size = wide ? QSize(880, 400) : video ? QSize(640, 360) : QSize(600, 800);
    QPixmap px(size);
    QPainter p(&px);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, video ? QColor(0x22, 0x55, 0x88) : wide ? QColor(0xF0, 0x9A, 0x3E) : QColor(0x5B, 0xA3, 0x7A));
    g.setColorAt(1, video ? QColor(0x10, 0x20, 0x38) : wide ? QColor(0xC8, 0x3A, 0x57) : QColor(0x1D, 0x5C, 0x8A));
    p.fillRect(px.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawEllipse(QPointF(size.width() * 0.72, size.height() * 0.3), size.height() * 0.12, size.height() * 0.12);
    QPolygonF hills;
    hills << QPointF(0, size.height()) << QPointF(0, size.height() * 0.7) << QPointF(size.width() * 0.3, size.height() * 0.5)
          << QPointF(size.width() * 0.55, size.height() * 0.68) << QPointF(size.width() * 0.8, size.height() * 0.45)
          << QPointF(size.width(), size.height() * 0.62) << QPointF(size.width(), size.height());
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawPolygon(hills);
    return px;
}

// Offset and length count QString units, which are UTF-16, because the callers take them from
// indexOf() on the same text. The language stays empty unless the caller sets it.
bots::BotEntity entity(const QString& type, qint64 offset, qint64 length, const QString& url = {})
{
    bots::BotEntity e;
    e.type = type;
    e.offset = offset;
    e.length = length;
    e.url = url;
    return e;
}

// Serialises a bot message into the JSON string that a custom element carries. Each inner keyboard
// list becomes one row of buttons.
QString botData(const QString& text, const QList<bots::BotEntity>& entities, const QList<QList<bots::BotButton>>& keyboard,
                bool reply)
{
    QJsonArray ents;
    for (const auto& e : entities)
        ents.append(QJsonObject{{"type", e.type}, {"offset", e.offset}, {"length", e.length}, {"url", e.url}, {"language", e.language}});
    QJsonArray rows;
    for (const auto& r : keyboard) {
        QJsonArray row;
        for (const auto& b : r)
            row.append(QJsonObject{{"text", b.text}, {"data", b.data}, {"url", b.url}});
        rows.append(row);
    }
    // The type value sets this payload apart from articles, note cards and calls, which share
    // content type 110. The "reply" key is left out entirely when there is no reply, rather than
    // written empty.
    QJsonObject o{{"type", "kesh.bot"}, {"text", text}, {"entities", ents}, {"keyboard", rows}};
    if (reply)
        o.insert("reply", QJsonObject{{"clientMsgID", "m_text1"}, {"senderName", QStringLiteral("我")}, {"text", "/weather 上海"}});
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

QList<MessageRow> sampleTimeline()
{
    // Without the reset a second call would continue from the last time, and messagePages calls
    // this function several times.
    g_time = 0;
    QList<MessageRow> rows;
    rows << service(QStringLiteral("今天"), MessageRow::Kind::Date);
    // These two rows form one run: the first opens it and the second closes it. The "/trail/" part
    // of the second one's link is what the preview callback in messagePages looks for.
    rows << text("m_text1", false, QStringLiteral("早上好！周末的徒步照片整理好了吗？"), true, false);
    rows << text("m_text2", false, QStringLiteral("路线在这里 https://127.0.0.1:8787/trail/42。顺便看看天气 😊"), false, true);
    {
        auto r = text("m_text3", true, QStringLiteral("整理好了，马上发你"), true, false);
        r.edited = true;
        rows << r;
    }
    {
        // The declared 600 by 800 equals the size samplePicture draws for this URL. The elements
        // are optionals, so each level is emplaced before its fields are set.
        auto m = base("m_pic", kSelf, QStringLiteral("我"), 102);
        auto& pic = m.pictureElem.emplace();
        pic.sourcePicture.emplace().url = kMedia + "tall.jpg";
        pic.sourcePicture->width = 600;
        pic.sourcePicture->height = 800;
        auto r = row(m, true, false, false);
        rows << r;
    }
    {
        // Declares a 4:1 panorama to try an extreme shape, with the caption travelling as JSON in
        // ex.
        auto m = base("m_wide", kSelf, QStringLiteral("我"), 102);
        auto& pic = m.pictureElem.emplace();
        pic.sourcePicture.emplace().url = kMedia + "wide.jpg";
        pic.sourcePicture->width = 4000;
        pic.sourcePicture->height = 1000;
        m.ex = QStringLiteral("{\"caption\":\"山顶的全景，右边就是我们走过的山脊\"}");
        auto r = row(m, true, false, false);
        rows << r;
    }
    {
        // An upload in flight: status, delivery and progress all differ from the usual sent
        // message. Delivery has to be set after row(), which marks my rows as read.
        auto m = base("m_up", kSelf, QStringLiteral("我"), 104);
        m.status = 1;
        auto& v = m.videoElem.emplace();
        v.snapshotUrl = kMedia + "clip.jpg";
        v.snapshotWidth = 640;
        v.snapshotHeight = 360;
        v.duration = 73;
        auto r = row(m, true, false, true);
        r.delivery = Delivery::sending;
        r.progress = 42;
        rows << r;
    }
    {
        // Opens a run of three from the other person: voice, quote and file, closed by m_file.
        auto m = base("m_voice", QStringLiteral("u_lin"), QStringLiteral("林晓"), 103);
        m.soundElem.emplace().duration = 14;
        rows << row(m, false, true, false);
    }
    {
        auto m = base("m_quote", QStringLiteral("u_lin"), QStringLiteral("林晓"), 114);
        auto& q = m.quoteElem.emplace();
        q.text = QStringLiteral("这张太好看了，能发原图吗？");
        // Reuses the id m_wide, so the quote refers to a row that exists above. Going through
        // base() also advances the clock, so the file message that follows is 94 seconds after the
        // quote, not 47.
        auto qm = base("m_wide", kSelf, QStringLiteral("我"), 102);
        qm.pictureElem.emplace().snapshotPicture.emplace().url = kMedia + "wide.jpg";
        q.quoteMessage = qm;
        auto r = row(m, false, false, false);
        r.reactions = {{QStringLiteral("❤️"), 2, true}, {QStringLiteral("👍"), 1, false}};
        rows << r;
    }
    {
        auto m = base("m_file", QStringLiteral("u_lin"), QStringLiteral("林晓"), 105);
        auto& f = m.fileElem.emplace();
        f.fileName = QStringLiteral("徒步路线-秋季版.pdf");
        f.fileSize = 2411724;
        rows << row(m, false, false, true);
    }
    {
        // A sticker is an ordinary text message whose ex names the pack and the sticker, while the
        // content keeps a readable text. value(0) yields an empty string if the id list is empty,
        // where operator[] would be out of range.
        auto m = base("m_sticker", kSelf, QStringLiteral("我"), 101);
        m.textElem.emplace().content = QStringLiteral("[赞]");
        m.ex = QStringLiteral("{\"sticker\":\"rariza/") + im::stickerIds().value(0) + QStringLiteral("\"}");
        rows << row(m, true);
    }
    rows << service(QStringLiteral("林晓 撤回了一条消息"));
    {
        auto m = base("m_card", QStringLiteral("u_lin"), QStringLiteral("林晓"), 108);
        auto& c = m.cardElem.emplace();
        c.userID = QStringLiteral("u_zhou");
        c.nickname = QStringLiteral("周一鸣");
        rows << row(m, false, true, false);
    }
    {
        // The description is itself a JSON string holding name and address; the coordinates stay
        // in their own fields.
        auto m = base("m_loc", QStringLiteral("u_lin"), QStringLiteral("林晓"), 109);
        auto& l = m.locationElem.emplace();
        l.description = QStringLiteral("{\"name\":\"东湖绿道入口\",\"address\":\"武汉市武昌区沿湖大道 16 号\"}");
        l.latitude = 30.55;
        l.longitude = 114.37;
        auto r = row(m, false, false, true);
        r.pinned = true;
        rows << r;
    }
    {
        // Opens a run of three special rows of mine, through m_burn to m_fail. The flag that sets
        // this picture apart is in ex.
        auto m = base("m_once", kSelf, QStringLiteral("我"), 102);
        m.ex = QStringLiteral("{\"once\":true}");
        m.pictureElem.emplace().sourcePicture.emplace().url = kMedia + "tall.jpg";
        auto r = row(m, true, true, false);
        rows << r;
    }
    {
        // The label is fixed text and no timer runs here: 24 stands for a countdown from the 30 in
        // ex that is already under way.
        auto m = base("m_burn", kSelf, QStringLiteral("我"), 101);
        m.textElem.emplace().content = QStringLiteral("这条消息看完就会消失 🔥");
        m.ex = QStringLiteral("{\"burn\":30}");
        auto r = row(m, true, false, false);
        r.burnLabel = QStringLiteral("🔥 24");
        rows << r;
    }
    {
        // Overrides two defaults of row(): the message counts as failed instead of read, and
        // reactions are switched off.
        auto r = text("m_fail", true, QStringLiteral("网络好像断了……"), false, true);
        r.delivery = Delivery::failed;
        r.canReact = false;
        rows << r;
    }
    {
        auto m = base("m_bot", kBot, QStringLiteral("天气助手"), 110);
        const QString body = QStringLiteral("上海 今天 多云转晴 18°C\n湿度 62%，查看详情 https://127.0.0.1:8787/w/sh\n"
                                            "穿衣建议：早晚凉，带件外套。\n明天的惊喜：降温 6 度");
        // Positions are searched for rather than written as numbers, so they follow edits to the
        // text before them. The blockquote ends at the next newline, which must exist, or the
        // length would be negative. Lengths written by hand must match the text: the spoiler
        // phrase has 6 units, spaces included, and the first two words are at 0 to 1 and 3 to 4.
        const qsizetype tip = body.indexOf(QStringLiteral("穿衣建议"));
        const qsizetype spoiler = body.indexOf(QStringLiteral("降温 6 度"));
        const QList<bots::BotEntity> ents = {entity("bold", 0, 2), entity("italic", 3, 2),
                                             entity("blockquote", tip, body.indexOf(QLatin1Char('\n'), tip) - tip),
                                             entity("spoiler", spoiler, 6)};
        // The first two buttons carry data and the third a URL, so both kinds appear. The keyboard
        // below puts the first two side by side and the third on its own row.
        bots::BotButton b1{QStringLiteral("🔄 刷新"), QStringLiteral("refresh"), {}};
        bots::BotButton b2{QStringLiteral("明天"), QStringLiteral("tomorrow"), {}};
        bots::BotButton b3{QStringLiteral("打开天气网站"), {}, QStringLiteral("https://127.0.0.1:8787/w")};
        m.customElem.emplace().data = botData(body, ents, {{b1, b2}, {b3}}, true);
        rows << row(m, false);
    }
    {
        // Pairs an inline code entity over the first four characters with a block that runs from
        // "curl" to the end of its line. The language is assigned separately, as entity() takes
        // none.
        auto m = base("m_code", kBot, QStringLiteral("天气助手"), 110);
        const QString body = QStringLiteral("接口示例：\ncurl -s https://127.0.0.1:8787/api/weather?city=sh\n更多用法见文档。");
        const qsizetype pre = body.indexOf(QStringLiteral("curl"));
        auto e = entity("pre", pre, body.indexOf(QLatin1Char('\n'), pre) - pre);
        e.language = QStringLiteral("bash");
        m.customElem.emplace().data = botData(body, {entity("code", 0, 4), e}, {}, false);
        rows << row(m, false);
    }
    {
        auto m = base("m_article", QStringLiteral("u_lin"), QStringLiteral("林晓"), 110);
        m.customElem.emplace().data = QStringLiteral("{\"type\":\"kesh.article\",\"id\":\"a1\",\"title\":\"秋天的东湖：一条适合新手的徒步线路\","
                                                     "\"summary\":\"全程 12 公里，沿途有补给点和观景台，适合周末半日游。\"}");
        rows << row(m, false);
    }
    // Note cards: one of mine with its lines, one received without a preview.
    {
        // The doubled backslash leaves \n as an escape in the JSON, which turns into a line break
        // when it is parsed. A raw newline inside a JSON string would be invalid.
        auto m = base("m_notecard_mine", kSelf, QStringLiteral("我"), 110);
        m.customElem.emplace().data = QStringLiteral("{\"type\":\"notecard\",\"share\":\"s1\",\"note\":\"n1\",\"title\":\"周末东湖徒步计划\","
                                                     "\"preview\":\"集合：地铁站 B 口 8:30\\n带水、防晒、登山杖\",\"thumb\":\"\"}");
        rows << row(m, true);
    }
    {
        auto m = base("m_notecard", QStringLiteral("u_lin"), QStringLiteral("林晓"), 110);
        m.customElem.emplace().data = QStringLiteral("{\"type\":\"notecard\",\"share\":\"\",\"note\":\"n2\",\"title\":\"Reading list\"}");
        rows << row(m, false);
    }
    // Call records: a finished video call I placed, a voice call I missed, a group call.
    {
        // 754 seconds is 12 minutes 34 seconds, so minutes and seconds are both non-zero.
        auto m = base("m_call_done", kSelf, QStringLiteral("我"), 110);
        m.customElem.emplace().data = QStringLiteral("{\"type\":\"kesh.call\",\"result\":\"done\",\"secs\":754,\"kind\":\"video\"}");
        rows << row(m, true);
    }
    {
        auto m = base("m_call_missed", QStringLiteral("u_lin"), QStringLiteral("林晓"), 110);
        m.customElem.emplace().data = QStringLiteral("{\"type\":\"kesh.call\",\"result\":\"missed\",\"kind\":\"voice\"}");
        rows << row(m, false);
    }
    {
        // Group calls have no "type" key; the payload sits under "gcall" instead. 1830 seconds is
        // 30 minutes 30 seconds.
        auto m = base("m_gcall", QStringLiteral("u_lin"), QStringLiteral("林晓"), 110);
        m.customElem.emplace().data = QStringLiteral("{\"gcall\":{\"callID\":\"g1\",\"media\":\"video\",\"secs\":1830,\"count\":4}}");
        rows << row(m, false);
    }
    {
        // A forwarded bundle with three summary lines. It also carries the allRead state, where
        // the other finished rows of mine have read.
        auto m = base("m_merge", kSelf, QStringLiteral("我"), 107);
        auto& me = m.mergeElem.emplace();
        me.title = QStringLiteral("林晓和我的聊天记录");
        me.abstractList = QStringList{QStringLiteral("林晓：周六几点集合？"), QStringLiteral("我：早上八点，地铁站 B 口"),
                                      QStringLiteral("林晓：好的，带上水")};
        auto r = row(m, true, true, true);
        r.delivery = Delivery::allRead;
        rows << r;
    }
    return rows;
}

void messagePages(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // Changes the environment of the whole process and stays set after the return. The host and
    // port are the same as in kMedia.
    qputenv("KESH_SERVER", "127.0.0.1:8787");
    // The weather bot is a known bot; everybody else is a person.
    static bots::BotPeers peers(
        [](QString userID) -> QCoro::Task<std::optional<api::BotProfile>> {
            // Other ids get an empty answer, so the bot's name and id are the sole profile this
            // lookup can return.
            if (userID != kBot)
                co_return std::nullopt;
            api::BotProfile p;
            p.id = userID;
            p.name = QStringLiteral("天气助手");
            co_return p;
        });
    // peers is static, so it outlives the models that hold its address, and a second call with the
    // other brightness finds it already built.
    peers.prefetch(kBot);
    // The lookup is a coroutine, so events are processed until its answer is cached. The count of
    // 20 keeps a lookup that never finishes from hanging the run.
    for (int i = 0; i < 20 && !peers.cached(kBot); ++i)
        QCoreApplication::processEvents();

    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    setBrightness(win, b);
    win->resize(760, 2600);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* view = new TimelineView(win);
    auto* model = new TimelineModel(view);
    model->setBotPeers(&peers);
    model->setRows(sampleTimeline());
    view->setTimeline(model);
    // Works on a copy, so fields not changed here keep the delegate's values; nothing takes effect
    // until setEnv() is called.
    LayoutEnv env = view->messageDelegate()->env();
    env.selfID = kSelf;
    env.pixmap = [](const QString& url) { return url.startsWith(kMedia) ? samplePicture(url) : QPixmap(); };
    // Gives a card to the trail link and no card to the other links in the conversation. The cover
    // URL starts with kMedia and contains "wide", so the pixmap callback can draw it.
    env.preview = [](const QString& url) -> std::optional<PreviewCard> {
        if (!url.contains(QLatin1String("/trail/")))
            return std::nullopt;
        return PreviewCard{QStringLiteral("东湖绿道 · 秋季徒步路线"), QStringLiteral("全程 12 公里，沿湖而行，适合周末半日游。"),
                           kMedia + "wide-cover.jpg", QStringLiteral("徒步地图")};
    };
    view->messageDelegate()->setEnv(env);
    lay->addWidget(view);
    // Sets the hover by message id, since no real pointer is over the window.
    view->messageDelegate()->setHovered(QStringLiteral("m_text2"));
    win->show();
    save(win, QStringLiteral("message-timeline"));
    // Spoilers uncovered and the hover button over another row.
    RowState revealed;
    // Row state is kept apart from the message, so the bot message can be uncovered without
    // rebuilding the model. The index is looked up by id and stays right if rows are added above
    // it.
    revealed.revealed = true;
    revealed.pending.insert(QStringLiteral("0:0"));
    view->messageDelegate()->setState(QStringLiteral("m_bot"), revealed, model->index(model->indexOf(QStringLiteral("m_bot"))));
    // The same view is narrowed for a second capture. Text wraps into more lines at 420 pixels,
    // hence the extra height.
    win->resize(420, 2900);
    save(win, QStringLiteral("message-timeline-narrow"));
    delete win;

    // The message menu over a chat, folded and unfolded.
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    auto* chat = new QWidget;
    applyTheme(chat, buildTheme(b));
    setBrightness(chat, b);
    chat->resize(760, 640);
    auto* chatLay = new QVBoxLayout(chat);
    chatLay->setContentsMargins(0, 0, 0, 0);
    auto* chatView = new TimelineView(chat);
    auto* chatModel = new TimelineModel(chatView);
    // The first eight rows run from the date separator to the voice message, enough to fill the
    // smaller window behind the menu.
    chatModel->setRows(sampleTimeline().mid(0, 8));
    chatView->setTimeline(chatModel);
    chatView->messageDelegate()->setEnv(env);
    auto* stranger = new StrangerBanner(chat);
    stranger->setRelation(PeerRelation{PeerLink::none, false, false});
    chatLay->addWidget(stranger);
    auto* pins = new PinBar(chat);
    // Row 0 is the date separator and has no message, so the pin shows row 1, the first text.
    pins->setPin(1, 3, sampleTimeline().value(1).message, kSelf, true);
    chatLay->addWidget(pins);
    chatLay->addWidget(chatView);
    chat->show();
    QList<im::MenuEntry> entries;
    const QList<std::pair<const char*, QString>> rows = {
        {"reply", QStringLiteral("回复")},   {"mention", QStringLiteral("提及")}, {"copy", QStringLiteral("复制")},
        {"translate", QStringLiteral("翻译")}, {"forward", QStringLiteral("转发")}, {"favorite", QStringLiteral("收藏")},
        {"pin", QStringLiteral("置顶")},     {"select", QStringLiteral("多选")},  {"delete", QStringLiteral("删除")},
        {"report", QStringLiteral("举报")}};
    for (const auto& [id, label] : rows)
        entries.append({QString::fromLatin1(id), {}, label, false});
    // The third argument is the second emoji of the list, so menuEmojis() must have at least two
    // entries.
    auto* card = new MessageMenuCard(im::menuEmojis(), entries, im::menuEmojis()[1], im::MenuLayout::defaults());
    auto* layer = new MessageMenuLayer(chat, QPoint(250, 150), card);
    save(chat, QStringLiteral("message-menu"));
    // Unfolds the card that was just captured, so the two pictures differ in the menu's state and
    // not in what lies behind it.
    card->unfold(false);
    save(chat, QStringLiteral("message-menu-unfolded"));
    // Goes before chat, the widget it was built on.
    delete layer;
    delete chat;

    // The sticker picker and the suggestion strip.
    auto* panel = new QWidget;
    applyTheme(panel, buildTheme(b));
    setBrightness(panel, b);
    panel->resize(440, 420);
    auto* panelLay = new QVBoxLayout(panel);
    panelLay->setContentsMargins(0, 0, 0, 0);
    QList<im::Sticker> suggested;
    // Shows one sticker id in three packs. value(3) gives an empty id if the list has fewer than
    // four entries.
    for (const QString& mascot : {QStringLiteral("ruv"), QStringLiteral("rariza"), QStringLiteral("vaz")})
        suggested.append({mascot, im::stickerIds().value(3)});
    panelLay->addWidget(new StickerSuggestBar(suggested, panel));
    QList<im::Sticker> all;
    // mid() stops at the end of the list, so fewer than 12 ids simply give a shorter grid.
    for (const QString& id : im::stickerIds().mid(0, 12))
        all.append({QStringLiteral("rariza"), id});
    // The stretch of 1 gives the grid the height that the suggestion strip above leaves free.
    panelLay->addWidget(new StickerGrid(all, QString(), panel), 1);
    panel->show();
    save(panel, QStringLiteral("message-stickers"));
    delete panel;
}

} // namespace kesh::gallery
