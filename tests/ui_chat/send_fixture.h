/*
 * Lets a test run the real send controller and look at what it did to the page. The rig's context
 * callbacks read and write one shared PageState at call time, so flags may be flipped between two
 * sends. A create call goes from the message manager over an in-process channel to the scripted
 * handler, and the finished message travels back the same way. Previews are recorded first and
 * answered afterwards, while results collect in toasts, upserts and rows for the test to compare.
 */
#pragma once

// A chat page's send controller over scripted pieces: the IM SDK's message
// builders answer on a method channel (or fail when told), the outbox runs
// over a scripted core, and the page's state is a plain struct.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

#include "kesh/runtime/engine.h"
#include "kesh/runtime/method_channel.h"
#include "openim/client/message_manager.h"
#include "src/im/outbox/outbox.h"
#include "src/ui/chat/chat_send.h"
#include "tests/im_outbox/fake_core.h"

namespace kesh::test {

// The core's builders: each create call gives a new message of its kind with
// the next id ("m1", "m2", …); a method listed in failing fails instead.
class ScriptedBuilders {
public:
    ScriptedBuilders()
    {
        // The handler keeps a pointer to this object, so it must stay at one address. The work
        // sits in a static coroutine whose arguments live in its own frame, independent of the
        // lambda.
        host_.setMethodCallHandler([this](rt::MethodCall call) { return answer(this, std::move(call)); });
    }
    // Unhooks the handler so that no call can reach an object that is being destroyed.
    ~ScriptedBuilders() { host_.setMethodCallHandler({}); }

    openim::MessageManager& messages() { return messages_; }

    // Holds method names and is looked up on every call, so a test can make a builder fail and
    // recover midway.
    QSet<QString> failing;
    QStringList calls;
    // Grows in step with calls: entry i holds the arguments of calls[i], including calls that then
    // fail.
    QList<rt::ValueMap> arguments;

private:
    static QCoro::Task<rt::Value> answer(ScriptedBuilders* self, rt::MethodCall call)
    {
        self->calls << call.method;
        // Arguments that are not a map are logged as an empty one, which keeps both lists the same
        // length.
        const rt::ValueMap args = call.arguments.isMap() ? call.arguments.toMap() : rt::ValueMap{};
        self->arguments << args;
        // Fails before an id is taken, so if the first call fails, the next successful one still
        // gets "m1".
        if (self->failing.contains(call.method))
            throw rt::PlatformException(QStringLiteral("10002"), QStringLiteral("builder down"));
        // A missing key or a value that is not a string gives an empty string instead of an error.
        const auto text = [&args](const char* key) {
            const rt::Value* v = args.find(QLatin1String(key));
            return v && v->isString() ? v->toString() : QString();
        };
        openim::Message m;
        m.clientMsgID = QStringLiteral("m%1").arg(++self->next_);
        m.createTime = 0;
        if (call.method == QLatin1String("createTextMessage")) {
            m.contentType = 101;
            m.textElem.emplace().content = text("text");
        } else if (call.method == QLatin1String("createQuoteMessage")) {
            m.contentType = 114;
            m.quoteElem.emplace().text = text("quoteText");
        } else if (call.method == QLatin1String("createTextAtMessage")) {
            m.contentType = 106;
            m.atTextElem.emplace().text = text("text");
        } else if (call.method == QLatin1String("createImageMessageFromFullPath")) {
            m.contentType = 102;
            m.pictureElem.emplace().sourcePath = text("imagePath");
        } else if (call.method == QLatin1String("createVideoMessageFromFullPath")) {
            m.contentType = 104;
            openim::VideoElem& v = m.videoElem.emplace();
            v.videoPath = text("videoPath");
            v.videoType = text("videoType");
            v.snapshotPath = text("snapshotPath");
        } else if (call.method == QLatin1String("createFileMessageFromFullPath")) {
            m.contentType = 105;
            openim::FileElem& f = m.fileElem.emplace();
            f.filePath = text("filePath");
            f.fileName = text("fileName");
        } else if (call.method == QLatin1String("createSoundMessageFromFullPath")) {
            m.contentType = 103;
            m.soundElem.emplace().soundPath = text("soundPath");
        } else {
            // Any method not listed above still succeeds, with a bare message of type 110.
            m.contentType = 110;
        }
        co_return m.toValue();
    }

