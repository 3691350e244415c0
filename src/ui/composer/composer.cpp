/*
 * Runs the message composer: a text field that grows with its content, and the command list,
 * sticker suggestions, voice recording, toolbar and emoji panel around it. The owner pushes state
 * in through update(), which rebuilds the rows, and hears of user actions through callbacks;
 * editing and reply state change only when the owner passes new arguments. Keys reach the field
 * first, which offers them to the composer: an open command list comes first, then the shortcuts,
 * then plain editing. Text changes are compared with the previous text to notice mentions, filter
 * commands and refresh suggestions. Pasting is asynchronous and has to allow for the composer
 * being deleted meanwhile.
 */
#include "src/ui/composer/composer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QScopedValueRollback>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

#include "src/desktop/desktop_bridge.h"
#include "src/desktop/desktop_keys.h"
#include "src/i18n/i18n.h"
#include "src/im/bots/bot_layout.h"
#include "src/im/stickers/sticker_suggest.h"
#include "src/theme/tg.h"
#include "src/ui/composer/composer_keys.h"
#include "src/ui/composer/desktop_toolbar.h"
#include "src/ui/composer/emoji_panel.h"
#include "src/ui/pick/mention_sheet.h"
#include "src/ui/message/bot_panels.h"
#include "src/ui/widgets/emoji_text.h"
#include "src/ui/widgets/popup_place.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::composer {

namespace {

constexpr int kMinLines = 3;
constexpr int kMaxLines = 10;

// A missing message and a message without an id both give an empty string, so comparisons in
// update() cannot tell them apart.
QString idOf(const std::optional<openim::Message>& m)
{
    return m ? m->clientMsgID.value_or(QString()) : QString();
}

} // namespace

// ---- ComposerField ----

ComposerField::ComposerField(QWidget* parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("composer-field"));
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(t(QStringLiteral("composer.desk.placeholder")));
    setAccessibleName(t(QStringLiteral("composer.desk.placeholder")));
    // Tab moves the focus on, as in every other field; text takes no tabs.
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(document(), &QTextDocument::contentsChanged, this, &ComposerField::fitHeight);
    new EmojiHighlighter(document());
    fitHeight();
}

// Reports the height that fitHeight() has set, so that layouts follow the text instead of
// QTextEdit's own default size.
QSize ComposerField::sizeHint() const
{
    return {200, height()};
}

QSize ComposerField::minimumSizeHint() const
{
    return {80, height()};
}

// Grows with the text between the two line limits and scrolls beyond them. With 20 px line
// spacing, a document margin of 2 and no contents margins, an empty field is 60 + 4 = 64 px high
// and a twelve-line text stops at 200 + 4 = 204 px.
void ComposerField::fitHeight()
{
    const int line = fontMetrics().lineSpacing();
    const int frame = int(document()->documentMargin() * 2) + contentsMargins().top() + contentsMargins().bottom();
    const int content = int(document()->documentLayout()->documentSize().height());
    const int h = std::clamp(content, line * kMinLines, line * kMaxLines) + frame;
    // An unchanged height is skipped, which spares the parent layout work on most keystrokes.
    if (h != height())
        setFixedHeight(h);
}

// The handler has the first say: when it returns true, the text edit never sees the key.
void ComposerField::keyPressEvent(QKeyEvent* e)
{
    if (keyHandler && keyHandler(e)) {
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

// Remembers whether the input method holds unfinished text, so that an Enter confirming a
// candidate is not taken for picking a command.
void ComposerField::inputMethodEvent(QInputMethodEvent* e)
{
    composing_ = !e->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(e);
}

void ComposerField::focusInEvent(QFocusEvent* e)
{
    QTextEdit::focusInEvent(e);
    // The focus coming back with the window or from a closed popup is not
    // the user turning to the field.
    if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason)
        emit focused();
}

void ComposerField::insertFromMimeData(const QMimeData* source)
{
    // Only plain text enters the field; pictures and files go through the paste.
    if (source->hasText())
        insertPlainText(source->text());
}

void ComposerField::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createStandardContextMenu(e->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* pasteAction = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String("edit-paste"))
            pasteAction = a;
    // The label is looked up in the translation context of Qt's own text menus, so it reads like
    // the standard entry.
    if (!pasteAction) {
        pasteAction = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Paste"));
        pasteAction->setObjectName(QStringLiteral("edit-paste"));
    }
    // The standard entry keeps its label but runs the composer's paste.
    pasteAction->disconnect();
    // Qt disables Paste when the clipboard has nothing the field itself could take, but the
    // composer's paste also accepts files and pictures.
    pasteAction->setEnabled(true);
    QPointer<ComposerField> self(this);
    // The paste runs from the event loop, after the menu has finished handling the click. The
    // field may be gone by then, hence the guarded pointer and the timer's context object.
    connect(pasteAction, &QAction::triggered, this, [self] {
        if (self && self->pasteHandler)
            QTimer::singleShot(0, self, [self] { self->pasteHandler(); });
    });
    popupInWindow(menu, e->globalPos(), this);
}

