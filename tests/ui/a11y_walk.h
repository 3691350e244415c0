#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>
#include <QWidget>

namespace kesh::test {

// Walks the accessibility tree under root, as an assistive tool reads it, and
// lists every shown interactive element without a name: a button, a field, a
// list, a tab, a check box or a menu entry. Each entry reads "role objectName".
inline std::vector<std::string> a11yUnnamedControls(QWidget* root)
{
    std::vector<std::string> out;
    const auto interactive = [](QAccessible::Role r) {
        switch (r) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::List:
        case QAccessible::ListItem:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::Link:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
            return true;
        default:
            return false;
        }
    };
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid() || depth > 64)
            return;
        const QAccessible::State state = node->state();
        if (state.invisible)
            return;
        if (interactive(node->role()) && !state.disabled && node->text(QAccessible::Name).trimmed().isEmpty()) {
            const QObject* o = node->object();
            out.push_back(QStringLiteral("%1 %2 %3")
                              .arg(int(node->role()))
                              .arg(o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("(painted)"),
                                   o ? o->objectName() : QString())
                              .toStdString());
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    return out;
}

} // namespace kesh::test
