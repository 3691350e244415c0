#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "openim/client/message_records.h"
#include "src/api/bots/bot_records.h"
#include "src/im/stickers/stickers.h"
#include "src/ui/composer/voice_recorder.h"

class QLabel;
class QPushButton;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace kesh::ui::message {
class BotCommandList;
}

namespace kesh::ui::composer {

class EmojiPanel;

// What the composer reports to the chat page; it sends nothing itself. A
// callback left empty where the table says "may be absent" removes its
// feature (onCall: the call buttons; onMention; onToggleDraft: the translate
// tool; onSchedule and onOpenChannelScheduled: scheduling; onCommand: bot
// commands; onSticker: stickers and suggestions).
struct ComposerCallbacks {
    std::function<void()> onSendText;                         // Send, or the send key with text
    std::function<void(const VoiceNote&)> onSendVoice;        // a finished recording of 1 to 60 s
    std::function<void(const QString& kind)> onAttach;        // an attach tool: "media", "file", "camera",
                                                              // "location", "contact", "article", "favorite", "once"
    std::function<void(const QString& kind)> onCall;          // "voice" or "video"
    std::function<void()> onCancelReply;                      // the reply bar's close, or Escape while replying
    std::function<void()> onOpenQuoted;                       // the quoted message clicked
    std::function<void()> onStopEditing;                      // the edit bar's close, or Escape while editing
    std::function<void()> onEditLast;                         // Up in an empty field
    std::function<void()> onMention;                          // "@" just typed
    std::function<void(const QByteArray& png)> onPasteImage;  // a paste found an image and no files
    std::function<void(const QStringList& paths)> onDropFiles; // a paste found files
    std::function<void()> onScreenshot;                       // the screenshot tool
    std::function<void()> onToggleDraft;                      // the translate tool
    std::function<void()> onSchedule;                         // schedule the typed text
    std::function<void()> onOpenChannelScheduled;             // the channel's scheduled posts
    std::function<void()> onOpenScheduled;                    // the chat's scheduled messages
    std::function<void(const QString& command)> onCommand;    // "/" + a picked bot command
    std::function<void(const im::Sticker&)> onSticker;        // a sticker picked
};

// What the chat page gives at every rebuild (update()).
struct ComposerArgs {
    std::optional<openim::Message> replyingTo;
    std::optional<openim::Message> editing; // hides the reply bar, voice, translate and scheduling
    qint64 focusTick = 0;                   // every change takes the keyboard focus
    std::optional<QString> myUserID;
    std::optional<QString> disabledReason;  // shown alone in place of the composer
    bool onceOffered = false;
    bool draftOpen = false;
    int scheduledCount = 0;
    QList<api::BotCommand> botCommands;
    // Builds the bot-manager panel in that bot's chat; empty elsewhere.
    std::function<QWidget*(QWidget* parent)> managerPanel;
    QString mascot = im::kDefaultMascot;
    QList<im::Sticker> recentStickers;
};

// Platform services of the composer; each left empty uses the real one.
struct ComposerDeps {
    std::function<QCoro::Task<QStringList>()> clipboardFiles;  // default: the host's clipboard files
    std::function<QCoro::Task<QByteArray>()> clipboardImage;   // default: the host's clipboard PNG
    std::function<std::unique_ptr<AudioRecorder>()> recorder;  // default: the microphone
    VoiceRecording::Clock clock;                               // default: a steady clock
};

// The message text field: a rich text edit taking plain text, 3 to 10 lines
// high, that knows when an input method is composing.
class ComposerField : public QTextEdit {
    Q_OBJECT
public:
    explicit ComposerField(QWidget* parent = nullptr);
    bool composing() const { return composing_; }
    std::function<bool(QKeyEvent*)> keyHandler;
    std::function<void()> pasteHandler;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* e) override;

signals:
    // The user gave the field the focus (a click, a tab, a shortcut or the
    // program); not the focus coming back with the window or from a popup.
    void focused();

private:
    void fitHeight();
    bool composing_ = false;
};

// The bottom area of the chat page: bars, the text field or the recording
// row, the tool row and the emoji panel. The page owns every message; the
// composer reports each action through ComposerCallbacks and the page reads
// and writes the text through text()/setText() (the draft, the text of a
// message being edited, an inserted mention).
//
// The page's part: build it with ComposerArgs and call update() with new
// ones whenever they change (reply or edit target, disabled reason, offers);
// add 1 to focusTick to give it the keyboard focus (KeepTyping's onRefocus
// does that); run openDesktopToolbar(imToolbarAccount()) when the page opens,
// so that the tool row follows the signed-in user's layout.
class Composer : public QWidget {
    Q_OBJECT
public:
    Composer(ComposerCallbacks callbacks, ComposerArgs args, QWidget* parent = nullptr, ComposerDeps deps = {});
    ~Composer() override;

