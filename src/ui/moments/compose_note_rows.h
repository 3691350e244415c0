#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/ui/moments/compose_rules.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kesh::ui::moments {

// The music picker of a square note: (context, the present music, whether the
// media has its own sound) -> nothing when left without a choice, else the
// choice (nothing for "no music"). Unset, the music row stays hidden.
using ComposeMusicPicker = std::function<QCoro::Task<std::optional<std::optional<kesh::api::NoteMusic>>>(
    QWidget* context, std::optional<kesh::api::NoteMusic> present, bool ownSound)>;
ComposeMusicPicker& composeMusicPicker();

// The collection sheet of a square note: (context, the present choice) -> the
// choice it closes with (the present one when dismissed, nothing for none).
// Unset, the collection row stays hidden.
using ComposeCollectionPicker = std::function<QCoro::Task<std::optional<ComposeCollection>>(
    QWidget* context, std::optional<ComposeCollection> present)>;
ComposeCollectionPicker& composeCollectionPicker();

// The rows a square note adds under the media: its topics as removable chips
// with a field for the next (up to ten), the background music and the
// collection. Holds what they chose.
class ComposeNoteRows : public QWidget {
    Q_OBJECT
public:
    // hasVideo: whether the form holds a video (the music picker offers its sound).
    explicit ComposeNoteRows(std::function<bool()> hasVideo, QWidget* parent = nullptr);

    const QStringList& topics() const { return topics_; }
    const std::optional<kesh::api::NoteMusic>& music() const { return music_; }
    const std::optional<ComposeCollection>& collection() const { return collection_; }
    QLineEdit* topicField() const { return topicField_; }
    QPushButton* musicRow() const { return musicRow_; }
    QPushButton* collectionRow() const { return collectionRow_; }

    // Takes the topic field's text as a chip (Enter does the same).
    void addTopic();
    void removeTopic(const QString& topic);

private:
    void rebuild();
    QCoro::Task<> chooseMusic();
    QCoro::Task<> chooseCollection();

    std::function<bool()> hasVideo_;
    QStringList topics_;
    std::optional<kesh::api::NoteMusic> music_;
    std::optional<ComposeCollection> collection_;
    QWidget* chips_;
    QLineEdit* topicField_;
    QPushButton* musicRow_;
    QPushButton* collectionRow_;
};

} // namespace kesh::ui::moments
