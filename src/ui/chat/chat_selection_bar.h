#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/ui/chat/chat_menu.h"
#include "src/ui/widgets/modal.h"

class QLabel;
class QPushButton;

namespace kesh::ui::chat {

// The bar in the composer's place while messages are picked: cancel, the
// count, forward and delete (both disabled while nothing is picked).
class ChatSelectionBar : public QWidget {
    Q_OBJECT
public:
    explicit ChatSelectionBar(QWidget* parent = nullptr);
    void setCount(int n);

    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* forwardButton() const { return forward_; }
    QPushButton* deleteButton() const { return delete_; }
    // "Add to note": hidden unless the page can keep messages in notes.
    QPushButton* noteButton() const { return note_; }
    QLabel* countLabel() const { return count_; }

signals:
    void cancelled();
    void forwardClicked();
    void deleteClicked();
    void noteClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    QPushButton* cancel_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* forward_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* note_ = nullptr;
};

// The delete dialog in the toolkit's dialog style: the title, one button per
// option (hints under them, destructive ones marked) and cancel last. Gives
// the chosen option's choice, none for cancel.
class DeleteDialog : public ModalDialog {
    Q_OBJECT
public:
    DeleteDialog(const QString& title, const QList<DeleteOption>& options, QWidget* parent = nullptr);
    const QString& choice() const { return choice_; }
    QList<QPushButton*> optionButtons() const { return buttons_; }

private:
    QString choice_;
    QList<QPushButton*> buttons_;
};

QCoro::Task<std::optional<QString>> askDeleteChoice(QWidget* context, QString title, QList<DeleteOption> options);

} // namespace kesh::ui::chat
