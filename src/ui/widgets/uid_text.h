#pragma once

#include <QWidget>

class QLabel;

namespace kesh::ui {

// "UID " and the short numeric id; a special number is drawn in the negative
// colour at weight 600 and followed by a badge.
class UidText : public QWidget {
    Q_OBJECT
public:
    UidText(qint64 number, bool special, QWidget* parent = nullptr);

    QString text() const;
    bool special() const { return special_; }
    QLabel* badge() const { return badge_; }

    // The same content as rich text, for embedding in a longer label.
    static QString span(const QWidget* context, qint64 number, bool special);

protected:
    void changeEvent(QEvent* e) override;

private:
    void restyle();

    bool special_;
    QLabel* label_;
    QLabel* badge_ = nullptr;
};

} // namespace kesh::ui
