/*
 * Gives assistive tools a name for a line edit's clear button and a button role for self-drawn
 * widgets. A widget is marked with a dynamic property, the installed factory answers for marked
 * widgets only, and the resulting interface turns a press action into a Space key event.
 */
#include "src/ui/widgets/a11y_names.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "src/i18n/i18n.h"

namespace kesh::ui {

void nameClearButton(QLineEdit* field)
{
    // Must come first: enabling the button creates the action looked up below.
    field->setClearButtonEnabled(true);
    // The field's own action behind the button; its text names the button.
    for (QAction* action : field->findChildren<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        action->setText(t(QStringLiteral("common.clear")));
}

namespace {

const char* const kA11yButton = "keshA11yButton";

class A11yPressableWidget : public QAccessibleWidget {
public:
    explicit A11yPressableWidget(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !widget()->isEnabled())
            return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        // Only a key press is sent, with no release, so the widget has to act on the press.
        QApplication::sendEvent(widget(), &press);
    }
};

QAccessibleInterface* a11yPressableFactory(const QString&, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->property(kA11yButton).toBool())
        return new A11yPressableWidget(w);
    // Null lets Qt go on to its other factories for unmarked widgets.
    return nullptr;
}

} // namespace

void exposeAsButton(QWidget* widget)
{
    static const bool installed = [] {
        QAccessible::installFactory(&a11yPressableFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Set before the query below, since the factory checks this mark.
    widget->setProperty(kA11yButton, true);
    // An interface made before (naming the widget makes one) is dropped, so
    // the next query makes the button.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && !dynamic_cast<A11yPressableWidget*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace kesh::ui
