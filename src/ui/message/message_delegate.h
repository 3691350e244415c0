#pragma once

#include <QAbstractItemDelegate>
#include <QCache>
#include <QHash>
#include <QPersistentModelIndex>
#include <QTimer>

#include <memory>

#include "src/ui/message/message_layout.h"

namespace kesh::ui::message {

class TimelineModel;

// Paints timeline rows. Each row is laid out once per width and theme and
// kept until the row changes; pointer events are answered from the layout.
class MessageDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    explicit MessageDelegate(QObject* parent = nullptr);

    void setEnv(LayoutEnv env);
    const LayoutEnv& env() const { return env_; }
    void setBrightness(Brightness b);
    void setPlayingVoice(std::optional<QString> id);
    void setHovered(const QString& id);
    const QString& hovered() const { return hovered_; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Index widgets (the live cards) follow their rows as the list lays out.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // Names the hover reaction button, the post tail's add button and the
    // latest comments' like chips.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The layout of a row at a width (from the cache when it is there).
    std::shared_ptr<const RowLayout> layoutFor(const QModelIndex& index, int width) const;
    std::optional<Hit> hitAt(const QModelIndex& index, const QRect& rowRect, QPoint pos) const;
    // What a long press or a secondary click at pos starts in a post tail
    // (the emoji sheet of a latest comment's like chip), or none.
    std::optional<post::PostTailHit> tailHoldAt(const QModelIndex& index, const QRect& rowRect, QPoint pos) const;
    // Ends a held press that has not yet become a long press.
    void endHold() { hold_.stop(); }
    bool holding() const { return hold_.isActive(); }
    // The latest comment of a post tail whose reaction row is under pos, or empty.
    QString chipsRowAt(const QModelIndex& index, const QRect& rowRect, QPoint pos) const;

    // View state of a row, kept while its key lives.
    RowState stateOf(const QString& id) const { return states_.value(id); }
    void setState(const QString& id, RowState state, const QModelIndex& index);
    void forget(const QString& id);

    // Text selection across rows: from one (row, text, character) to another.
    // A point's order is the text's place among the row's selectable texts;
    // -1 stands before the row's first text.
    struct TextPoint {
        QString key;
        int order = -1;
        int pos = 0;
        bool operator==(const TextPoint&) const = default;
    };
    void setTextSelection(TextPoint anchor, TextPoint focus);
    void clearSelection();
    bool hasSelection() const { return !selAnchor_.key.isEmpty(); }
    // The selected text of the model's rows laid out at width: the pieces of
    // one row joined by line breaks, the rows too.
    QString selectedText(const TimelineModel& model, int width) const;
    // The selected [start, end) by text index of one row.
    QHash<int, std::pair<int, int>> selectionIn(const QModelIndex& index, const RowLayout& layout) const;
    // The selection point under a row position: the selectable text there, or
    // the nearest text boundary.
    static TextPoint pointIn(const QString& key, const RowLayout& layout, QPointF at);

signals:
    void linkActivated(const QString& url);
    // Around the bubble.
    void pickToggled(const QString& clientMsgID);
    void avatarActivated(const QString& clientMsgID);
    void forwardActivated(const QString& clientMsgID);
    void serviceActionActivated(const QString& clientMsgID);
    void serviceLineActivated(const QString& clientMsgID);
    void failedTapped(const QString& clientMsgID);
    void postTailActivated(const QString& clientMsgID, const post::PostTailHit& hit);
    void quoteActivated(const QString& clientMsgID);
    void mediaActivated(const QString& clientMsgID);
    // A tap on the bubble of view-once media (its label stands for the media).
    void onceActivated(const QString& clientMsgID);
    void voiceActivated(const QString& clientMsgID);
    void fileActivated(const QString& clientMsgID);
    void cardActivated(const QString& userID);
    void locationActivated(const QString& clientMsgID);
    void articleActivated(const QString& articleID);
    // A one-to-one call record: redial with its kind ("voice" or "video").
    void callRecordActivated(const QString& clientMsgID, const QString& kind);
    void reactionActivated(const QString& clientMsgID, const QString& emoji);
    void reactRequested(const QString& clientMsgID, QPoint globalPos);
    // A data button of a bot keyboard (link buttons arrive as linkActivated).
    void botButtonPressed(const QString& clientMsgID, int row, int column);
    void repaintRow(const QModelIndex& index);
    // The translation block's correction link and the retry of a failed one.
    void translationFixRequested(const QString& clientMsgID);
    void translationRetryRequested(const QString& clientMsgID);

private:
    struct Key {
        QString id;
        quint64 version = 0;
        int width = 0;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& k, size_t seed) { return qHashMulti(seed, k.id, k.version, k.width); }
    void activate(const Hit& hit, const MessageKind* kind, const QModelIndex& index, QPoint globalPos);
    Key keyOf(const QModelIndex& index, int width) const;

    // The points in row order, or none when the rows are gone.
    std::optional<std::pair<std::pair<int, TextPoint>, std::pair<int, TextPoint>>> ordered(const TimelineModel& model) const;
    TextPoint selAnchor_, selFocus_;
    LayoutEnv env_;
    std::optional<QString> playing_;
    QString hovered_;
    QHash<QString, RowState> states_;
    QHash<QString, quint64> stateRevs_;
    // Layouts of the rows near the screen; heights of every row laid out.
    mutable QCache<Key, std::shared_ptr<const RowLayout>> cache_{1500};
    mutable QHash<Key, QSize> sizes_;
    quint64 envRev_ = 0;
    // A press held on a latest comment's like chip: the sheet once it lasts,
    // and the release that ends it taps nothing.
    QTimer hold_;
    QString holdRow_;
    post::PostTailHit holdHit_;
    bool held_ = false;
};

} // namespace kesh::ui::message
