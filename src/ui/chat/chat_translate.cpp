/*
 * Runs translation for a chat page: entries for messages, and a draft translation of the
 * composer's text with the bar that shows it. Message state lives in im::Tr, and the methods here
 * filter it into what a row may show. Draft text enters through draftSoon, waits for a pause, goes
 * through runDraft into result_, and is used or made afresh by outgoingText at send time. A
 * generation counter keeps late replies from overwriting newer draft state. Changes go out through
 * redraw, which DraftBar follows by its sync.
 */
#include "src/ui/chat/chat_translate.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/message_texts.h"
#include "src/im/tr.h"
#include "src/theme/tg.h"
#include "src/ui/chat/chat_extras_rules.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui::chat {

namespace {

// A text no trimmed composer text can equal: the next look translates again.
const QString kDraftNeverSeen = QString(QChar(0));
constexpr int kDraftPreviewMaxPx = 84;

// The name is what the list shows; the code is stored as item data, passed to chooseLanguage and
// matched against the draft target in sync.
struct DraftLanguage {
    const char* code;
    const char* name;
};
constexpr DraftLanguage kDraftLanguages[] = {
    {"zh-CN", "简体中文"}, {"zh-TW", "繁體中文"}, {"en", "English"}, {"ja", "日本語"},
    {"ko", "한국어"},      {"vi", "Tiếng Việt"}, {"th", "ไทย"},
};

} // namespace

TrBlock trBlockFor(const std::optional<im::TrEntry>& entry, bool onlyMode, bool captionKind)
{
    TrBlock b;
    if (!entry)
        return b;
    switch (entry->state) {
    case im::TrState::none:
        return b;
    case im::TrState::loading:
        b.kind = TrBlock::Kind::loading;
        return b;
    case im::TrState::failed:
        b.kind = TrBlock::Kind::failed;
        return b;
    case im::TrState::done:
        b.kind = TrBlock::Kind::done;
        // In only mode the translation takes the place of the bubble's own text, so the block
        // keeps its done state but carries no text.
        if (!onlyMode)
            b.text = entry->text.value_or(QString());
        b.fixLink = !captionKind;
        return b;
    }
    return b;
}

ChatTranslate::ChatTranslate(ChatPageState& state, im::Tr& tr, DraftCall draft, im::TimerFactory timers, QObject* parent)
    : QObject(parent), s_(state), tr_(tr), draft_(std::move(draft))
{
    // An empty factory falls back to Qt timers; passing one lets the caller control when the draft
    // wait ends.
    timer_ = timers ? timers() : im::qtTimers()();
    connect(&tr_, &im::Tr::changed, this, [this] { redraw(); });
}

// The pending callback holds a bare this, so it must not fire once destruction has begun.
ChatTranslate::~ChatTranslate() { timer_->stop(); }

void ChatTranslate::redraw()
{
    // Does nothing while the page is not shown, so neither the draft bar nor the rows are
    // refreshed then.
    if (!s_.shown())
        return;
    emit changed();
    s_.rebuild();
}

TranslateFacts ChatTranslate::facts(const openim::Message& m) const
{
    TranslateFacts f;
    f.available = tr_.available;
    // Without an asChannel callback a message counts as not being a channel's post.
    f.asChannel = asChannel && asChannel(m);
    return f;
}

bool ChatTranslate::canTranslate(const openim::Message& m) const
{
    return canTranslateMessage(m, facts(m));
}

im::TrMsg ChatTranslate::trMsg(const openim::Message& m) const
{
    return im::TrMsg{m.clientMsgID.value_or(QString()), m.seq.value_or(0), im::msg::copyTextOf(m)};
}

std::optional<im::TrEntry> ChatTranslate::trOf(const openim::Message& m) const
{
    const std::optional<im::TrEntry> e = tr_.translator().entry(m.clientMsgID.value_or(QString()));
    // An entry counts only while its source equals the message's present text. After an edit from
    // "hi" to "hello", the entry made for "hi" is ignored, and so the block disappears.
    if (!e || e->hidden || e->source != im::msg::copyTextOf(m) || e->state == im::TrState::none)
        return std::nullopt;
    return e;
}

std::optional<QString> ChatTranslate::trOnly(const openim::Message& m) const
{
    const std::optional<im::TrEntry> e = trOf(m);
    if (tr_.mode != QLatin1String("only") || !e || e->state != im::TrState::done)
        return std::nullopt;
    return e->text.value_or(QString());
}

TrBlock ChatTranslate::block(const openim::Message& m) const
{
    // Both inputs come from trOf, so a hidden or stale entry yields an empty block in either mode.
    return trBlockFor(trOf(m), trOnly(m).has_value(), im::msg::captionKind(m));
}