// ---- Composer ----

Composer::Composer(ComposerCallbacks callbacks, ComposerArgs args, QWidget* parent, ComposerDeps deps)
    : QWidget(parent), cb_(std::move(callbacks)), args_(std::move(args)), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("composer"));
    setAttribute(Qt::WA_StyledBackground, true);
    // Sources the caller left empty are filled in here, so that paste() and the creation of
    // recording_ can call them unchecked.
    if (!deps_.clipboardFiles)
        deps_.clipboardFiles = [] { return DesktopBridge::clipboardFiles(); };
    if (!deps_.clipboardImage)
        deps_.clipboardImage = [] { return DesktopBridge::clipboardImage(); };
    if (!deps_.recorder)
        deps_.recorder = [] { return std::unique_ptr<AudioRecorder>(new MediaAudioRecorder); };
    recording_ = std::make_unique<VoiceRecording>(deps_.recorder(), deps_.clock);
    // Sending is disabled while a recording runs, so the send button has to follow each change
    // too.
    connect(recording_.get(), &VoiceRecording::changed, this, [this] {
        rebuildRecording();
        refreshSend();
    });
    connect(recording_.get(), &VoiceRecording::finished, this, [this](const VoiceNote& note) {
        if (cb_.onSendVoice)
            cb_.onSendVoice(note);
    });
    connect(recording_.get(), &VoiceRecording::tooShort, this, [this] { showToast(QStringLiteral("chat.talkTooShort")); });
    connect(recording_.get(), &VoiceRecording::denied, this,
            [this] { showToast(QStringLiteral("app.chat.composer.micDenied")); });
    connect(recording_.get(), &VoiceRecording::noEncoder, this,
            [this] { showToast(QStringLiteral("app.chat.composer.voiceUnsupported")); });
    connect(recording_.get(), &VoiceRecording::failed, this,
            [this] { showToast(QStringLiteral("app.chat.composer.recordFailed")); });

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    disabled_ = new QLabel(this);
    disabled_->setObjectName(QStringLiteral("composer-disabled"));
    disabled_->setAlignment(Qt::AlignCenter);
    disabled_->setFixedHeight(52);
    layout_->addWidget(disabled_);

    body_ = new QWidget(this);
    auto* v = new QVBoxLayout(body_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    managerHost_ = new QWidget(body_);
    new QVBoxLayout(managerHost_);
    managerHost_->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(managerHost_);
    commands_ = new message::BotCommandList({}, 0, [this](const api::BotCommand& command) { pickCommand(command); },
                                            body_);
    commands_->hide();
    v->addWidget(commands_);
    bar_ = new QWidget(body_);
    new QHBoxLayout(bar_);
    v->addWidget(bar_);
    suggestHost_ = new QWidget(body_);
    new QHBoxLayout(suggestHost_);
    suggestHost_->layout()->setContentsMargins(8, 4, 8, 0);
    v->addWidget(suggestHost_);
    auto* fieldBox = new QWidget(body_);
    auto* fh = new QHBoxLayout(fieldBox);
    fh->setContentsMargins(14, 10, 14, 0);
    field_ = new ComposerField(fieldBox);
    fh->addWidget(field_);
    v->addWidget(fieldBox);
    recordingRow_ = new QWidget(body_);
    v->addWidget(recordingRow_);
    toolRow_ = new QWidget(body_);
    toolRow_->setObjectName(QStringLiteral("desktop-toolbar"));
    new QHBoxLayout(toolRow_);
    v->addWidget(toolRow_);
    layout_->addWidget(body_);

    field_->keyHandler = [this](QKeyEvent* e) { return onKey(e); };
    // The task is not awaited: a QCoro coroutine goes on after its handle is dropped, and paste()
    // itself checks whether the composer still exists.
    field_->pasteHandler = [this] {
        auto pasting = paste();
        Q_UNUSED(pasting);
    };
    connect(field_, &QTextEdit::textChanged, this, &Composer::onText);
    // Connected after onText(), so the composer's own state is up to date when typed goes out.
    // setText() raises writing_ to keep its change from being reported back; insert() and
    // backspace() do emit.
    connect(field_, &QTextEdit::textChanged, this, [this] {
        if (!writing_)
            emit typed(text());
    });
    connect(field_, &ComposerField::focused, this, [this] {
        if (emojiPanel_)
            closeEmoji();
    });
    desktopToolbar().listen(this, [this](const ToolbarLayout&) { rebuildTools(); });
    connect(&DesktopKeys::screenshot(), &ObservableSignal::changed, this, &Composer::rebuildTools);

    buildRecordingRow();
    updateSuggested(true);
    rebuildAll();
    focusSoon();
}

