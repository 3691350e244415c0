#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "openim/client/message_records.h"
#include "src/im/im_timer.h"
#include "src/im/translator.h"
#include "src/ui/chat/chat_extras_rules.h"

class QComboBox;
class QLabel;
class QToolButton;

namespace kesh::im {
class Tr;
}

namespace kesh::ui::chat {

class ChatPageState;

// The last draft translation: the text sent, its translation and how it was made.
struct DraftResult {
    QString src;
    QString text;
    QString via;
};

// What the block under a translated bubble shows.
struct TrBlock {
    enum class Kind { none, done, loading, failed };
    Kind kind = Kind::none;
    QString text;        // the translation (done, unless it replaced the bubble's text)
    bool fixLink = false; // the correction link (not for pictures, videos and files)
};
// entry: the message's current entry (none when hidden, stale or never asked).
TrBlock trBlockFor(const std::optional<im::TrEntry>& entry, bool onlyMode, bool captionKind);

// Translation on the chat page: on demand and automatic for messages, and
// the draft bar that translates the composer's text while typing pauses.
class ChatTranslate : public QObject {
    Q_OBJECT
public:
    static constexpr int kDraftWaitMs = 600;
    using DraftCall = std::function<QCoro::Task<QJsonObject>(QString text, QString target)>;

    ChatTranslate(ChatPageState& state, im::Tr& tr, DraftCall draft, im::TimerFactory timers = {},
                  QObject* parent = nullptr);
    ~ChatTranslate() override;

    // Whether a message is shown as the channel's post (no translation then).
    std::function<bool(const openim::Message&)> asChannel;

    bool canTranslate(const openim::Message& message) const;
    TranslateFacts facts(const openim::Message& message) const;
    im::TrMsg trMsg(const openim::Message& message) const;
    std::optional<im::TrEntry> trOf(const openim::Message& message) const;
    std::optional<QString> trOnly(const openim::Message& message) const;
    TrBlock block(const openim::Message& message) const;
    // On demand: "ok", "same" or "failed"; "same" toasts that nothing changes.
    QCoro::Task<QString> translate(openim::Message message);
    QCoro::Task<> toggleAuto();

    // ---- the draft bar ----
    bool draftOn() const { return draftOn_; }
    bool drafting() const { return drafting_; }
    const std::optional<DraftResult>& draftResult() const { return result_; }
    void toggleDraft();
    // Every change of the composer's text.
    void draftSoon(const QString& composerText);
    QCoro::Task<std::optional<DraftResult>> runDraft(QString text);
    // The text a send takes out: the typed text while the draft is off, else
    // the body made with its translation; none (with a toast) when that fails.
    QCoro::Task<std::optional<QString>> outgoingText(QString text);
    void chooseLanguage(const QString& code);
    void chooseSendMode(const QString& mode);
    // The preview line: loading, the translation or the hint.
    QString previewText() const;

signals:
    void changed();

private:
    void redraw();

    ChatPageState& s_;
    im::Tr& tr_;
    DraftCall draft_;
    std::unique_ptr<im::Timer> timer_;
    bool draftOn_ = false;
    bool drafting_ = false;
    std::optional<DraftResult> result_;
    quint64 generation_ = 0;
    QString lastWords_;
    QString composer_;
};

// The bar over the composer while drafting in another language.
class DraftBar : public QWidget {
    Q_OBJECT
public:
    DraftBar(ChatTranslate& translate, im::Tr& tr, QWidget* parent = nullptr);
    void sync();

private:
    ChatTranslate& translate_;
    im::Tr& tr_;
    QComboBox* lang_ = nullptr;
    QComboBox* send_ = nullptr;
    QLabel* preview_ = nullptr;
    QToolButton* close_ = nullptr;
};

} // namespace kesh::ui::chat
