#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QTextDocument;
class QTimer;

namespace kesh::ui {

class Avatar;

// The round send button of the comment composer: accent when ready, a spinner while busy.
class SendButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SendButton(QWidget* parent = nullptr);
    void setReady(bool ready);
    void setBusy(bool busy);
    bool ready() const { return ready_; }
    bool busy() const { return busy_; }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool ready_ = false;
    bool busy_ = false;
    double fill_ = 0;
    int spin_ = 0;
    QVariantAnimation anim_;
    QTimer* spinner_;
};

// Lines of the field's text wrapped at a field width of fieldWidth, from 1 to maxLines.
int fieldLineCount(const QPlainTextEdit* field, int fieldWidth, int maxLines);

// The growing comment composer: the user's avatar, a 1-4 line field and the send button.
class CommentInputBar : public QWidget {
    Q_OBJECT
public:
    struct Identity {
        QString userID, name, face;
    };
    // Who the bar shows as the writer; set once at start-up.
    static void setIdentitySource(std::function<Identity()> source);

    // document is the screen's text model and stays the screen's.
    CommentInputBar(QTextDocument* document, const QString& hint, std::function<void()> onSend,
                    QWidget* parent = nullptr);
    ~CommentInputBar() override;

    void setMaxLength(std::optional<int> max);
    void setBusy(bool busy);
    void setOnCancel(std::function<void()> onCancel);

    // Trimmed text not empty and no send running.
    bool isReady() const;
    QPlainTextEdit* field() const { return field_; }
    SendButton* sendButton() const { return send_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void changed();
    void sendIfReady();
    void fitHeight();
    void fitHeightTo(int fieldWidth);

    QTextDocument* document_;
    std::function<void()> onSend_;
    std::function<void()> onCancel_;
    std::optional<int> maxLength_;
    bool busy_ = false;
    Avatar* avatar_;
    class InputBox* box_;
    QPlainTextEdit* field_;
    SendButton* send_;
};

} // namespace kesh::ui