Composer::~Composer() = default;

// Takes the focus when a reply or an edit starts or moves to another message, or when focusTick
// differs. Going from replying to A to replying to B focuses the field; the same A again, or the
// end of the reply, does not. The comparison needs the old arguments, so it comes before they are
// replaced.
void Composer::update(ComposerArgs args)
{
    const bool focus = (args.replyingTo && idOf(args.replyingTo) != idOf(args_.replyingTo)) ||
                       (args.editing && idOf(args.editing) != idOf(args_.editing)) || args.focusTick != args_.focusTick;
    const bool resuggest = args.mascot != args_.mascot;
    args_ = std::move(args);
    if (resuggest)
        updateSuggested(true);
    rebuildAll();
    if (focus)
        focusSoon();
}

// An open emoji panel was given its sticker action when it was created, so it is closed when
// sticker support comes or goes, and the suggestions are worked out again.
void Composer::setCallbacks(ComposerCallbacks callbacks)
{
    const bool stickers = bool(callbacks.onSticker) != bool(cb_.onSticker);
    cb_ = std::move(callbacks);
    if (stickers) {
        closeEmoji();
        updateSuggested(true);
    }
}

// While a disabled reason is set, only the notice is refreshed and the rows stay as they were. The
// next update without a reason rebuilds them, so nothing is lost by returning early.
void Composer::rebuildAll()
{
    const bool off = args_.disabledReason.has_value();
    disabled_->setVisible(off);
    body_->setVisible(!off);
    if (off) {
        disabled_->setText(*args_.disabledReason);
        disabled_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textSecondary.name()));
        closeEmoji();
        return;
    }
    // The panel is built when its factory appears and kept across updates until the factory is
    // gone, rather than being made anew on each rebuild.
    if (manager_ && !args_.managerPanel) {
        delete manager_;
        manager_ = nullptr;
    } else if (!manager_ && args_.managerPanel) {
        manager_ = args_.managerPanel(managerHost_);
        if (manager_)
            managerHost_->layout()->addWidget(manager_);
    }
    // The panel gives way to typed text and to editing. onText() and toggleCommands() apply the
    // same condition, so the three must stay in step.
    managerHost_->setVisible(manager_ && !managerHidden_ && !hasText() && !args_.editing);
    rebuildCommands();
    rebuildBars();
    rebuildSuggest();
    rebuildRecording();
    rebuildTools();
    refreshSend();
}

QString Composer::text() const
{
    return field_->toPlainText();
}

// setPlainText() leaves the caret at the start, so it is moved to the end for further typing.
// onText() still runs, which keeps commands and suggestions in line with the new text.
void Composer::setText(const QString& text)
{
    const QScopedValueRollback writing(writing_, true);
    field_->setPlainText(text);
    QTextCursor c = field_->textCursor();
    c.movePosition(QTextCursor::End);
    field_->setTextCursor(c);
}

// Spaces and line breaks alone do not count. The key shortcuts test for a truly empty text
// instead, so a single space already makes a difference there.
bool Composer::hasText() const
{
    return !text().trimmed().isEmpty();
}

