/*
 * Shows a pair's milestones as text rows beside a painted line of dots, with a button that opens a
 * card made from the same record. The section builds itself from the record it is handed, if there
 * is one, and then asks the loader once; an answer replaces the record and the body is built anew.
 * The list keeps no record, just its rows and their major flags, so new data means a new list.
 */
#include "src/ui/us/pair_timeline.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "src/api/pairs/pairs_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/pairs/pair_card_geometry.h"
#include "src/im/pairs/pair_history_texts.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/us/pair_card_pages.h"

namespace kesh::ui::us {

namespace {
// Outer diameter of a dot: the painted radius 14 / 2 - 1.5 = 5.5 plus half of the 3 wide pen gives
// 7. The rows' indent uses it too, so dots and text move together.
constexpr int kTimelineDot = 14;

// HexArgb keeps the colour's alpha, which a plain name() would drop. The colour is read once, so a
// label has to be made again to follow a theme change.
QString timelineMuted(const QWidget* w, const QString& size)
{
    return QStringLiteral("color: %1; font-size: %2;").arg(tg(w).textMuted.name(QColor::HexArgb), size);
}
} // namespace

QLabel* pairSectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("pair-section-title"));
    label->setContentsMargins(20, 14, 20, 6);
    label->setStyleSheet(timelineMuted(parent, QStringLiteral("13.5pt")) + QStringLiteral(" font-weight: 600;"));
    return label;
}

QPushButton* makeCardButton(const QString& text, const QString& key, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setProperty("kind", kFilledButton);
    // The 24px corner radius is half of this height; change both together or the ends stop being
    // half circles.
    b->setFixedHeight(48);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setStyleSheet(QStringLiteral("border-radius: 24px; font-size: 15.5pt; font-weight: 700;"));
    return b;
}

QLabel* greyKind(const QString& kind, QWidget* parent)
{
    auto* chip = new QLabel(im::pairKindName(kind), parent);
    chip->setObjectName(QStringLiteral("greyKind"));
    const Tg& c = tg(parent);
    chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px; font-size: 11.5pt;"
                                       " font-weight: 600;")
                            .arg(c.textMuted.name(QColor::HexArgb), c.sunken.name(QColor::HexArgb)));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

QLabel* pairKindChip(const QString& kind, QWidget* parent)
{
    const QColor tint = QColor::fromRgba(im::pairTint(kind));
    QColor wash = tint;
    // The background is the text's own tint at 12 percent alpha. It must be written with HexArgb
    // below: without the alpha it would be the solid tint and the text would vanish in it.
    wash.setAlphaF(0.12f);
    auto* chip = new QLabel(im::pairEmoji(kind) + QLatin1Char(' ') + im::pairKindName(kind), parent);
    chip->setObjectName(QStringLiteral("kindChip"));
    chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px; font-size: 11.5pt;"
                                       " font-weight: 600;")
                            .arg(tint.name(), wash.name(QColor::HexArgb)));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

PairTimelineList::PairTimelineList(const api::PairRecord& record, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pair-timeline"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 4, 20, 4);
    col->setSpacing(18);
    const bool couple = record.kind == QLatin1String("couple");
    for (int i = 0; i < record.milestones.size(); ++i) {
        const api::PairMilestone& m = record.milestones[i];
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("pair-ms-") + QString::number(i));
        auto* lines = new QVBoxLayout(row);
        // 14 for the dot plus 14 of gap: an indent of 28 keeps the text clear of what paintEvent
        // draws in the margin.
        lines->setContentsMargins(kTimelineDot + 14, 0, 0, 0);
        lines->setSpacing(2);
        auto* title = new QLabel(im::milestoneTitle(m, couple), row);
        title->setObjectName(QStringLiteral("msTitle"));
        title->setStyleSheet(QStringLiteral("font-size: 15.5pt; font-weight: 600;"));
        title->setWordWrap(true);
        lines->addWidget(title);
        auto* note = new QLabel(im::milestoneNote(m), row);
        note->setObjectName(QStringLiteral("msNote"));
        note->setStyleSheet(timelineMuted(this, QStringLiteral("12.5pt")));
        note->setWordWrap(true);
        lines->addWidget(note);
        // The statistics need all three: the last row, the type "today" and a record that has
        // them. A "today" followed by another milestone gets none.
        if (i == record.milestones.size() - 1 && m.type == QLatin1String("today") && record.stats) {
            auto* stats = new QLabel(im::statsText(*record.stats), row);
            stats->setObjectName(QStringLiteral("pair-stats"));
            stats->setStyleSheet(timelineMuted(this, QStringLiteral("12.5pt")));
            lines->addWidget(stats);
        }
        col->addWidget(row);
        rows_.append(row);
        // Filled in step with rows_, since paintEvent uses one index for both lists.
        major_.append(im::majorMilestone(m.type));
    }
}

