#pragma once

// Waits of the contacts and couple-space page tests: a shown child, a shown
// dialog, a toast.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/toast.h"

namespace kesh::test::contacts_waits {

// The visible child of in with that object name, or null after ms.
template <typename W = QWidget> W* shownChild(QWidget* in, const QString& name, int ms = 30000)
{
    W* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = in->findChild<W*>(name)) != nullptr && found->isVisible(); }, ms);
    return found;
}

// A visible dialog of that name under in, or null after ms.
inline ui::ModalDialog* shownDialog(QWidget* in, const QString& name, int ms = 10000)
{
    ui::ModalDialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (auto* d : in->findChildren<ui::ModalDialog*>(name))
            if (d->isVisible())
                found = d;
        return found != nullptr;
    }, ms);
    return found;
}

// Whether a toast with that text shows within ms.
inline bool toastShown(const QString& text, int ms = 10000)
{
    return QTest::qWaitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (const ui::ToastBubble* b : top->findChildren<ui::ToastBubble*>())
                if (b->text() == text)
                    return true;
        return false;
    }, ms);
}

} // namespace kesh::test::contacts_waits