bool Composer::sendEnabled() const
{
    return hasText() && !recording_->recording();
}

void Composer::insert(const QString& text)
{
    QTextCursor c = field_->textCursor();
    if (c.isNull()) {
        c = QTextCursor(field_->document());
        c.movePosition(QTextCursor::End);
    }
    c.insertText(text);
    field_->setTextCursor(c);
}

// Removes a whole visible character, not one UTF-16 unit. An emoji with a skin tone takes four
// units: with the caret at 6 and the emoji starting at 2, the finder returns 2 and positions 2 to
// 6 are cut. Offsets in the plain text serve as document positions because each block break is one
// newline.
void Composer::backspace()
{
    const QString all = text();
    QTextCursor c = field_->textCursor();
    const int end = c.isNull() ? int(all.size()) : c.selectionEnd();
    if (end <= 0)
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, all);
    finder.setPosition(end);
    int start = int(finder.toPreviousBoundary());
    // The finder gives -1 when it has no earlier boundary; one unit is then removed.
    if (start < 0)
        start = end - 1;
    QTextCursor cut(field_->document());
    cut.setPosition(start);
    cut.setPosition(end, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    field_->setTextCursor(cut);
}

// ---- keys ----

bool Composer::onKey(QKeyEvent* e)
{
    if (args_.disabledReason)
        return false;
    // An open list gets the keys first, so that Up, Down, Enter and Escape steer it before they
    // can mean anything else.
    if (commandsShown() && commandKey(e))
        return true;
    const ComposerKey key = composerKeyFor(*e, field_->composing(), text().isEmpty());
    switch (key) {
    case ComposerKey::send:
        // The key is consumed even when there is nothing to send, so it does not add a line break
        // instead.
        if (hasText() && cb_.onSendText)
            cb_.onSendText();
        return true;
    case ComposerKey::newline:
        insert(QStringLiteral("\n"));
        return true;
    case ComposerKey::editLast:
        if (cb_.onEditLast)
            cb_.onEditLast();
        return true;
    case ComposerKey::cancel:
        return closeInnerLayer();
    case ComposerKey::paste:
        // Repeats of a held key are left to the field, which takes only text, so files and
        // pictures are not pasted over and over.
        if (e->isAutoRepeat())
            return false;
        {
            auto pasting = paste();
            Q_UNUSED(pasting);
        }
        return true;
    case ComposerKey::none:
        break;
    }
    return false;
}

void Composer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Tg& pal = tg(this);
    p.fillRect(rect(), pal.paper);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pal.hairline, 0.5));
    // A pen 0.5 wide centred on 0.25 covers 0 to 0.5, which keeps the line inside the top edge.
    p.drawLine(QPointF(0, 0.25), QPointF(width(), 0.25));
}

// Keys that a child widget leaves unhandled travel up to here, so cancel also works while the
// focus is outside the field. The event is accepted only if a layer was closed; otherwise it goes
// on to the parent.
void Composer::keyPressEvent(QKeyEvent* e)
{
    if (!args_.disabledReason && composerKeyFor(*e, false, text().isEmpty()) == ComposerKey::cancel &&
        closeInnerLayer()) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// Has to name the same layers as closeInnerLayer(), or it would misreport whether cancel has
// something to close.
bool Composer::hasInnerLayer() const
{
    return commandsShown() || emojiPanel_ || recording_->recording() || args_.editing || args_.replyingTo;
}

// Handles one layer per call, in a fixed order. With the command list open during a reply, the
// first Escape hides the list and the second asks the owner to cancel the reply. False means there
// was nothing to close, which lets the key travel on.
bool Composer::closeInnerLayer()
{
    if (commandsShown()) {
        commandsOpen_ = false;
        // Keeps the text at which the list was closed, so that it stays closed until the text
        // changes.
        dismissed_ = text();
        rebuildCommands();
        return true;
    }
    if (emojiPanel_) {
        closeEmoji();
        field_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (recording_->recording()) {
        recording_->cancel();
        return true;
    }
    if (args_.editing) {
        if (cb_.onStopEditing)
            cb_.onStopEditing();
        return true;
    }
    if (args_.replyingTo) {
        if (cb_.onCancelReply)
            cb_.onCancelReply();
        return true;
    }
    return false;
}

bool Composer::commandKey(QKeyEvent* e)
{
    const int n = int(shownCommands().size());
    if (n == 0)
        return false;
    const int key = e->key();
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        // update() can shorten the list without resetting the highlight, so the old position may
        // lie past the end.
        const int at = std::clamp(highlighted_, 0, n - 1);
        // Wraps at both ends; adding n avoids a negative remainder. With five commands, Up from 0
        // gives (-1 + 5) % 5 = 4 and Down from 4 gives 0.
        highlighted_ = ((key == Qt::Key_Down ? at + 1 : at - 1) % n + n) % n;
        rebuildCommands();
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier) &&
        !field_->composing()) {
        // A held Enter is consumed without picking, so that its repeats neither run a command nor
        // reach the send shortcut.
        if (!e->isAutoRepeat())
            pickCommand(shownCommands()[std::clamp(highlighted_, 0, n - 1)]);
        return true;
    }
    if (key == Qt::Key_Escape)
        return closeInnerLayer();
    return false;
}

