#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "src/im/translator.h"
#include "src/util/observable.h"

namespace kesh::im {

// The user's translation settings (kept on the server) and the translator.
// The settings belong to the signed-in user: a change of user resets them and
// the translator, and a load applies only to the user who asked.
class Tr : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<QCoro::Task<QJsonObject>()> getSettings;
        std::function<QCoro::Task<>(QJsonObject settings)> putSettings;
        std::function<QCoro::Task<>(QString conversationID, bool on)> putAuto;
        Translator::Deps translator;
        std::function<QString()> appLang;                      // none: the application's language
        Observable<std::optional<QString>>* userID = nullptr;  // none: no user tracking
    };

    // The instance of the process over Im's business API, made on first use.
    static Tr& I();
    static void setInstanceForTesting(Tr* tr);

    explicit Tr(Deps deps, QObject* parent = nullptr);
    ~Tr() override;

    bool available = false;
    bool draftButton = false;
    QString lang;
    QString mode = QStringLiteral("both");
    QString draftLang;
    QString draftSend = QStringLiteral("both");
    QStringList autoOn;

    QCoro::Task<> load(bool force = false);
    // Sets the members from a settings document; throws kesh::JsonTypeError at
    // a value of the wrong type, the keys before it already set.
    void apply(const QJsonObject& settings);
    QString target() const;
    QString draftTarget() const;
    bool isAuto(const QString& conversationID) const { return autoOn.contains(conversationID); }

    QCoro::Task<> setMode(QString mode);
    QCoro::Task<> setLang(QString code);
    QCoro::Task<> setDraftLang(QString code);
    QCoro::Task<> setDraftSend(QString value);
    QCoro::Task<> setDraftButton(bool on);
    QCoro::Task<> setAuto(QString conversationID, bool on);

    Translator& translator();

signals:
    void changed();

private:
    struct Flight;
    QCoro::Task<> put(QString key, QJsonValue value);
    QCoro::Task<> runLoad(std::shared_ptr<Flight> flight, std::optional<QString> user, quint64 generation);
    void userChanged();
    QString appLang() const;

    Deps deps_;
    std::unique_ptr<Translator> translator_;
    std::optional<QString> user_;
    quint64 generation_ = 0;
    bool loaded_ = false;
    std::shared_ptr<Flight> flight_;
};

} // namespace kesh::im
