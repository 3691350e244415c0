/*
 * Steps through a shared list of story groups, and separately turns scroll deltas into single
 * steps. The cursor enters a group at its start index going forward and at its last story going
 * back. remove() edits the shared list itself, so other cursors on it see the change but keep
 * their own positions.
 */
#include "src/stories/story_cursor.h"

#include <QtGlobal>

#include <cmath>

namespace kesh::stories {

StoryCursor::StoryCursor(Groups groups, qsizetype group, std::optional<qsizetype> startAt)
    : groups_(std::move(groups)), group_(group)
{
    // Taken as given, without a range check; current() asserts the position only in debug builds.
    if (startAt)
        story_ = *startAt;
    else if (!groups_->isEmpty())
        story_ = groups_->at(group_).startIndex();
}

const api::Story& StoryCursor::current() const
{
    Q_ASSERT(group_ < groups_->size() && story_ < groups_->at(group_).stories.size());
    return groups_->at(group_).stories.at(story_);
}

void StoryCursor::moveTo(qsizetype group, qsizetype story)
{
    group_ = group;
    story_ = story;
}

bool StoryCursor::next()
{
    if (story_ + 1 < groups_->at(group_).stories.size()) {
        ++story_;
        return true;
    }
    if (group_ + 1 >= groups_->size())
        return false;
    ++group_;
    story_ = groups_->at(group_).startIndex();
    return true;
}

bool StoryCursor::prev()
{
    if (story_ > 0) {
        --story_;
        return true;
    }
    if (group_ == 0)
        return false;
    --group_;
    story_ = groups_->at(group_).stories.size() - 1;
    return true;
}

bool StoryCursor::remove(const QString& storyID)
{
    QList<api::Story> left = groups_->at(group_).stories;
    left.removeIf([&storyID](const api::Story& s) { return s.id == storyID; });
    if (!left.isEmpty()) {
        (*groups_)[group_] = groups_->at(group_).copyWith(left);
        // The index stays, so after removing the current story the next one takes its place.
        // Removing the last of three, at index 2, moves to index 1.
        story_ = std::min(story_, left.size() - 1);
        return true;
    }
    groups_->removeAt(group_);
    if (groups_->isEmpty())
        return false;
    // The following person slides into this index; when the last group went, the one before it is
    // used.
    group_ = std::min(group_, groups_->size() - 1);
    story_ = groups_->at(group_).startIndex();
    return true;
}

WheelStepper::WheelStepper(std::function<void(int)> step, Clock clock) : step_(std::move(step)), clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        };
}

bool WheelStepper::add(double delta)
{
    const std::chrono::milliseconds now = clock_();
    if (!last_ || now - *last_ >= kGap)
        reset();
    // Swallowed deltas count too: events at 0, 200 and 400 ms are one gesture, and only one at 620
    // ms or later begins another.
    last_ = now;
    if (fired_)
        return false;
    // Signed, so a reversal cancels: 25, -10 and 25 add up to 40 and fire a step of +1.
    sum_ += delta;
    if (std::abs(sum_) < kThreshold)
        return false;
    // Set before the callback, so a call back into add() finds the gesture already spent.
    fired_ = true;
    const int direction = sum_ > 0 ? 1 : -1;
    sum_ = 0;
    step_(direction);
    return true;
}

void WheelStepper::reset()
{
    sum_ = 0;
    fired_ = false;
}

} // namespace kesh::stories
