/*
 * Shows a sheet with one button per choice and waits until it closes. The answer is the position
 * in the list, so the caller must keep its own order in step with what it passed.
 */
#include "src/ui/groups/choice_sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/modal.h"

namespace kesh::ui::groups {

QCoro::Task<std::optional<int>> chooseFrom(QWidget* context, QString title, QList<Choice> choices, QString sheetName)
{
    auto* sheet = new ModalDialog(context, ModalDialog::Kind::Sheet);
    sheet->setObjectName(sheetName.isEmpty() ? QStringLiteral("choiceSheet") : sheetName);
    if (!title.isEmpty())
        sheet->body()->addWidget(dialogTitle(title, sheet->card()));
    const Tg& c = tg(context);
    for (int i = 0; i < choices.size(); ++i) {
        const Choice& choice = choices.at(i);
        auto* b = new QPushButton(choice.label, sheet->card());
        // Unnamed choices are called by position, starting with "choice-0".
        b->setObjectName(choice.name.isEmpty() ? QStringLiteral("choice-%1").arg(i) : choice.name);
        b->setProperty("kind", kTextButton);
        b->setCursor(Qt::PointingHandCursor);
        QString style = QStringLiteral("text-align: left; padding: 10px 8px; font-size: 16px;");
        if (choice.danger)
            style += QStringLiteral(" color: %1;").arg(c.negative.name(QColor::HexArgb));
        b->setStyleSheet(style);
        // The index is captured by value, so each button closes the sheet with its own position.
        QObject::connect(b, &QPushButton::clicked, sheet, [sheet, i] { sheet->closeWith(i); });
        sheet->body()->addWidget(b);
    }
    auto running = sheet->run();
    const std::optional<QVariant> result = co_await std::move(running);
    // Closing without a choice stays distinct from picking the first entry, which is 0.
    if (!result)
        co_return std::nullopt;
    co_return result->toInt();
}

} // namespace kesh::ui::groups
