/*
 * Presents a numeric id either as a widget or as a rich-text fragment. Both forms take the text
 * from uidString and the badge from the same translation, but each has its own styling, so a
 * change of look has to be made in both restyle() and span().
 */
#include "src/ui/widgets/uid_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"

namespace kesh::ui {

namespace {
QString uidString(qint64 n) { return QStringLiteral("UID ") + QString::number(n); }
} // namespace

UidText::UidText(qint64 number, bool special, QWidget* parent)
    : QWidget(parent), special_(special), label_(new QLabel(uidString(number), this))
{
    setObjectName(QStringLiteral("uidText"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    lay->addWidget(label_, 0, Qt::AlignVCenter);
    // An ordinary number gets no badge, so badge_ stays null and restyle() must return before
    // using it.
    if (special_) {
        QFont f = label_->font();
        f.setWeight(QFont::DemiBold);
        label_->setFont(f);
        badge_ = new QLabel(t(QStringLiteral("components.uidText.badge")), this);
        badge_->setObjectName(QStringLiteral("uidBadge"));
        QFont bf = badge_->font();
        bf.setPixelSize(11);
        bf.setWeight(QFont::DemiBold);
        badge_->setFont(bf);
        lay->addWidget(badge_, 0, Qt::AlignVCenter);
    }
    lay->addStretch(1);
    restyle();
}

QString UidText::text() const { return label_->text(); }

void UidText::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The colour is looked up through this widget, so it is read again when the widget moves to
    // another parent.
    if (e->type() == QEvent::ParentChange)
        restyle();
}

void UidText::restyle()
{
    if (!special_)
        return;
    const QString neg = tg(this).negative.name();
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(neg));
    badge_->setStyleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 4px; padding: 0 4px;").arg(neg));
}

QString UidText::span(const QWidget* context, qint64 number, bool special)
{
    const QString text = uidString(number).toHtmlEscaped();
    if (!special)
        return text;
    const QString neg = tg(context).negative.name();
    // The three values go in with a single arg() call, so a percent sign in the badge's
    // translation is not taken for a placeholder. Non-breaking spaces join the badge to the number
    // and pad its sides.
    return QStringLiteral("<span style=\"color:%1; font-weight:600\">%2</span>&nbsp;"
                          "<span style=\"color:white; background-color:%1; font-size:11px; font-weight:600\">"
                          "&nbsp;%3&nbsp;</span>")
        .arg(neg, text, t(QStringLiteral("components.uidText.badge")).toHtmlEscaped());
}

} // namespace kesh::ui

#include "moc_uid_text.cpp"
