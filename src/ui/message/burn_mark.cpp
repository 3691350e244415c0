/*
 * Turns the burn state into a label and writes it into the model's own rows. Ticks, inserted rows
 * and changed data all lead to the same refresh, which asks the source's callbacks about each burn
 * row and upserts a row only when its label differs.
 */
#include "src/ui/message/burn_mark.h"

#include "src/i18n/i18n.h"
#include "src/ui/message/timeline_model.h"
#include "src/util/observable.h"

namespace kesh::ui::message {

QString burnMarkText(bool kept, std::optional<qint64> remaining)
{
    const QString fire = QStringLiteral("\U0001F525");
    if (kept)
        return fire + QLatin1Char(' ') + t(QStringLiteral("chat.burn.kept"));
    // A kept message never shows its countdown. Only an absent value drops the number, so 0 left
    // still gives the sign with "0".
    if (!remaining)
        return fire;
    return fire + QLatin1Char(' ') + QString::number(*remaining);
}

BurnMarkTicker::BurnMarkTicker(TimelineModel* model, ObservableSignal* ticks, Source source, QObject* parent)
    : QObject(parent), model_(model), source_(std::move(source))
{
    if (ticks)
        connect(ticks, &ObservableSignal::changed, this, [this] { refresh(); });
    // Rows the page rebuilds come without a mark; they get theirs at once.
    if (model_) {
        connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { refresh(); });
        connect(model_, &QAbstractItemModel::dataChanged, this, [this] { refresh(); });
    }
}

int BurnMarkTicker::refresh()
{
    // Without isBurn no row is touched. The other two callbacks may be left out and then mean not
    // kept and no countdown.
    if (!model_ || !source_.isBurn || refreshing_)
        return 0;
    // Its own updates come back as changes of the model.
    refreshing_ = true;
    int changed = 0;
    for (int i = 0; i < model_->rowCount(); ++i) {
        const MessageRow* row = model_->rowAt(i);
        if (!row || row->kind != MessageRow::Kind::Message || !source_.isBurn(row->message))
            continue;
        const QString id = row->message.clientMsgID.value_or(QString());
        const bool kept = source_.kept && source_.kept(id);
        const std::optional<qint64> left = source_.remaining ? source_.remaining(id) : std::nullopt;
        const QString label = burnMarkText(kept, left);
        if (row->burnLabel == label)
            continue;
        // The model hands out a const row, so the label goes into a copy.
        MessageRow updated = *row;
        updated.burnLabel = label;
        model_->upsert(std::move(updated), i);
        ++changed;
    }
    refreshing_ = false;
    return changed;
}

} // namespace kesh::ui::message

#include "moc_burn_mark.cpp"