QCoro::Task<QString> ChatTranslate::translate(openim::Message message)
{
    // The message is taken by value because the coroutine outlives the caller's reference; self
    // guards the toast after the wait.
    QPointer<ChatTranslate> self(this);
    const im::TrMsg msg = trMsg(message);
    const QString target = tr_.target();
    QString answer;
    // Captions go through manualText, which is not given the conversation id; other messages go
    // through manual, which is.
    if (im::msg::captionKind(message)) {
        auto asking = tr_.translator().manualText(msg, target);
        answer = co_await std::move(asking);
    } else {
        auto asking = tr_.translator().manual(s_.cid(), msg, target);
        answer = co_await std::move(asking);
    }
    if (self && answer == QLatin1String("same"))
        s_.say(t(QStringLiteral("translate.same")));
    co_return answer;
}

QCoro::Task<> ChatTranslate::toggleAuto()
{
    QPointer<ChatTranslate> self(this);
    // The wanted value is fixed before the wait, so the toast names the change that was asked for
    // even if the switch moves meanwhile.
    const bool on = !tr_.isAuto(s_.cid());
    try {
        auto setting = tr_.setAuto(s_.cid(), on);
        co_await std::move(setting);
        if (self)
            s_.say(t(on ? QStringLiteral("translate.autoEnabled") : QStringLiteral("translate.autoDisabled")));
    } catch (const std::exception& e) {
        if (self)
            s_.say(errText(e));
    }
}

void ChatTranslate::toggleDraft()
{
    draftOn_ = !draftOn_;
    redraw();
    // Resetting lastWords_ gets the unchanged composer text past the equality check in draftSoon.
    // Turning on then schedules a translation of it, and turning off reaches the branch that
    // clears the draft.
    lastWords_ = kDraftNeverSeen;
    draftSoon(composer_);
}

void ChatTranslate::draftSoon(const QString& composerText)
{
    composer_ = composerText;
    const QString words = composerText.trimmed();
    // Compares trimmed text, so going from "hi" to "hi " neither restarts the wait nor drops the
    // result.
    if (words == lastWords_)
        return;
    lastWords_ = words;
    timer_->stop();
    if (draftOn_ && !words.isEmpty()) {
        // Each real change restarts the wait: edits at 0 ms and 400 ms lead to one run at about
        // 1000 ms. The page is checked when the timer fires, as it may have been left by then.
        timer_->start(kDraftWaitMs, [this, words] {
            if (s_.shown())
                runDraft(words);
        });
        return;
    }
    // Reached when the draft is off or the composer is empty. Raising the generation makes a reply
    // still on its way stale, so it cannot bring back a result that was just cleared.
    ++generation_;
    if (result_ || drafting_) {
        result_.reset();
        drafting_ = false;
        redraw();
    }
}

