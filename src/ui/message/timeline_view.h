#pragma once

#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/api/bots/bot_records.h"
#include "src/api/messages/message_records.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/timeline_model.h"

namespace kesh::ui::message {

// The message timeline: one list view, one delegate, no widget per row.
class TimelineView : public QListView {
    Q_OBJECT
public:
    using BotCallback = std::function<QCoro::Task<api::BotCallbackResult>(QString conversationID, QString clientMsgID, QString data)>;

    explicit TimelineView(QWidget* parent = nullptr);

    void setTimeline(TimelineModel* model);
    TimelineModel* timeline() const { return model_; }
    MessageDelegate* messageDelegate() const { return delegate_; }

    // Where bot keyboard presses go (the business API in the application).
    void setBotCallback(BotCallback callback) { botCallback_ = std::move(callback); }
    void setConversationID(QString id) { conversationID_ = std::move(id); }
    // Where link previews come from (the business API in the application);
    // without one no preview cards are drawn.
    using PreviewSource = std::function<QCoro::Task<std::optional<api::LinkPreview>>(QString url)>;
    void setPreviewSource(PreviewSource source) { previewSource_ = std::move(source); }
    // Follows the theme of the widget tree again.
    void refreshTheme();

    // The text selected across the rows (for "copySel"); empty for none.
    QString selectedText() const;
    void clearTextSelection();

    // Rectangle of a row in viewport coordinates.
    QRect rowRect(const QString& key) const;
    // The post tail's latest comment whose reaction row shows the hover chips; empty for none.
    const QString& chipsHoverComment() const { return chipsComment_; }

signals:
    void menuRequested(const QString& clientMsgID, QPoint globalPos);
    // A secondary click on a sender's name or avatar.
    void personMenuRequested(const QString& clientMsgID, QPoint globalPos);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<> press(QPointer<TimelineView> self, QString id, int row, int column);
    static QCoro::Task<> openFile(QPointer<TimelineView> self, QString id);
    void playVoice(const QString& id);
    void setDownload(const QString& id, std::optional<double> fraction);
    // Remote pictures: from memory when loaded, else a load is started and
    // the rows are painted again when it lands.
    QPixmap remotePixmap(const QString& url);
    static QCoro::Task<> loadRemote(QPointer<TimelineView> self, QString url);
    std::optional<PreviewCard> previewOf(const QString& url);
    static QCoro::Task<> loadPreview(QPointer<TimelineView> self, QString url);
    PreviewSource previewSource_;
    QHash<QString, std::optional<PreviewCard>> previews_;
    QHash<QString, QPixmap> remote_;
    QSet<QString> requested_;
    void setPending(const QString& id, const QString& key, bool on);

    std::optional<MessageDelegate::TextPoint> selectionPointAt(QPoint pos) const;
    void updateRow(const QString& id);
    // Shows the hover chips of one latest comment's reaction row (none for
    // empty ids). A row that changes height keeps its top where it was.
    void setChipsHover(const QString& rowID, const QString& commentID);
    QString chipsRow_, chipsComment_;
    bool selecting_ = false;
    MessageDelegate::TextPoint selAnchor_;
    TimelineModel* model_ = nullptr;
    MessageDelegate* delegate_ = nullptr;
    BotCallback botCallback_;
    QString conversationID_;
};

} // namespace kesh::ui::message
