#pragma once

#include <QWidget>

#include <functional>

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

} // namespace kesh::ui