    // A rebuild with new arguments; the passing state (panel, commands, recording) stays.
    void update(ComposerArgs args);
    // The page's facts changed what it offers (stickers, scheduling, the
    // translate tool): takes effect at the next update().
    void setCallbacks(ComposerCallbacks callbacks);
    const ComposerArgs& args() const { return args_; }

    // The draft: the field's plain text.
    QString text() const;
    void setText(const QString& text);
    // Writes text at the selection (appended without one); the caret ends after it.
    void insert(const QString& text);
    // Removes the last character (grapheme) before the selection's end.
    void backspace();

    bool hasText() const;
    bool sendEnabled() const;
    bool emojiOpen() const { return emojiPanel_ != nullptr; }
    bool commandsShown() const;
    int highlightedCommand() const { return highlighted_; }
    QList<api::BotCommand> shownCommands() const;
    QList<im::Sticker> suggestions() const { return suggested_; }
    VoiceRecording& recording() { return *recording_; }

    ComposerField* field() const { return field_; }
    EmojiPanel* emojiPanel() const { return emojiPanel_; }
    // The tools now in the bar and in the more menu, offered ones only.
    QStringList barTools() const { return barTools_; }
    QStringList moreTools() const { return moreTools_; }
    // Runs a tool as its button does.
    void runTool(const QString& id);
    void toggleEmoji();
    // Whether a layer over the plain field is open: the command list, the
    // emoji panel, a recording, an edit or a reply.
    bool hasInnerLayer() const;
    // Closes the innermost of those (the cancel key's action); false when none is open.
    bool closeInnerLayer();
    // Opens the more menu (returned for tests; it deletes itself when closed).
    class QMenu* openMore();
    QCoro::Task<> paste();

signals:
    // The user changed the text (typing, pasting, the emoji panel); not the
    // page's own writes through setText().
    void typed(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    // The surface with a hairline on top.
    void paintEvent(QPaintEvent* e) override;
    // The cancel key when a tool, the panel or the recording row has the focus.
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool onKey(QKeyEvent* e);
    bool commandKey(QKeyEvent* e);
    void onText();
    void pickCommand(const api::BotCommand& command);
    void toggleCommands();
    void updateSuggested(bool force = false);
    bool toolOffered(const QString& id) const;
    void rebuildAll();
    void rebuildBars();
    void rebuildCommands();
    void rebuildSuggest();
    void rebuildTools();
    void rebuildRecording();
    void buildRecordingRow();
    void refreshSend();
    void focusSoon();
    void closeEmoji();
    void showToast(const QString& key);
    QToolButton* toolButton(const QString& name, const QString& icon, const QString& tip);
    QWidget* barTool(const QString& id);
    QCoro::Task<> screenshotOptions(QPointer<QToolButton> anchor);
    QPoint menuPlace(QWidget* anchor, class QMenu* menu) const;

    ComposerCallbacks cb_;
    ComposerArgs args_;
    ComposerDeps deps_;

    // passing state
    bool commandsOpen_ = false;
    bool managerHidden_ = false;
    int highlighted_ = 0;
    std::optional<QString> dismissed_;
    QString lastText_;
    bool lastHasText_ = false;
    QList<im::Sticker> suggested_;
    QString suggestSig_;
    bool builtHasText_ = false;
    QStringList barTools_;
    QStringList moreTools_;

    QLabel* disabled_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* managerHost_ = nullptr;
    QWidget* manager_ = nullptr;
    message::BotCommandList* commands_ = nullptr;
    QWidget* bar_ = nullptr; // the edit or reply bar
    QWidget* suggestHost_ = nullptr;
    ComposerField* field_ = nullptr;
    bool writing_ = false;  // setText() is writing the field
    QWidget* recordingRow_ = nullptr;
    QLabel* recordingTime_ = nullptr;
    QPushButton* recordingCancel_ = nullptr;
    QPushButton* recordingSend_ = nullptr;
    QWidget* toolRow_ = nullptr;
    QPushButton* send_ = nullptr;
    EmojiPanel* emojiPanel_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::unique_ptr<VoiceRecording> recording_;
};

} // namespace kesh::ui::composer
