/*
 * Runs a two-entry sheet and turns the name its buttons close it with into the next step: the
 * composer for "note", the new-story flow otherwise.
 */
#include "src/ui/moments/publish_menu.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/ui/moments/compose_page.h"
#include "src/ui/stories/story_openers.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"

namespace kesh::ui::moments {

QCoro::Task<> openPublish(QWidget* context)
{
    // The context may be deleted while the sheet is open, so after the wait only this pointer is
    // used.
    QPointer<QWidget> alive(context);
    auto* sheet = new ModalDialog(context, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("publish-menu"));
    // The name serves twice, in the button's object name ("publish-note") and as the sheet's
    // answer, so it must match the comparison below.
    const auto entry = [sheet](const char* key, const QString& icon, const QString& name) {
        auto* b = new QPushButton(t(QLatin1String(key)), sheet->card());
        b->setIcon(lineIcon(icon, tg(sheet).textPrimary, 22));
        b->setIconSize(QSize(22, 22));
        b->setObjectName(QStringLiteral("publish-") + name);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 8px; font-size: 16px;"));
        QObject::connect(b, &QPushButton::clicked, sheet, [sheet, name] { sheet->closeWith(name); });
        sheet->body()->addWidget(b);
    };
    entry("feed.publish.note", QStringLiteral("edit"), QStringLiteral("note"));
    entry("feed.publish.story", QStringLiteral("camera"), QStringLiteral("story"));
    auto running = sheet->run();
    const std::optional<QVariant> answer = co_await std::move(running);
    // No answer means the sheet closed without a choice.
    if (!alive || !answer)
        co_return;
    // Any answer but "note" starts a story, so a third entry needs its own branch here.
    if (answer->toString() == QLatin1String("note")) {
        auto pushing = push(alive, new ComposePage(ComposeStart::text, {}, nullptr, true));
        co_await std::move(pushing);
    } else {
        auto starting = kesh::ui::stories::startNewStory(alive);
        co_await std::move(starting);
    }
}

} // namespace kesh::ui::moments
