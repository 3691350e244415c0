#pragma once

#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/util/account.h"

class QVBoxLayout;

namespace kesh::ui {

class MeHeader;
class MeRow;

// The entries of the me tab, in the order shown.
enum class MeEntry {
    switchAccount, posts, collection, notebook, vault, us, privacy, account, notify, lang, chat, tabBar, service,
    about, logout
};

// The me tab: the signed-in user, the remembered accounts, four quick tiles,
// three sections of settings rows and signing out.
class SettingsTab : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        // A page by name (another area's page or its stand-in).
        std::function<QWidget*(const QString& name, const QVariantMap& args)> page;
        std::function<bool()> usLockOn;  // none: off
        std::function<QCoro::Task<std::optional<QString>>(QWidget*)> pickAvatar;  // none: the file dialog
    };

    explicit SettingsTab(Deps deps, QWidget* parent = nullptr);

    // Performs the tap of one entry.
    void open(MeEntry entry);
    // Builds the rows again from what they show (accounts, lock, version...).
    void refreshRows() { rebuild(); }
    MeHeader* header() const { return header_; }
    MeRow* row(MeEntry entry) const;

    // The support topics offered, in order: (topic, icon, title key, subtitle key).
    struct Topic {
        const char* topic;
        const char* icon;
        const char* title;
        const char* sub;
    };
    static const QList<Topic>& topics();

private:
    void rebuild();
    void showHeader();
    QString accountLine() const;
    void openPage(QWidget* page);
    QCoro::Task<> logout();
    QCoro::Task<> contactService();
    QCoro::Task<> loadVersion();
    QCoro::Task<> loadUid();
    QCoro::Task<> loadIdentity();

    Deps deps_;
    QString userID_;
    QString version_;
    qint64 uid_ = 0;
    std::optional<MyIdentity> identity_;
    MeHeader* header_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QHash<int, MeRow*> entryRows_;
};

} // namespace kesh::ui
