#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh::ui {

class MeChoice;
class MeRow;
class MeSwitch;

// Who may reach the user and what others learn: the switches of the server
// preference map, the voice choice, the square's personalised feed and the
// rows to the lists of the same theme.
class PrivacyPage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        std::function<QCoro::Task<QVariantMap>()> fetch;           // none: the server map
        std::function<QCoro::Task<QJsonValue>(QJsonObject)> put;   // none: the server map
        std::function<QCoro::Task<bool>()> personalized;           // none: the square's setting
        std::function<QCoro::Task<QJsonValue>(bool)> setPersonalized;
        std::function<QWidget*(const QString& name)> page;         // pages of other areas, by name
        bool squareShown = true;  // the square status is unknown or enabled
    };

    explicit PrivacyPage(Deps deps, QWidget* parent = nullptr);

    MeSwitch* friendsOnly() const { return friendsOnly_; }
    MeSwitch* hidePresence() const { return hidePresence_; }
    MeSwitch* forwardName() const { return forwardName_; }
    MeSwitch* inviteApproval() const { return inviteApproval_; }
    MeSwitch* personalized() const { return personalized_; }
    QString voice() const { return voice_; }

private:
    QCoro::Task<> load();
    QCoro::Task<> save(QString key, QJsonValue value, std::function<void()> rollback);
    QCoro::Task<> loadPersonalized();
    QCoro::Task<> setPersonalized(bool on);
    void flip(MeSwitch* sw, const QString& key, bool on, bool inverted);
    void pickVoice(const QString& value);
    void showVoice();

    Deps deps_;
    QString userID_;
    MeSwitch* friendsOnly_ = nullptr;
    MeSwitch* hidePresence_ = nullptr;
    MeSwitch* forwardName_ = nullptr;
    MeSwitch* inviteApproval_ = nullptr;
    MeSwitch* personalized_ = nullptr;
    QList<std::pair<QString, MeChoice*>> voiceRows_;
    QString voice_ = QStringLiteral("all");
    // Keys the user changed on this page: a load answering later does not undo them.
    QSet<QString> changed_;
};

} // namespace kesh::ui
