#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/pairs/pair_history.h"
#include "src/im/pairs/pair_card_geometry.h"
#include "src/ui/us/pair_card_view.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace kesh::ui::us {

// The PNG bytes of a page's card, or nothing.
using CardRender = std::function<QCoro::Task<std::optional<QByteArray>>()>;

// What the card pages need of the signed-in account.
struct PairCardEnv {
    std::function<CardIdentity()> me;
    std::function<QDateTime()> now;
    // Sends the picture file to the peer as a picture message; fails with the
    // send path's failure. Owns the file from the call on: it goes once the
    // message is sent or has failed for good.
    std::function<QCoro::Task<>(QString peer, QString file)> send;
    // Opens the square composer with the picture and completes when it closes.
    std::function<QCoro::Task<>(QWidget* context, QString file)> post;

    static PairCardEnv fromIm();
};

// Saving, posting and sending a rendered card. Each card file is written in
// the private temporary folder and removed once its action is done.
class PairCardOut {
public:
    explicit PairCardOut(PairCardEnv env) : env_(std::move(env)) {}

    // The card written to a new file; nothing (with a toast) when the render
    // gave no bytes. Write failures throw.
    static QCoro::Task<std::optional<QString>> cardFile(QWidget* context, CardRender render);
    QCoro::Task<> save(QWidget* context, CardRender render) const;
    QCoro::Task<> post(QWidget* context, CardRender render) const;
    QCoro::Task<> send(QWidget* context, QString peer, CardRender render) const;

private:
    PairCardEnv env_;
};

// A row of output buttons whose actions run one at a time.
class CardOutputs : public QObject {
    Q_OBJECT
public:
    explicit CardOutputs(QWidget* page);

    // icon: a line icon name.
    QPushButton* add(const QString& key, const QString& icon, const QString& label, std::function<QCoro::Task<>()> action);
    QWidget* row() const { return row_; }
    bool busy() const { return busy_; }
    // Runs action unless one runs; the buttons are disabled meanwhile. A
    // failure clears busy and goes on to the caller.
    QCoro::Task<> run(std::function<QCoro::Task<>()> action);

private:
    void setBusy(bool busy);

    QWidget* page_;
    QWidget* row_;
    QHBoxLayout* line_;
    QList<QPushButton*> buttons_;
    bool busy_ = false;
};

// A choice chip of the card pages.
QPushButton* cardChip(const QString& key, const QString& label, bool selected, QWidget* parent, bool dim = false);

// One pair's card: style, shape, statistics and the peer, then save, post and
// (active pairs) send.
class PairCardPage : public QWidget {
    Q_OBJECT
public:
    PairCardPage(api::PairRecord record, QString peerName, QString peerFace, PairCardEnv env = PairCardEnv::fromIm(),
                 QWidget* parent = nullptr);

    const im::PairCardOptions& options() const { return options_; }
    PairCardView* card() const;
    CardOutputs* outputs() const { return outputs_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void setPeer(bool show);

    api::PairRecord record_;
    QString peerName_;
    QString peerFace_;
    PairCardEnv env_;
    im::PairCardOptions options_;
    CardPreview* preview_;
    QWidget* choices_ = nullptr;
    QVBoxLayout* column_;
    CardOutputs* outputs_;
};

// The relation-ring card of all pairs for a chosen year.
class RelationRingPage : public QWidget {
    Q_OBJECT
public:
    RelationRingPage(QList<api::PairRecord> records, PairCardEnv env = PairCardEnv::fromIm(), QWidget* parent = nullptr);

    int year() const { return year_; }
    const QList<int>& years() const { return years_; }
    RingCardView* card() const;
    CardOutputs* outputs() const { return outputs_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    QList<api::PairRecord> records_;
    PairCardEnv env_;
    QDateTime today_;
    QList<int> years_;
    int year_ = 0;
    bool square_ = false;
    CardPreview* preview_;
    QWidget* yearRow_ = nullptr;
    QWidget* choices_ = nullptr;
    QVBoxLayout* column_;
    CardOutputs* outputs_;
};

QCoro::Task<> openPairCard(QWidget* context, api::PairRecord record, QString peerName = {}, QString peerFace = {});
QCoro::Task<> openRelationRing(QWidget* context, QList<api::PairRecord> records);

} // namespace kesh::ui::us
