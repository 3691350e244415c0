#pragma once

#include "src/api/square/feed_records.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace kesh::ui::feed {

// Background music for something being composed: the catalogue by category,
// one track or none, its start point and volumes, and a preview on the shared
// music player. "common.done" closes it with the choice; leaving otherwise
// gives nothing.
class MusicPickerPage : public QWidget {
    Q_OBJECT
public:
    // withOriginal: the item has its own sound, whose level is offered.
    MusicPickerPage(std::optional<kesh::api::NoteMusic> initial, bool withOriginal, QWidget* parent = nullptr);
    ~MusicPickerPage() override;

    const QList<kesh::api::Track>& tracks() const { return tracks_; }
    const std::optional<kesh::api::Track>& picked() const { return picked_; }
    bool loading() const { return loading_; }
    bool listening() const { return listening_; }
    qint64 start() const { return start_; }
    qint64 vol() const { return vol_; }
    qint64 mvol() const { return mvol_; }
    // The choice "common.done" gives: none when no track is picked.
    std::optional<kesh::api::NoteMusic> choice() const;

    void pick(std::optional<kesh::api::Track> track);
    void setCategory(const QString& category);

private:
    QCoro::Task<> load(std::optional<QString> initialId);
    void listen();
    void done();
    void rebuildList();
    void rebuildPanel();
    QSlider* sliderRow(const QString& name, QLabel** label, int max, int value);
    void relabel();

    bool withOriginal_;
    QList<kesh::api::Track> tracks_;
    QString category_;
    std::optional<QString> error_;
    bool loading_ = true;
    std::optional<kesh::api::Track> picked_;
    qint64 start_ = 0;
    qint64 vol_ = 100;
    qint64 mvol_ = 80;
    bool listening_ = false;
    QList<QPushButton*> chips_;
    QVBoxLayout* list_;
    QWidget* panel_;
    QLabel* title_;
    QPushButton* listen_;
    QLabel* startLabel_ = nullptr;
    QLabel* volLabel_ = nullptr;
    QLabel* mvolLabel_ = nullptr;
    QSlider* startSlider_ = nullptr;
};

// Pushes the picker over context on the root navigator: outer none when it was
// left without "common.done", else the chosen music (none for no music).
QCoro::Task<std::optional<std::optional<kesh::api::NoteMusic>>> pickMusic(QWidget* context,
                                                                            std::optional<kesh::api::NoteMusic> initial,
                                                                            bool withOriginal);

} // namespace kesh::ui::feed