// ---- text ----

void Composer::onText()
{
    const QString now = text();
    const int caret = field_->textCursor().position();
    // Needs the text from before this change, so lastText_ may be replaced only further down.
    if (cb_.onMention && pick::typedAt(lastText_, now, caret))
        cb_.onMention();
    // Qt also emits textChanged when only formatting changes; the comparison keeps that from
    // resetting the highlighted command.
    if (now != lastText_ && !args_.botCommands.isEmpty()) {
        highlighted_ = 0;
        if (dismissed_ && *dismissed_ != now)
            dismissed_.reset();
        // Ordinary text closes a list that was opened without typing, while an empty field leaves
        // it open.
        if (!now.isEmpty() && !now.startsWith(QLatin1Char('/')))
            commandsOpen_ = false;
        rebuildCommands();
    }
    lastText_ = now;
    const bool has = hasText();
    // The toolbar and the send button are refreshed here only when the text turns from empty to
    // filled or back, not on each keystroke.
    if (has != lastHasText_) {
        lastHasText_ = has;
        managerHost_->setVisible(manager_ && !managerHidden_ && !has && !args_.editing);
        rebuildTools();
        refreshSend();
    }
    updateSuggested();
}

// Worked out from the current state on each call, so that drawing and key handling agree. A
// dismissed text gives nothing; a slash without whitespace, such as /st, gives its matches,
// possibly none; otherwise the full list appears if toggleCommands() opened it.
QList<api::BotCommand> Composer::shownCommands() const
{
    if (!cb_.onCommand || args_.botCommands.isEmpty())
        return {};
    const QString now = text();
    if (dismissed_ && *dismissed_ == now)
        return {};
    if (now.startsWith(QLatin1Char('/')) && !now.contains(QRegularExpression(QStringLiteral("\\s"))))
        return bots::commandMatches(now, args_.botCommands).value_or(QList<api::BotCommand>{});
    return commandsOpen_ ? args_.botCommands : QList<api::BotCommand>{};
}

bool Composer::commandsShown() const
{
    return !shownCommands().isEmpty();
}

void Composer::toggleCommands()
{
    // With a manager panel present, the toggle hides or shows that panel and leaves the command
    // list alone.
    if (args_.managerPanel) {
        managerHidden_ = !managerHidden_;
        managerHost_->setVisible(manager_ && !managerHidden_ && !hasText() && !args_.editing);
        rebuildTools();
        return;
    }
    commandsOpen_ = !commandsOpen_;
    highlighted_ = 0;
    // Without this, a list closed with Escape would stay hidden as long as the text is the same.
    dismissed_.reset();
    rebuildCommands();
    rebuildTools();
}

// Clears the partly typed command and resets the list before the owner is told. After typing /st
// and picking start, the field is empty and the callback receives /start.
void Composer::pickCommand(const api::BotCommand& command)
{
    field_->clear();
    commandsOpen_ = false;
    highlighted_ = 0;
    dismissed_.reset();
    rebuildCommands();
    if (cb_.onCommand)
        cb_.onCommand(QStringLiteral("/") + command.command);
}

