#pragma once

#include <QPushButton>

#include <functional>

class QTabBar;

namespace kesh::ui {

// A text action in a title bar; without an action it is disabled and its label faded.
class BarButton : public QPushButton {
    Q_OBJECT
public:
    BarButton(const QString& label, std::function<void()> action, QWidget* parent = nullptr);
    // The label colour in use (alpha 0.45 when disabled).
    QColor labelColor() const;

protected:
    void changeEvent(QEvent* e) override;

private:
    void restyle();
    std::function<void()> action_;
};

// A tab strip for the bottom of a title bar: labels on paper, the selected one
// underlined by a 2-pixel accent bar as wide as its label.
class BarTabs : public QWidget {
    Q_OBJECT
public:
    explicit BarTabs(const QStringList& labels, QWidget* parent = nullptr);
    QTabBar* tabBar() const { return bar_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QTabBar* bar_;
};

} // namespace kesh::ui
