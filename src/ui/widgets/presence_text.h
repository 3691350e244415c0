#pragma once

#include <QLabel>
#include <QMetaObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace kesh::ui {

// A user's online state as the presence line needs it.
struct PresenceInfo {
    bool online = false;
    bool hidden = false;
    qint64 lastSeen = 0;
};

inline constexpr const char* kServiceAccount = "vorozivuruz";
inline constexpr const char* kNoticeAccount = "zirezuzavu";

// A user's online or last-seen line, fetched only while it is visible: after
// the first frame, every 30 seconds, on the return to the foreground and when
// its page comes back on top. At most one fetch runs at a time.
class PresenceText : public QLabel {
    Q_OBJECT
public:
    explicit PresenceText(QString userID, QWidget* parent = nullptr, std::optional<QColor> onlineColor = {},
                          Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    ~PresenceText() override;

    // Whether the line is shown at all (takes space) for this user.
    static bool shownFor(const QString& userID);

    void setUserID(QString userID);
    const QString& userID() const { return userID_; }
    // Fetches when visible and no fetch is running.
    void refresh();
    bool isFetching() const { return running_; }
    bool polled() const;
    // Mounted, application resumed and its page on top.
    bool isVisibleForPolling() const;
    QTimer* pollTimer() const { return timer_; }
    // The whole line before eliding.
    QString fullText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Something to read: false while the first answer is awaited.
    bool hasText() const { return !text().isEmpty(); }

    using Fetcher = std::function<QCoro::Task<PresenceInfo>(QString userID)>;
    using Labeler = std::function<QString(const PresenceInfo&, qint64 nowMs)>;
    // Where presence comes from and how it reads; set once at start-up.
    static void setFetcher(Fetcher fetcher);
    static void setLabeler(Labeler labeler);

Q_SIGNALS:
    // The line was drawn again (its text may have appeared or gone).
    void rendered();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QCoro::Task<> fetch(QString userID);
    void watchPages();
    void pagesChanged();
    void render();
    void renderText();
    void elide();

    QString userID_;
    std::optional<QColor> onlineColor_;
    std::optional<PresenceInfo> presence_;
    QTimer* timer_ = nullptr;
    bool running_ = false;
    bool onTop_ = false;
    bool hiddenByMe_ = false;
    QString full_;
    std::vector<QMetaObject::Connection> pageWatch_;
};

} // namespace kesh::ui