QCoro::Task<std::optional<DraftResult>> ChatTranslate::runDraft(QString text)
{
    QPointer<ChatTranslate> self(this);
    // Each run takes its own number. If run 4 is waiting when run 5 starts, the reply to 4 no
    // longer matches generation_ and leaves result_ and drafting_ to run 5.
    const quint64 g = ++generation_;
    drafting_ = true;
    redraw();
    try {
        // Throwing inside the try sends a missing draft call down the same path as a failed
        // request: logged, cleared and answered with none.
        if (!draft_)
            throw std::runtime_error("no draft translation");
        auto asking = draft_(text, tr_.draftTarget());
        const QJsonObject reply = co_await std::move(asking);
        const DraftResult r{text, reply.value(QLatin1String("text")).toString(), reply.value(QLatin1String("via")).toString()};
        if (self && g == generation_ && s_.shown()) {
            result_ = r;
            drafting_ = false;
            redraw();
        }
        // The caller gets its translation even when a newer run has taken over the shared state;
        // outgoingText relies on this return value, not on result_.
        co_return r;
    } catch (const std::exception& e) {
        qWarning("draft translation: %s", e.what());
    }
    // Only failures get here. A stale one must not clear the state of the run that replaced it.
    if (self && g == generation_ && s_.shown()) {
        result_.reset();
        drafting_ = false;
        redraw();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ChatTranslate::outgoingText(QString text)
{
    if (!draftOn_)
        co_return text;
    QPointer<ChatTranslate> self(this);
    // Stops a waiting draft so that it does not start a second run during the send.
    timer_->stop();
    // Reuses the preview only for exactly the same text: a result for "hello" serves "hello",
    // while "hello!" is translated now. Drafts made from typing have a trimmed src, so text with
    // outer spaces does not match either.
    std::optional<DraftResult> draft = result_ && result_->src == text ? result_ : std::nullopt;
    if (!draft) {
        auto running = runDraft(text);
        draft = co_await std::move(running);
        // If this object has gone during the wait there is nobody to show a toast, so none is
        // returned silently.
        if (!self)
            co_return std::nullopt;
    }
    if (!draft) {
        s_.say(t(QStringLiteral("translate.composeFailed")));
        co_return std::nullopt;
    }
    // The result is used up by this send, so the preview does not keep showing it.
    result_.reset();
    redraw();
    co_return im::composeBody(text, draft->text, draft->via, tr_.draftSend);
}

void ChatTranslate::chooseLanguage(const QString& code)
{
    // The old preview is dropped at once. The reset of lastWords_ below then makes draftSoon
    // schedule the same words again, although the text has not changed.
    result_.reset();
    redraw();
    tr_.setDraftLang(code);
    lastWords_ = kDraftNeverSeen;
    draftSoon(composer_);
}

void ChatTranslate::chooseSendMode(const QString& mode)
{
    tr_.setDraftSend(mode);
}

QString ChatTranslate::previewText() const
{
    // Loading comes first because runDraft leaves the previous result_ in place while a new one is
    // being made.
    if (drafting_)
        return t(QStringLiteral("translate.loading"));
    if (result_)
        return result_->text;
    return t(QStringLiteral("translate.composeHint"));
}

DraftBar::DraftBar(ChatTranslate& translate, im::Tr& tr, QWidget* parent)
    : QWidget(parent), translate_(translate), tr_(tr)
{
    setObjectName(QStringLiteral("draft-bar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 6, 6);
    auto* column = new QVBoxLayout;
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(t(QStringLiteral("translate.composeTo")), this));
    lang_ = new QComboBox(this);
    lang_->setObjectName(QStringLiteral("draft-lang"));
    for (const DraftLanguage& l : kDraftLanguages)
        lang_->addItem(QString::fromUtf8(l.name), QString::fromLatin1(l.code));
    controls->addWidget(lang_);
    send_ = new QComboBox(this);
    send_->setObjectName(QStringLiteral("draft-send"));
    send_->addItem(t(QStringLiteral("translate.sendBoth")), QStringLiteral("both"));
    send_->addItem(t(QStringLiteral("translate.sendOnly")), QStringLiteral("translated"));
    controls->addWidget(send_);
    controls->addStretch(1);
    column->addLayout(controls);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // A longer translation scrolls inside this height instead of pushing the composer around.
    scroll->setMaximumHeight(kDraftPreviewMaxPx);
    preview_ = new QLabel(scroll);
    preview_->setObjectName(QStringLiteral("draft-preview"));
    preview_->setWordWrap(true);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(preview_);
    column->addWidget(scroll);
    row->addLayout(column, 1);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("draft-close"));
    close_->setIcon(lineIcon(QStringLiteral("close"), tg(this).textSecondary, 16));
    close_->setToolTip(t(QStringLiteral("common.close")));
    close_->setAccessibleName(t(QStringLiteral("common.close")));
    close_->setAutoRaise(true);
    row->addWidget(close_, 0, Qt::AlignTop);
    connect(close_, &QToolButton::clicked, this, [this] { translate_.toggleDraft(); });
    // activated fires only on the user's choice, not on setCurrentIndex, so sync can set both
    // lists without calling back into ChatTranslate.
    connect(lang_, &QComboBox::activated, this, [this](int i) { translate_.chooseLanguage(lang_->itemData(i).toString()); });
    connect(send_, &QComboBox::activated, this, [this](int i) { translate_.chooseSendMode(send_->itemData(i).toString()); });
    connect(&translate_, &ChatTranslate::changed, this, &DraftBar::sync);
    sync();
}

void DraftBar::sync()
{
    // Colours are read again on each sync, so a theme change shows at the next one.
    const Tg& c = tg(this);
    setStyleSheet(QStringLiteral("#draft-bar { background: %1; border-top: 1px solid %2; } #draft-preview { color: %3; }")
                      .arg(c.paper.name(), c.hairline.name(), c.textSecondary.name()));
    // findData gives -1 for a target not in the list; the language selection then stays as it is,
    // while an unknown send mode below falls back to the first item, "both".
    const int lang = lang_->findData(tr_.draftTarget());
    if (lang >= 0)
        lang_->setCurrentIndex(lang);
    const int mode = send_->findData(tr_.draftSend);
    send_->setCurrentIndex(mode >= 0 ? mode : 0);
    preview_->setText(translate_.previewText());
}

} // namespace kesh::ui::chat

#include "moc_chat_translate.cpp"
