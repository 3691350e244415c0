#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"

namespace kesh::ui::message {

// The bar over a chat that shows one of its pinned messages: segment marks,
// thumbnail, title with the only-me tag, summary, and a list or close button.
class PinBar : public QWidget {
    Q_OBJECT
public:
    explicit PinBar(QWidget* parent = nullptr);

    void setPin(int index, int count, std::optional<openim::Message> message, QString selfID, bool onlyMe);

    // Laid-out parts (for tests): the marks (segments, active), the title,
    // the summary and the end button.
    std::pair<int, int> segments() const;
    QString title() const;
    QString summary() const;
    enum class EndButton { None, List, Close };
    EndButton endButton() const;
    bool hasThumb() const;
    QRect endButtonRect() const;

    QSize sizeHint() const override { return {360, 52}; }

signals:
    void tapped();
    void listRequested();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int index_ = 0;
    int count_ = 0;
    std::optional<openim::Message> message_;
    QString selfID_;
    bool onlyMe_ = false;
};

} // namespace kesh::ui::message
