#pragma once

#include <QDialog>
#include <QPointer>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <optional>

#include "src/util/one_shot.h"

class QFrame;
class QVBoxLayout;

namespace kesh::ui {

// A window-modal dialog (or bottom sheet) that gives a value. Content goes into
// body(); buttons call closeWith(value). run() completes with that value, or
// with nothing when the dialog closes another way, including when it is
// destroyed together with its parent.
class ModalDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Dialog, Sheet };
    explicit ModalDialog(QWidget* parent, Kind kind = Kind::Dialog);
    ~ModalDialog() override;

    QVBoxLayout* body() const { return body_; }
    QFrame* card() const { return card_; }
    Kind kind() const { return kind_; }

    void closeWith(QVariant value);
    // Opens the dialog and waits for it to close; the dialog deletes itself afterwards.
    QCoro::Task<std::optional<QVariant>> run();
    // A sheet along the bottom edge of its window, a dialog at its centre.
    void placeOverHost();
    // The dimmed layer over the window beneath while this one is shown.
    QWidget* backdrop() const { return backdrop_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    Kind kind_;
    QPointer<QWidget> backdrop_;
    QFrame* card_;
    QVBoxLayout* body_;
    std::optional<QVariant> value_;
    kesh::OneShot<std::optional<QVariant>> done_;
};

} // namespace kesh::ui
