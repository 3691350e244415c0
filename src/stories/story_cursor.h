#pragma once

#include "src/api/stories/story_records.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The story viewer's position in its list of people, and the wheel stepper
// that turns a scroll gesture into at most one step.
namespace kesh::stories {

// A position (group, story) over a shared list of story groups. Copies share
// the list, so a look-ahead copy sees what a removal did; the list holds no
// empty group while it is not empty.
class StoryCursor {
public:
    using Groups = std::shared_ptr<QList<api::StoryGroup>>;

    // At startAt, else at the group's first story not seen.
    StoryCursor(Groups groups, qsizetype group, std::optional<qsizetype> startAt = {});

    const api::Story& current() const;
    qsizetype group() const { return group_; }
    qsizetype story() const { return story_; }
    const Groups& groups() const { return groups_; }
    // Moves to a valid position (the owner's own moves, such as a person step).
    void moveTo(qsizetype group, qsizetype story);

    // One story forward, into the next person's first unseen story.
    bool next();
    // One story back, into the previous person's last story.
    bool prev();
    // Drops the story from the current group and repairs the position; false
    // when the list has become empty.
    bool remove(const QString& storyID);

private:
    Groups groups_;
    qsizetype group_ = 0;
    qsizetype story_ = 0;
};

// Accumulates scroll deltas of one gesture and fires one step of +1 or -1
// when they reach the threshold; the rest of the gesture is swallowed. A
// pause of at least the gap starts a new gesture.
class WheelStepper {
public:
    using Clock = std::function<std::chrono::milliseconds()>;
    static constexpr double kThreshold = 40;
    static constexpr std::chrono::milliseconds kGap{220};

    // clock: none is the system's steady clock.
    explicit WheelStepper(std::function<void(int)> step, Clock clock = {});

    // delta: positive is forward (the next person). True when it fired.
    bool add(double delta);
    // Re-arms the stepper at once (a new trackpad gesture began).
    void reset();

private:
    std::function<void(int)> step_;
    Clock clock_;
    double sum_ = 0;
    std::optional<std::chrono::milliseconds> last_;
    bool fired_ = false;
};

} // namespace kesh::stories
