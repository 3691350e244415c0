#pragma once

#include <QDateTime>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/util/account.h"

namespace kesh::ui {

class Avatar;
class MeRow;

// Picks one picture for an avatar: the path of a JPEG at most 640 px on its
// longer side, or nothing when the user picked none.
using AvatarPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;

// False when the IM service is ready; else toasts "connecting" and gives true.
bool notReady(QWidget* context);

// Picks, uploads and sets a new avatar; failures are toasted on context.
// Completes when done or abandoned.
QCoro::Task<> changeMyAvatar(QWidget* context, AvatarPicker pick = {});

// The picker of the running application: a file dialog, the picture scaled
// into 640 x 640 and saved as JPEG quality 85 in a temporary file.
QCoro::Task<std::optional<QString>> pickAvatarFile(QWidget* context);

// Texts of the username flow, also used by tests.
QString usernameLimitedText(const QString& every, const QDateTime& next);

// The user's own profile: avatar, nickname, username and the sign-in methods.
class MyProfilePage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        AvatarPicker pick;                 // none: pickAvatarFile
        std::function<QDateTime()> now;    // none: the wall clock
        std::function<QWidget*(bool phone, const QString& value)> contactPage;  // none: ContactEditPage
    };

    explicit MyProfilePage(Deps deps = {}, QWidget* parent = nullptr);

    MeRow* nicknameRow() const { return nickname_; }
    MeRow* usernameRow() const { return username_; }
    MeRow* emailRow() const { return email_; }
    MeRow* phoneRow() const { return phone_; }
    Avatar* avatar() const { return avatar_; }
    QString username() const { return name_; }
    std::optional<QDateTime> nextChange() const { return next_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QCoro::Task<> loadUsername();
    QCoro::Task<> loadIdent();
    QCoro::Task<> editName();
    QCoro::Task<> editUsername();
    QCoro::Task<> editContact(bool email);
    void showSelf();
    void showUsername();
    void showIdent();
    QDateTime now() const;

    Deps deps_;
    QString name_;
    std::optional<QDateTime> next_;
    int usernameChanges_ = 0; // changes made here, so a late load does not undo one
    std::optional<MyIdentity> ident_;
    Avatar* avatar_ = nullptr;
    MeRow* nickname_ = nullptr;
    MeRow* username_ = nullptr;
    MeRow* email_ = nullptr;
    MeRow* phone_ = nullptr;
};

} // namespace kesh::ui
