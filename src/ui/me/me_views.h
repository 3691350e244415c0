#pragma once

#include <QIcon>
#include <QLabel>
#include <QWidget>

#include <functional>

class QCheckBox;
class QToolButton;

namespace kesh::ui {

class Avatar;

// A line icon (line_icons.h) of the settings rows and tiles, in the text
// colour of context's theme; a name the set lacks is drawn as text.
QIcon meIcon(const QString& name, const QWidget* context);

// The text of a count badge: nothing below 1, the count up to 99, then "99+".
QString countBadge(qint64 count);

// A quick tile: the icon in a rounded, lightly tinted square and the label
// under it; a click, Enter or Space runs the action.
class MeTile : public QWidget {
    Q_OBJECT
public:
    MeTile(const QIcon& icon, const QString& label, std::function<void()> action, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<void()> action_;
};

// A footnote under a group of rows: one muted paragraph in smaller type.
class MeFoot : public QLabel {
    Q_OBJECT
public:
    explicit MeFoot(const QString& text, QWidget* parent = nullptr);
};

// A settings row with a switch at the end: flipping it (or clicking the row)
// calls the action with the new value; the row shows what setOn last gave.
class MeSwitch : public QWidget {
    Q_OBJECT
public:
    MeSwitch(const QString& title, bool on, std::function<void(bool)> action, QWidget* parent = nullptr);

    void setSubtitle(const QString& text);
    void setAction(std::function<void(bool)> action) { action_ = std::move(action); }
    void setOn(bool on);
    bool isOn() const;
    QCheckBox* box() const { return box_; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QCheckBox* box_;
    QLabel* subtitle_;
    std::function<void(bool)> action_;
};

// A row of a choice among a few values: the title, and a check mark while it
// is the chosen one (drawn selected).
class MeChoice : public QWidget {
    Q_OBJECT
public:
    MeChoice(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
    QString title() const { return accessibleName(); }
    void setSubtitle(const QString& text);
    QString subtitle() const { return subtitle_->text(); }

    void setChosen(bool chosen);
    bool chosen() const { return chosen_; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<void()> action_;
    QLabel* subtitle_;
    QLabel* mark_;
    bool chosen_ = false;
};

// The signed-in user at the top of the me tab: avatar with a camera badge,
// name, UID line (only above 0), account line (only when not empty), and the
// QR and edit buttons. A click on the avatar runs only the avatar action, on a
// button only its action, anywhere else the profile action.
class MeHeader : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> profile;
        std::function<void()> avatar;
        std::function<void()> qr;
    };

    MeHeader(Actions actions, QWidget* parent = nullptr);

    void setUser(const QString& userID, const QString& nickname, const QString& faceURL);
    void setUid(qint64 number, bool pretty);
    void setAccountLine(const QString& text);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    Actions actions_;
    Avatar* avatar_;
    QLabel* name_;
    QWidget* uidHolder_;
    QWidget* uid_ = nullptr;
    QLabel* account_;
};

} // namespace kesh::ui

#include <QJsonObject>
#include <exception>

namespace kesh::ui {

// Texts and bodies built outside coroutines (braced lists inside them trip the compiler).
QString saveFailedText(const std::exception& e);
QString textWith(const char* key, const char* name, const QVariant& value);
QJsonObject oneKey(const QString& key, const QJsonValue& value);

} // namespace kesh::ui