    // Order matters here: the channels are built on the engine's messengers and the manager on
    // app_, so each must be declared after what it uses. Destruction then runs the other way
    // round.
    rt::Engine engine_;
    rt::MethodChannel host_{QStringLiteral("test/openim-builders"), engine_.hostMessenger()};
    // Has the same channel name as host_ but sits on the opposite messenger, which is how calls
    // made here find the handler there.
    rt::MethodChannel app_{QStringLiteral("test/openim-builders"), engine_.platformMessenger()};
    openim::MessageManager messages_{&app_};
    int next_ = 0;
};

// The page's side: composer, reply target, rows and toasts.
struct PageState {
    QString composer;
    std::optional<openim::Message> reply;
    QHash<QString, QString> mentions;
    std::optional<QString> disabled;
    bool ready = true;
    bool editing = false;
    bool channel = false;
    bool bot = false;
    int role = 0;
    qint64 burn = 0;
    QStringList toasts;
    QStringList edits;
    // Keeps every upsert in order, repeats included, while rows holds just the latest message for
    // each id.
    QList<openim::Message> upserts;
    QHash<QString, openim::Message> rows;
    QHash<QString, QString> failReasons;
};

// A send controller on a page widget, over scripted builders and an outbox
// over a scripted core. Previews are answered by `choose` (default: send
// everything with the seed as the caption).
class SendRig {
public:
    explicit SendRig(openim::ConversationInfo conversation)
    {
        page.resize(800, 600);
        // Has to exist before the context is filled, because the context takes a plain pointer to
        // it.
        outbox = std::make_unique<im::Outbox>(core.hooks());
        ui::chat::ChatSendContext c;
        c.conversation = std::move(conversation);
        c.selfID = QStringLiteral("alice");
        c.view = &page;
        c.messages = &builders.messages();
        c.outbox = outbox.get();
        c.ready = [this] { return state.ready; };
        c.routeCurrent = [] { return true; };
        c.composerText = [this] { return state.composer; };
        c.replyTarget = [this] { return state.reply; };
        c.editing = [this] { return state.editing; };
        c.selecting = [] { return false; };
        c.disabledReason = [this] { return state.disabled; };
        c.isChannel = [this] { return state.channel; };
        c.role = [this] { return state.role; };
        c.peerIsBot = [this] { return state.bot; };
        c.mentions = [this] { return state.mentions; };
        c.burnSeconds = [this] { return state.burn; };
        c.hasMessage = [this](const QString& id) { return state.rows.contains(id); };
        c.setComposerText = [this](const QString& text) { state.composer = text; };
        c.clearReply = [this] { state.reply.reset(); };
        c.saveEdit = [this](const QString& text) { state.edits << text; };
        // A message without an id is stored under the empty string, so two of those would share
        // one row.
        c.upsert = [this](const openim::Message& m) {
            state.upserts << m;
            state.rows.insert(m.clientMsgID.value_or(QString()), m);
        };
        // Passing nullopt clears the reason stored for that message.
        c.setFailReason = [this](const QString& id, std::optional<QString> reason) {
            if (reason)
                state.failReasons.insert(id, *reason);
            else
                state.failReasons.remove(id);
        };
        c.toast = [this](const QString& text) { state.toasts << text; };
        context = c;
        // Items and options are logged before choose is consulted, so a preview that ends without
        // a choice still counts.
        platform.preview = [this](QWidget*, QList<ui::pick::SendItem> items, ui::pick::SendPreviewOptions options) {
            previews << items;
            previewOptions << options;
            std::optional<ui::pick::SendChoice> choice;
            if (choose)
                choice = choose(items, options);
            else
                choice = ui::pick::SendChoice{items, options.captionSeed, std::nullopt};
            return [](std::optional<ui::pick::SendChoice> c) -> QCoro::Task<std::optional<ui::pick::SendChoice>> {
                co_return c;
            }(choice);
        };
        // Hands the items back unchanged, so no picture is rotated or rewritten.
        platform.upright = [](QList<ui::pick::SendItem> items) {
            return [](QList<ui::pick::SendItem> i) -> QCoro::Task<QList<ui::pick::SendItem>> { co_return i; }(items);
        };
        // A fixed clock keeps anything derived from the time the same on every run.
        platform.nowMs = [] { return qint64(1700000000000); };
    }

    // Built on first use, after the test adjusted context and platform.
    ui::chat::ChatSend& send()
    {
        if (!controller)
            controller = new ui::chat::ChatSend(context, platform, &page);
        return *controller;
    }

    // One entry per upsert as "id:status", for example "m1:2". A missing status reads as 0, and a
    // message upserted twice appears twice.
    QStringList rowTexts() const
    {
        QStringList out;
        for (const openim::Message& m : state.upserts)
            out << m.clientMsgID.value_or(QString()) + ":" + QString::number(m.status.value_or(0));
        return out;
    }

    QWidget page;
    ScriptedBuilders builders;
    FakeCore core;
    // Declared after core, whose hooks it runs on, so it is destroyed first.
    std::unique_ptr<im::Outbox> outbox;
    PageState state;
    ui::chat::ChatSendContext context;
    ui::chat::ChatSendPlatform platform;
    // Looked up at each preview, so it may be replaced between sends. Returning nullopt means that
    // no choice was made.
    std::function<std::optional<ui::pick::SendChoice>(const QList<ui::pick::SendItem>&, const ui::pick::SendPreviewOptions&)>
        choose;
    QList<QList<ui::pick::SendItem>> previews;
    QList<ui::pick::SendPreviewOptions> previewOptions;
    // Null until the first send(), which then hands out the same controller every time.
    ui::chat::ChatSend* controller = nullptr;
};

// The "alice" in the id matches the rig's selfID, so oneToOne("bob") gives "si_alice_bob".
inline openim::ConversationInfo oneToOne(const QString& peer)
{
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("si_alice_") + peer;
    c.conversationType = 1;
    c.userID = peer;
    return c;
}

// Sets groupID and leaves userID alone, the reverse of oneToOne.
inline openim::ConversationInfo groupChat(const QString& group)
{
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("sg_") + group;
    c.conversationType = 3;
    c.groupID = group;
    return c;
}

} // namespace kesh::test
