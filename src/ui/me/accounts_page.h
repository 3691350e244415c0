#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "src/session/session.h"

class QVBoxLayout;

namespace kesh::ui {

// The other remembered accounts: a tap switches to one, the add row signs in a further one.
class AccountsPage : public QWidget {
    Q_OBJECT
public:
    explicit AccountsPage(QWidget* parent = nullptr);

    // Switches to a remembered session from the place of context (this page closes first).
    static QCoro::Task<> switchTo(QWidget* context, Session session);

private:
    void rebuild();
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace kesh::ui
