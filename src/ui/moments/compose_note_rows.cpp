/*
 * Collects the topics, music and collection of a note in a column of rows. Each change, whether
 * typed, clicked or returned by a picker, updates the stored choice and then calls rebuild(),
 * which redraws the chips and both buttons from that state. The two pickers are process-wide hooks
 * installed from outside; a row shows only if its hook was set at the last rebuild. Picking runs
 * as a coroutine, so the widget can be destroyed before the answer arrives.
 */
#include "src/ui/moments/compose_note_rows.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/moments/compose_page.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::moments {

namespace {

constexpr int kComposeMaxTopics = 10;
// Width in pixels at which the chips wrap; it is fixed and does not follow the widget's real
// width.
constexpr int kComposeChipRowWidth = 340;

} // namespace

// Returned by reference so that a caller can assign the hook. Rows already built notice a newly
// set hook only at their next rebuild().
ComposeMusicPicker& composeMusicPicker()
{
    static ComposeMusicPicker hook;
    return hook;
}

ComposeCollectionPicker& composeCollectionPicker()
{
    static ComposeCollectionPicker hook;
    return hook;
}

ComposeNoteRows::ComposeNoteRows(std::function<bool()> hasVideo, QWidget* parent)
    : QWidget(parent), hasVideo_(std::move(hasVideo))
{
    setObjectName(QStringLiteral("note-rows"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(6);
    chips_ = new QWidget(this);
    chips_->setObjectName(QStringLiteral("topic-chips"));
    auto* chipRows = new QVBoxLayout(chips_);
    chipRows->setContentsMargins(0, 0, 0, 0);
    chipRows->setSpacing(6);
    col->addWidget(chips_);
    topicField_ = new QLineEdit(this);
    topicField_->setObjectName(QStringLiteral("topic-input"));
    topicField_->setPlaceholderText(t(QStringLiteral("feed.compose.topicPh")));
    // editingFinished fires on Enter and also when the field loses focus, so leaving the field
    // takes the topic too.
    connect(topicField_, &QLineEdit::editingFinished, this, &ComposeNoteRows::addTopic);
    col->addWidget(topicField_);
    musicRow_ = momentsRowButton(QStringLiteral("note-music"), this);
    musicRow_->setIcon(lineIcon(QStringLiteral("music"), tg(this).textSecondary, 20));
    connect(musicRow_, &QPushButton::clicked, this, [this] { chooseMusic(); });
    col->addWidget(musicRow_);
    collectionRow_ = momentsRowButton(QStringLiteral("note-collection"), this);
    connect(collectionRow_, &QPushButton::clicked, this, [this] { chooseCollection(); });
    col->addWidget(collectionRow_);
    rebuild();
}

// A text that is too long stays in the field to be shortened, while a repeated topic clears the
// field just like an added one.
void ComposeNoteRows::addTopic()
{
    switch (addComposeTopic(topics_, topicField_->text())) {
    case TopicAdd::empty:
        return;
    case TopicAdd::tooLong:
        toast(this, t(QStringLiteral("feed.compose.topicTooLong")));
        return;
    case TopicAdd::added:
    case TopicAdd::repeated:
        topicField_->clear();
        rebuild();
        return;
    }
}

void ComposeNoteRows::removeTopic(const QString& topic)
{
    topics_.removeAll(topic);
    rebuild();
}

void ComposeNoteRows::rebuild()
{
    auto* rows = static_cast<QVBoxLayout*>(chips_->layout());
    // takeAt() hands over ownership of the item, and deleting a layout item does not delete its
    // widget, so chips and items are released separately. The chips go through deleteLater()
    // because rebuild() may be running inside the clicked signal of one of them.
    while (QLayoutItem* row = rows->takeAt(0)) {
        if (QLayout* line = row->layout()) {
            while (QLayoutItem* chip = line->takeAt(0)) {
                // The stretch at the end of each line is an item without a widget.
                if (chip->widget())
                    chip->widget()->deleteLater();
                delete chip;
            }
        }
        delete row;
    }
    const Tg& pal = tg(this);
    QHBoxLayout* line = nullptr;
    int used = 0;
    for (const QString& topic : topics_) {
        auto* chip = new QPushButton(QStringLiteral("#") + topic + QStringLiteral("  ×"), chips_);
        chip->setObjectName(QStringLiteral("topic-") + topic);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 12px; padding: 4px 10px; background: %1; color: %2; }")
                                .arg(pal.sunken.name(), pal.accent.name()));
        // The topic is captured by value, as the loop's reference does not outlive this call.
        connect(chip, &QPushButton::clicked, this, [this, topic] { removeTopic(topic); });
        // The 6 is the spacing between chips. With three chips of w = 120, the third would reach
        // 360, over 340, and starts a new line. A chip wider than the limit still gets a line of
        // its own.
        const int w = chip->sizeHint().width() + 6;
        if (!line || used + w > kComposeChipRowWidth) {
            line = new QHBoxLayout;
            line->setSpacing(6);
            line->addStretch(1);
            rows->addLayout(line);
            used = 0;
        }
        // Inserts before the trailing stretch, which keeps the chips packed to the left in topic
        // order.
        line->insertWidget(line->count() - 1, chip);
        used += w;
    }
    chips_->setVisible(!topics_.isEmpty());
    // The field disappears at ten topics and returns once one is removed.
    topicField_->setVisible(topics_.size() < kComposeMaxTopics);

    musicRow_->setVisible(bool(composeMusicPicker()));
    musicRow_->setText(t(QStringLiteral("feed.compose.music")) + QStringLiteral("\n") +
                       (music_ ? music_->title : t(QStringLiteral("feed.music.noMusic"))));
    collectionRow_->setVisible(bool(composeCollectionPicker()));
    collectionRow_->setText(t(QStringLiteral("feed.coll.add")) + (collection_ ? QStringLiteral("\n") + collection_->name : QString()));
}

QCoro::Task<> ComposeNoteRows::chooseMusic()
{
    // A copy of the hook lives in the coroutine, so replacing the hook during the wait does not
    // destroy the picker that is running.
    const ComposeMusicPicker pick = composeMusicPicker();
    if (!pick)
        co_return;
    // The widget may be deleted while the picker is open, so after the wait members are reached
    // only through self.
    QPointer<ComposeNoteRows> self(this);
    auto picking = pick(this, music_, hasVideo_ && hasVideo_());
    const std::optional<std::optional<kesh::api::NoteMusic>> chosen = co_await std::move(picking);
    // The outer optional is empty when the picker was left, which keeps the present music; an
    // empty inner one means "no music" and is stored.
    if (!self || !chosen)
        co_return;
    self->music_ = *chosen;
    self->rebuild();
}

QCoro::Task<> ComposeNoteRows::chooseCollection()
{
    const ComposeCollectionPicker pick = composeCollectionPicker();
    if (!pick)
        co_return;
    QPointer<ComposeNoteRows> self(this);
    auto picking = pick(this, collection_);
    std::optional<ComposeCollection> chosen = co_await std::move(picking);
    // Unlike with music, an empty result is itself a choice and clears the collection; a dismissed
    // sheet hands back the present one.
    if (!self)
        co_return;
    self->collection_ = std::move(chosen);
    self->rebuild();
}

} // namespace kesh::ui::moments
