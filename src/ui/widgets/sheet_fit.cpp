/*
 * Sizes a bottom sheet from the height of the window it belongs to. A filter object measures once
 * when it is made, again when the sheet is shown, and on window resizes and moves while the sheet
 * is visible. A pass sets the card's minimum and the sheet's maximum height; passes driven by the
 * window also put the sheet back in place.
 */
#include "src/ui/widgets/sheet_fit.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLayout>
#include <QPointer>
#include <QScreen>

#include "src/ui/widgets/modal.h"

namespace kesh::ui {

namespace {

// Re-applies the fit on the sheet's show and on the window's resizes.
class SheetFitter : public QObject {
public:
    // The sheet is kept as a plain widget: its events still arrive while it is destroyed.
    SheetFitter(ModalDialog* sheet, double share) : QObject(sheet), sheet_(sheet), card_(sheet->card()), share_(share)
    {
        // Without a parent there is no window to watch, and windowHeight() falls back to the
        // screen.
        window_ = sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
        sheet->installEventFilter(this);
        if (window_)
            window_->installEventFilter(this);
        apply(false);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == sheet_ && event->type() == QEvent::Show)
            apply(false); // the sheet places itself after this
        else if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && sheet_ &&
                 sheet_->isVisible())
            apply(true);
        return QObject::eventFilter(watched, event);
    }

private:
    int windowHeight() const
    {
        if (window_ && window_->height() > 0)
            return window_->height();
        const QScreen* screen = QApplication::primaryScreen();
        return screen ? screen->availableGeometry().height() : 800;
    }

    void apply(bool place)
    {
        if (!sheet_ || !card_)
            return;
        const int height = windowHeight();
        const int top = sheet_->layout() ? sheet_->layout()->contentsMargins().top() : 0;
        card_->setMinimumHeight(sheetCardHeight(height, share_, top));
        sheet_->setMaximumHeight(height);
        if (!place || !window_)
            return;
        sheet_->adjustSize();
        // The cast yields null once the ModalDialog part is destroyed, so a late event skips the
        // placing.
        if (auto* dialog = qobject_cast<ModalDialog*>(sheet_.data()))
            dialog->placeOverHost();
    }

    QPointer<QWidget> sheet_;
    QPointer<QFrame> card_;
    QPointer<QWidget> window_;
    double share_;
};

} // namespace

int sheetCardHeight(int windowHeight, double share, int topMargin)
{
    // With share 0.75 and margin 40, a window of 1000 gives min(750, 960) = 750, one of 120 gives
    // min(90, 80) = 80, and one of 30 gives 0.
    return qMax(0, qMin(int(windowHeight * share), windowHeight - topMargin));
}

void fitSheetToWindow(ModalDialog* sheet, double share)
{
    // The sheet owns the fitter as its child, so both go together.
    if (sheet)
        new SheetFitter(sheet, share);
}

} // namespace kesh::ui
