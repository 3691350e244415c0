#pragma once

#include <QToolButton>
#include <QWidget>

#include <optional>

namespace kesh::ui::groups {
class SwitchRow;
}

namespace kesh::ui::calls {

// Starts (or joins, when one runs) the group's call with media "voice" or
// "video"; a refusal is toasted on context while it is shown. The overlay
// shows the call.
void startGroupCall(QWidget* context, const QString& groupID, const QString& media,
                    std::optional<QString> groupFace, const QString& groupName);

// The call button of a group chat's title bar: a menu of a voice and a video call.
class GcallButton : public QToolButton {
    Q_OBJECT
public:
    explicit GcallButton(QWidget* parent = nullptr);
    void setGroup(const QString& groupID, const QString& name, const QString& face);
    QString groupID() const { return groupID_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    // The icons in the theme's text colour, again on every palette change.
    void paintIcons();

    QAction* voice_ = nullptr;
    QAction* video_ = nullptr;
    QString groupID_;
    QString name_;
    QString face_;
};

// The group setting that only administrators start calls: shows nothing
// until the group's facts arrived (never without a signed-in service); a
// refused change moves back and is toasted.
class GcallAdminOnlySwitch : public QWidget {
    Q_OBJECT
public:
    explicit GcallAdminOnlySwitch(QString groupID, QWidget* parent = nullptr);
    groups::SwitchRow* row() const { return row_; }

private:
    void load();
    void set(bool on);
    void present(bool on);

    QString groupID_;
    groups::SwitchRow* row_ = nullptr;
};

} // namespace kesh::ui::calls
