#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/support/support_records.h"

class QLabel;

namespace kesh {
class Preferences;
}

namespace kesh::ui::home {

// The server's current announcement as a card over the chat list, until closed.
// The closed one is remembered for the whole installation.
class AnnouncementBanner : public QWidget {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<std::optional<api::Announcement>>()>;
    AnnouncementBanner(Fetch fetch, Preferences& prefs, QWidget* parent = nullptr);

    static constexpr const char* kClosedKey = "kesh.announce.closed";
    const std::optional<api::Announcement>& shown() const { return shown_; }
    void close();
    // The whole text in a dialog.
    QCoro::Task<> open();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QCoro::Task<> load(Fetch fetch);
    void show(std::optional<api::Announcement> a);
    QRectF card() const;
    QRectF closeBox() const;

    Preferences& prefs_;
    std::optional<api::Announcement> shown_;
};

} // namespace kesh::ui::home
