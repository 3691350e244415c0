#include "src/ui/widgets/a11y_names.h"

#include <QAction>
#include <QLineEdit>

#include "src/i18n/i18n.h"

namespace kesh::ui {

void nameClearButton(QLineEdit* field)
{
    field->setClearButtonEnabled(true);
    // The field's own action behind the button; its text names the button.
    for (QAction* action : field->findChildren<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        action->setText(t(QStringLiteral("common.clear")));
}

} // namespace kesh::ui
