#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

class QLabel;

namespace kesh::ui {

// A tappable row of one remembered account with its switch pill.
class AccountRow : public QWidget {
    Q_OBJECT
public:
    AccountRow(const QString& userID, const QString& name, const QString& account, const QString& face,
               std::function<void()> action, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::function<void()> action_;
};

// The row that adds a further account.
class AddAccountRow : public QWidget {
    Q_OBJECT
public:
    explicit AddAccountRow(std::function<void()> action, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::function<void()> action_;
};

// A settings row: leading icon, title, optional muted second line, optional
// muted value on the right (at most 120 wide, elided), optional badge and a
// chevron. A click, Enter or Space anywhere on the row runs its action.
class MeRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kValueMaxWidth = 120;
    MeRow(const QIcon& icon, const QString& title, std::function<void()> action, QWidget* parent = nullptr);

    void setSubtitle(const QString& text);
    // The full value; the row shows it elided to kValueMaxWidth, and shorter
    // where the row is too narrow for it beside the whole title.
    void setValue(const QString& text);
    void setBadge(const QString& text);
    QString value() const { return value_; }
    QLabel* valueLabel() const { return valueLabel_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* badgeLabel() const { return badge_; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void showValue();
    void describe();
    std::function<void()> action_;
    QString value_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    QLabel* badge_ = nullptr;
};

} // namespace kesh::ui
