#pragma once

#include <QWidget>

namespace kesh::ui::home {

// The me tab until its screens exist: who is signed in, and rows to the
// remembered accounts, the account's security and signing out.
class MePage : public QWidget {
    Q_OBJECT
public:
    explicit MePage(QWidget* parent = nullptr);
};

} // namespace kesh::ui::home