void PairTimelineList::paintEvent(QPaintEvent*)
{
    if (rows_.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tg& c = tg(this);
    const double x = rows_.first()->x() + kTimelineDot / 2.0;
    auto dotY = [&](QWidget* row) {
        const QWidget* title = row->findChild<QLabel*>(QStringLiteral("msTitle"));
        // Centres the dot on the title's first line. A title wrapped to 48 high is capped at 24,
        // so its dot sits 12 below the title's top, not 24. The title's y is relative to the row,
        // hence the added row->y().
        return row->y() + (title ? title->y() + std::min(title->height(), 24) / 2.0 : kTimelineDot / 2.0);
    };
    const double top = dotY(rows_.first());
    const double bottom = rows_.last()->geometry().bottom();
    if (bottom > top) {
        QLinearGradient g(0, top, 0, bottom);
        QColor faded = c.accent;
        faded.setAlphaF(0.35f);
        g.setColorAt(0, c.accent);
        g.setColorAt(1, faded);
        p.fillRect(QRectF(x - 1, top, 2, bottom - top), g);
    }
    // Dots come after the line so that they cover it; a hollow one is filled with the paper
    // colour, or the line would show through.
    for (int i = 0; i < rows_.size(); ++i) {
        p.setPen(QPen(c.accent, 3));
        p.setBrush(major_[i] ? c.accent : c.paper);
        p.drawEllipse(QPointF(x, dotY(rows_[i])), kTimelineDot / 2.0 - 1.5, kTimelineDot / 2.0 - 1.5);
    }
}

PairTimelineSection::PairTimelineSection(QString peer, QString peerName, QString peerFace, std::optional<api::PairRecord> record,
                                         PairTimelineLoader loader, QWidget* parent)
    : QWidget(parent), peer_(std::move(peer)), peerName_(std::move(peerName)), peerFace_(std::move(peerFace)), record_(std::move(record))
{
    setObjectName(QStringLiteral("pair-timeline-holder"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    rebuild();
    if (loader) {
        auto loading = load(std::move(loader));
        Q_UNUSED(loading);
    }
}

// Started from the constructor with its task dropped, so it may outlive the section: self is
// tested after the wait, before any member is touched. The loader is a parameter by value and so
// lives in the coroutine's frame while the request runs.
QCoro::Task<> PairTimelineSection::load(PairTimelineLoader loader)
{
    QPointer<PairTimelineSection> self(this);
    try {
        auto asking = loader(peer_);
        api::PairRecord found = co_await std::move(asking);
        if (!self)
            co_return;
        record_ = std::move(found);
        loaded_ = true;
        rebuild();
    } catch (const std::exception& e) {
        // The section keeps what it had.
        qWarning("pair timeline not loaded: %s", e.what());
        // Loaded means that the one attempt is over, not that it succeeded; without a loader it
        // stays false.
        if (self)
            self->loaded_ = true;
    }
}

void PairTimelineSection::rebuild()
{
    delete body_;
    body_ = nullptr;
    // With no milestones body_ stays null, so an answer with an empty list also removes a timeline
    // shown earlier.
    if (!record_ || record_->milestones.isEmpty())
        return;
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("pair-timeline-section"));
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(pairSectionTitle(t(QStringLiteral("pairsHist.timeline")), body_));
    col->addWidget(new PairTimelineList(*record_, body_));
    auto* button = makeCardButton(t(QStringLiteral("pairsHist.makeCard")), QStringLiteral("pair-make-card"), body_);
    connect(button, &QPushButton::clicked, this, [this] {
        if (record_) {
            auto opening = openPairCard(this, *record_, peerName_, peerFace_);
            Q_UNUSED(opening);
        }
    });
    auto* wrap = new QHBoxLayout;
    wrap->setContentsMargins(20, 8, 20, 8);
    wrap->addWidget(button);
    col->addLayout(wrap);
    column_->addWidget(body_);
    body_->show();
}

PairTimelineLoader pairTimelineOfIm()
{
    return [](QString peer) -> QCoro::Task<api::PairRecord> {
        // The peer is a by-value parameter and nothing is captured, so the coroutine's frame owns
        // what it needs after it suspends.
        return [](QString p) -> QCoro::Task<api::PairRecord> {
            auto asking = im::Im::I().biz().pairs().pairTimeline(p, api::tzOffsetMinutes());
            co_return co_await std::move(asking);
        }(std::move(peer));
    };
}

} // namespace kesh::ui::us