void Composer::rebuildCommands()
{
    const QList<api::BotCommand> shown = shownCommands();
    commands_->setVisible(!shown.isEmpty());
    if (shown.isEmpty()) {
        commands_->setCommands({}, 0);
        return;
    }
    commands_->setCommands(shown, std::clamp(highlighted_, 0, int(shown.size()) - 1));
    commands_->setFixedHeight(commands_->sizeHint().height());
}

// ---- stickers ----

void Composer::updateSuggested(bool force)
{
    const QList<im::Sticker> next =
        cb_.onSticker ? im::stickerSuggestions(text(), im::validMascot(args_.mascot)) : QList<im::Sticker>{};
    QStringList keys;
    for (const im::Sticker& s : next)
        keys << s.key();
    const QString sig = keys.join(QLatin1Char(','));
    // Typing that leads to the same stickers does not rebuild the row. The forced call in the
    // constructor is needed because an empty result would match the initial empty signature.
    if (sig == suggestSig_ && !force)
        return;
    suggested_ = next;
    suggestSig_ = sig;
    rebuildSuggest();
}

// ---- paste ----

QCoro::Task<> Composer::paste()
{
    // Tries files, then a picture, then text, and the first kind found ends the paste. A clipboard
    // source that throws counts as empty, so the next kind still gets its turn. The composer can
    // be deleted during either wait, so self is checked before any member is used again.
    QPointer<Composer> self(this);
    QStringList files;
    try {
        QCoro::Task<QStringList> asking = deps_.clipboardFiles();
        files = co_await std::move(asking);
    } catch (...) {
        files.clear();
    }
    if (!self)
        co_return;
    // Ends the paste even when no callback takes the files, so that their names do not land in the
    // field as text.
    if (!files.isEmpty()) {
        if (cb_.onDropFiles)
            cb_.onDropFiles(files);
        co_return;
    }
    QByteArray png;
    try {
        QCoro::Task<QByteArray> asking = deps_.clipboardImage();
        png = co_await std::move(asking);
    } catch (...) {
        png.clear();
    }
    if (!self)
        co_return;
    if (!png.isEmpty()) {
        if (cb_.onPasteImage)
            cb_.onPasteImage(png);
        co_return;
    }
    const QString plain = QGuiApplication::clipboard()->text();
    if (!plain.isEmpty())
        insert(plain);
}

// ---- focus, emoji ----

void Composer::focusSoon()
{
    // Waits for the event loop, by which time a newly built composer may be visible. The timer is
    // bound to this object and does not fire after its destruction.
    QTimer::singleShot(0, this, [this] {
        if (field_->isVisible())
            field_->setFocus(Qt::OtherFocusReason);
    });
}

void Composer::toggleEmoji()
{
    if (emojiPanel_) {
        // Focusing the field can already close the panel through the focused signal; the call
        // below then finds none and returns.
        field_->setFocus(Qt::OtherFocusReason);
        closeEmoji();
        return;
    }
    EmojiPanel::Actions actions;
    actions.insert = [this](const QString& s) { insert(s); };
    actions.backspace = [this] { backspace(); };
    if (cb_.onSticker)
        actions.sticker = [this](const im::Sticker& s) {
            // Asked again at click time, because the callbacks can be replaced after the panel was
            // built.
            if (cb_.onSticker)
                cb_.onSticker(s);
        };
    emojiPanel_ = new EmojiPanel(std::move(actions), args_.recentStickers, im::validMascot(args_.mascot), this);
    emojiPanel_->setFixedHeight(280);
    // Goes into the outer layout after body_, so the panel takes up room below the input rows
    // instead of covering them.
    layout_->addWidget(emojiPanel_);
    emojiPanel_->show();
    rebuildSuggest();
    rebuildTools();
}

void Composer::closeEmoji()
{
    if (!emojiPanel_)
        return;
    // Deleted later because one of the panel's own handlers may still be running. The pointer is
    // cleared at once, so that the rebuilds below already see the panel as closed.
    emojiPanel_->hide();
    emojiPanel_->deleteLater();
    emojiPanel_ = nullptr;
    rebuildSuggest();
    rebuildTools();
}

void Composer::showToast(const QString& key)
{
    // Recording results can arrive while the composer is hidden; no message is shown then.
    if (isVisible())
        toast(this, t(key));
}

} // namespace kesh::ui::composer

#include "moc_composer.cpp"
