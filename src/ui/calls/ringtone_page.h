#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace kesh::calls {
class CallService;
class Ringer;
} // namespace kesh::calls

namespace kesh::ui::calls {

// One row of the picker: the tone's label and, when chosen, a check mark.
class ToneRow : public QAbstractButton {
    Q_OBJECT
public:
    ToneRow(QString toneID, const QString& label, QWidget* parent = nullptr);
    const QString& toneID() const { return tone_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString tone_;
};

// The ringtone picker: the global tone, or with a user id the tone of calls
// from that friend (whose first row follows the global tone). A tap chooses
// at once and plays the tone once; leaving stops it.
class RingtonePage : public QWidget {
    Q_OBJECT
public:
    explicit RingtonePage(std::optional<QString> userID = std::nullopt, QWidget* parent = nullptr);
    RingtonePage(std::optional<QString> userID, kesh::calls::CallService& service, kesh::calls::Ringer& ringer,
                 QWidget* parent = nullptr);
    ~RingtonePage() override;

    QList<ToneRow*> rows() const { return rows_; }
    // The identifier of the checked row; none before the choice has loaded.
    std::optional<QString> selected() const;

private:
    QCoro::Task<> load();
    void choose(const QString& tone);

    std::optional<QString> userID_;
    kesh::calls::CallService& service_;
    kesh::calls::Ringer& ringer_;
    QVBoxLayout* list_;
    QList<ToneRow*> rows_;
};

} // namespace kesh::ui::calls
