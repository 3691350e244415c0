#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace kesh::ui {

// The back button of a page: a chevron in the text colour that pops the page
// holding page off its navigator ("back"). Home tabs hide it: they are roots.
QToolButton* pageBackButton(QWidget* page, QWidget* parent);

// The title bar of a page, alike on every page (the theme's app bar): the
// back button, the title centred over the whole bar in 17 px weight 600 in
// the text colour and cut short when it would reach the buttons, actions at
// the end, 52 pixels high with a hairline along its bottom edge.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;

    PageHeader(const QString& title, QWidget* page, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    // The whole title (the label may show it cut short).
    const QString& title() const { return text_; }
    void setTitle(const QString& title);
    QToolButton* backButton() const { return back_; }
    // Adds a widget at the end (an action button, a spinner).
    void addAction(QWidget* action);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    void place();

    QToolButton* back_;
    QLabel* title_;
    QString text_;
    QList<QPointer<QWidget>> actions_;
};

} // namespace kesh::ui
