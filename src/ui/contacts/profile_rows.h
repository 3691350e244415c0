#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

#include <functional>

class QLabel;

namespace kesh::ui::contacts {

// A full-width action row of the profile: a title, an optional subtitle under
// it and an optional chevron, in the text colour unless given another.
class ProfileRow : public QPushButton {
    Q_OBJECT
public:
    ProfileRow(const QString& name, const QString& title, const QString& subtitle = {}, QColor color = {},
               QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setSubtitle(const QString& text);
    // As tall as its two lines need.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QLabel* title_;
    QLabel* subtitle_;
};

// A widget that runs a callback on a left click (the UID line, public pair cards).
class TapArea : public QWidget {
    Q_OBJECT
public:
    explicit TapArea(QWidget* parent = nullptr);
    // Runs on a left click inside the area; empty: the click does nothing.
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

} // namespace kesh::ui::contacts
