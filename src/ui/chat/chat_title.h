#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace kesh::ui {
class Avatar;
class PresenceText;
namespace calls {
class GcallButton;
}
} // namespace kesh::ui

namespace kesh::ui::chat {

// What the status line under the chat's name is made of.
struct TitleStatusFacts {
    bool channel = false;
    QString typing;        // the typing board's label for the chat, empty when none
    bool botProfile = false;
    QString subtitle;      // members or subscribers, empty when none
    qint64 burnSeconds = 0;
    QString together;      // the days-together line, empty without a pair
    bool lastSeen = false; // the peer's last-seen line is shown
};

// The status line, first match wins: typing (never in a channel), the bot
// label, else the subtitle, the burn banner and the together and last-seen row.
struct TitleStatus {
    QString head;      // typing or bot label: shown alone
    bool accent = false;
    QString subtitle;
    QString burn;
    QString together;
    bool lastSeen = false;
};
TitleStatus titleStatusFor(const TitleStatusFacts& facts);

// The parts the chat page adds to its title bar: the couple heart and the
// streak badge behind the name, the status lines, the group-call button
// (hidden until calls land), the more menu and the avatar.
class ChatTitleParts : public QWidget {
    Q_OBJECT
public:
    explicit ChatTitleParts(QWidget* parent = nullptr);

    // The heart and badge after the name, placed in the name row.
    QWidget* nameTail() const { return nameTail_; }
    // The status lines, placed under the name.
    QWidget* status() const { return status_; }
    QToolButton* moreButton() const { return more_; }
    QLabel* badge() const { return badge_; }
    QLabel* heart() const { return heart_; }
    QLabel* burnLine() const { return burn_; }
    QLabel* headLine() const { return head_; }
    QLabel* togetherLine() const { return together_; }
    PresenceText* lastSeen() const { return lastSeen_; }

    void setIdentity(const QString& id, const QString& name, const QString& face);
    void setBadge(const std::optional<QString>& badge, bool heart);
    // peer: the last-seen line's user (empty in groups).
    void setStatus(const TitleStatus& status, const QString& peer);
    void setGroupCall(bool offered);

    // Builds the more menu each time it opens.
    std::function<void(QMenu&)> fillMenu;
    std::function<void()> openInfo;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStatusLine();
    QWidget* nameTail_ = nullptr;
    QWidget* status_ = nullptr;
    QLabel* heart_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* head_ = nullptr;
    QLabel* burn_ = nullptr;
    QLabel* together_ = nullptr;
    PresenceText* lastSeen_ = nullptr;
    bool otherLines_ = false;  // a status line besides the presence one
    calls::GcallButton* gcall_ = nullptr;
    QToolButton* more_ = nullptr;
    Avatar* avatar_ = nullptr;
};

} // namespace kesh::ui::chat
