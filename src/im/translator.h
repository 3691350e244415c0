#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "src/im/im_timer.h"

namespace kesh::im {

enum class TrState { none, loading, done, failed };

// A message as the translator sees it.
struct TrMsg {
    QString clientMsgID;
    qint64 seq = 0;
    QString text;
};

struct TrEntry {
    QString source;
    TrState state = TrState::none;
    std::optional<QString> text;
    bool hidden = false;
};

// Requests translations of chat messages: automatic ones of the messages on
// screen in batches, manual ones at once; busy replies are asked again while
// the message stays on screen. Results are cached per message.
class Translator : public QObject {
    Q_OBJECT
public:
    static constexpr int kBatchMs = 250;
    static constexpr int kBusyRetryMs = 5000;
    static constexpr int kMaxBatch = 20;

    struct Deps {
        std::function<QCoro::Task<QList<QJsonObject>>(QString conversationID, QString target, QString trigger,
                                                      QList<std::pair<QString, qint64>> items)>
            translateMessages;
        std::function<QCoro::Task<QJsonObject>(QString text, QString target)> translateDraft;
        TimerFactory timers;  // none: Qt timers
    };

    explicit Translator(Deps deps, QObject* parent = nullptr);
    ~Translator() override;

    void autoTranslate(const QString& conversationID, const TrMsg& message, const QString& target);
    QCoro::Task<QString> manual(QString conversationID, TrMsg message, QString target);
    QCoro::Task<QString> manualText(TrMsg message, QString target);
    void hide(const QString& clientMsgID);
    void leave(const QString& clientMsgID);
    void reset();
    void setText(const QString& clientMsgID, const QString& text);

    std::optional<TrEntry> entry(const QString& clientMsgID) const;

signals:
    void changed();

private:
    struct Waiting {
        QString conversationID;
        QString target;
        TrMsg message;
    };
    void schedule();
    void flush();
    QCoro::Task<> request(QList<Waiting> run);
    QString apply(const QString& id, const QString& source, const std::optional<QJsonObject>& reply, bool manual);
    void retry(const Waiting& w);

    Deps deps_;
    QHash<QString, TrEntry> entries_;
    QStringList pendingOrder_;
    QHash<QString, Waiting> pending_;
    QHash<QString, Waiting> visible_;
    std::unique_ptr<Timer> flushTimer_;
    std::vector<std::unique_ptr<Timer>> retries_;
    quint64 generation_ = 0;
};

// What the composer sends for a translated draft.
QString composeBody(const QString& draft, const QString& translation, const QString& via, const QString& draftSend);

} // namespace kesh::im
