#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "src/api/pairs/pair_history.h"
#include "src/im/pairs/pair_calendar.h"
#include "src/im/pairs/pair_card_geometry.h"

class QPainter;

namespace kesh::ui::us {

// Who a card shows: face address, user id and display name, each possibly empty.
struct CardIdentity {
    QString face;
    QString userID;
    QString name;
};

// The palette of the theme the widget is drawn with.
const im::CardPalette& cardPalette(const QWidget* w);

// One line of text cut with "…" at maxWidth, its left edge at the offset's x
// or centred on it; the offset's y is the text's top.
void paintCardText(QPainter& p, const QString& text, const QFont& font, QColor color, QPointF offset, double maxWidth,
                   bool center = true);

// The columns of the chart's labels and dates as the line painter lays them out.
QList<im::ChartLabelBox> lineChartLabelBoxes(double areaWidth, const im::LineChartLayout& layout, const QStringList& labels,
                                             const QStringList& dates, const QFont& base);
void paintLineChart(QPainter& p, QSizeF area, const QStringList& labels, const QStringList& dates, const QList<bool>& major,
                    const im::CardPalette& palette, bool ended, const QFont& base);
void paintCalendar(QPainter& p, QSizeF area, const api::PairRecord& record, const QDateTime& now, const im::CardPalette& palette,
                   const QFont& base);
void paintRings(QPainter& p, QSizeF area, const QList<im::RingArcSpec>& arcs, const im::CardPalette& palette, bool fade);

// The card of one pair, drawn at 360 by 360 (square) or 360 by 640.
class PairCardView : public QWidget {
    Q_OBJECT
public:
    PairCardView(api::PairRecord record, im::PairCardOptions options, CardIdentity me, CardIdentity peer, QDateTime now,
                 QWidget* parent = nullptr);

    bool showsPeer() const { return showsPeer_; }
    const QString& headLine() const { return head_; }
    const QString& dateLine() const { return date_; }
    // Empty when the card has no statistics line.
    const QString& statsLine() const { return stats_; }

    // The square card's line beside the days number: the whole date line when
    // it fits there, else only the unit, the date going to a line of its own
    // under the number. Each with the width it is drawn in.
    struct SquareDate {
        QFont font;
        QString beside;
        double besideWidth = 0;
        QString below;
        double belowWidth = 0;
    };
    SquareDate squareDate() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    api::PairRecord record_;
    im::PairCardOptions options_;
    CardIdentity me_;
    CardIdentity peer_;
    QDateTime now_;
    bool showsPeer_ = false;
    QString head_;
    QString date_;
    // The date part of date_ without the unit.
    QString when_;
    QString stats_;
    QList<QWidget*> faces_;
    QRectF facesRect_;
};

// The relation-ring card of one year.
class RingCardView : public QWidget {
    Q_OBJECT
public:
    RingCardView(im::RingYear year, bool square, QWidget* parent = nullptr);

    const QString& subtitle() const { return subtitle_; }
    QStringList legend() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    im::RingYear year_;
    bool square_;
    QString subtitle_;
};

// A card scaled to fit, with rounded corners and a soft shadow. The card
// itself stays a hidden child: renderCard draws it, not the frame.
class CardPreview : public QWidget {
    Q_OBJECT
public:
    explicit CardPreview(QWidget* card, QWidget* parent = nullptr);

    QWidget* card() const { return card_; }
    void setCard(QWidget* card);
    QSize sizeHint() const override { return {300, 420}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* card_ = nullptr;
};

// The card as PNG bytes 1080 pixels wide, whatever the screen; nothing for a
// missing or zero-wide card or when the encoder gives nothing.
std::optional<QByteArray> renderCard(QWidget* card);

} // namespace kesh::ui::us
