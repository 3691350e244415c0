#include "src/ui/me/account_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/avatar.h"

namespace kesh::ui {

namespace {

// A round badge of 40 with a plus.
class PlusBadge : public QWidget {
public:
    explicit PlusBadge(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = tg(this);
        p.setPen(Qt::NoPen);
        p.setBrush(c.fillRaised);
        p.drawEllipse(rect());
        p.setPen(QPen(c.accent, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(20, 12), QPointF(20, 28));
        p.drawLine(QPointF(12, 20), QPointF(28, 20));
    }
};

} // namespace

AccountRow::AccountRow(const QString& userID, const QString& name, const QString& account, const QString& face,
                       std::function<void()> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action))
{
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    row->addWidget(new Avatar(userID, name, face, 40, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(name, this);
    title->setObjectName(QStringLiteral("name"));
    texts->addWidget(title);
    if (!account.isEmpty() && account != name) {
        auto* second = new QLabel(account, this);
        second->setObjectName(QStringLiteral("account"));
        second->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textSecondary.name()));
        texts->addWidget(second);
    }
    row->addLayout(texts, 1);
    auto* pill = new QPushButton(t(QStringLiteral("settings.switch")), this);
    pill->setObjectName(QStringLiteral("account-switch"));
    pill->setProperty("kind", "outlined");
    pill->setStyleSheet(QStringLiteral("border-radius: 14px; padding: 4px 14px;"));
    connect(pill, &QPushButton::clicked, this, [this] {
        if (action_)
            action_();
    });
    row->addWidget(pill);
}

void AccountRow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && action_)
        action_();
}

AddAccountRow::AddAccountRow(std::function<void()> action, QWidget* parent) : QWidget(parent), action_(std::move(action))
{
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    row->addWidget(new PlusBadge(this));
    row->addWidget(new QLabel(t(QStringLiteral("settings.addAccount")), this), 1);
}

void AddAccountRow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && action_)
        action_();
}

} // namespace kesh::ui
