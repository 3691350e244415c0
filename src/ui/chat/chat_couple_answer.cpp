/*
 * Provides the accept and decline row under a couple tip: one function decides whether a message
 * gets the row and how high it is, the other builds the widget.
 */
#include "src/ui/chat/chat_couple_answer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/pairs/couple_tip.h"
#include "src/im/pairs/pairs_store.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"

namespace kesh::ui::chat {

std::optional<int> coupleAnswerHeight(const openim::Message& message, const QString& me, const im::Pairs* pairs)
{
    // Depends on the present pair status, so the same message can lose its row once that status
    // changes. Without pairs there is no row.
    if (pairs && im::coupleTipAnswerable(message, me, pairs->status()))
        return 76;
    return std::nullopt;
}

QWidget* coupleAnswerRow(const QString& key, const QString& text, std::function<void(bool accept)> answer)
{
    // Created without a parent, so the caller must place it in a widget or delete it. The labels
    // and buttons belong to it and go with it.
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("couple-answer-") + key);
    auto* col = new QVBoxLayout(holder);
    col->setContentsMargins(0, 6, 0, 6);
    col->setSpacing(8);
    auto* line = new QLabel(text, holder);
    line->setObjectName(QStringLiteral("couple-tip"));
    line->setTextFormat(Qt::PlainText);
    line->setAlignment(Qt::AlignCenter);
    line->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tg(holder).textSecondary.name(QColor::HexArgb)));
    col->addWidget(line);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto button = [&](const char* name, const QString& label, const char* kind, bool accept) {
        auto* b = new QPushButton(label, holder);
        b->setObjectName(QLatin1String(name));
        b->setProperty("kind", kind);
        b->setCursor(Qt::PointingHandCursor);
        // answer and accept are captured by value because the click comes long after this function
        // has returned. An empty answer leaves the buttons without effect.
        QObject::connect(b, &QPushButton::clicked, holder, [answer, accept] {
            if (answer)
                answer(accept);
        });
        buttons->addWidget(b);
    };
    button("couple-accept", t(QStringLiteral("couple.accept")), kFilledButton, true);
    button("couple-decline", t(QStringLiteral("couple.decline")), kOutlinedButton, false);
    buttons->addStretch(1);
    col->addLayout(buttons);
    return holder;
}

} // namespace kesh::ui::chat
