#pragma once

#include "src/ui/stories/story_ring.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace kesh::ui::stories {

// The top of the viewer: one progress bar per story of the person, then the
// person's picture, name and the story's age.
class StoryHeaderBar : public QWidget {
    Q_OBJECT
public:
    explicit StoryHeaderBar(QWidget* parent = nullptr);

    void setStories(int count, int current);
    void setProgress(double value);
    void setPerson(Person person, QString title, QString age);

    int count() const { return count_; }
    int current() const { return current_; }
    const QString& title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int count_ = 0;
    int current_ = 0;
    double progress_ = 0;
    Person person_;
    QString title_, age_;
};

// The six reactions in the order they are offered.
const QStringList& storyReactions();

// The bottom bar on another person's story: the reactions, then a reply field
// with its send button.
class StoryReplyBar : public QWidget {
    Q_OBJECT
public:
    explicit StoryReplyBar(QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }

signals:
    void reactionChosen(const QString& emoji);
    void textSent(const QString& text);
    void focusChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QLineEdit* field_;
};

// The bottom bar on the user's own story: how many viewed it.
class StoryOwnerBar : public QWidget {
    Q_OBJECT
public:
    explicit StoryOwnerBar(QWidget* parent = nullptr);
    void setCount(std::optional<int> viewers);
    QPushButton* button() const { return button_; }

signals:
    void viewersWanted();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPushButton* button_;
};

} // namespace kesh::ui::stories
