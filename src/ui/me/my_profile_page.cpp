/*
 * Shows the signed-in user's avatar, nickname, username and sign-in methods, and runs the flows
 * that change them. An edit first calls notReady, then asks the user, sends the change and brings
 * the rows up to date. Avatar and nickname go through the IM user manager and return by
 * republishSelf, whose write to selfInfo makes the page's listener call showSelf. Username and
 * identity come from the account service and are kept in name_, next_ and ident_. The tasks are
 * started and dropped, and the page can be gone when one resumes, so the coroutines hold a
 * QPointer and test it before touching the page again.
 */
#include "src/ui/me/my_profile_page.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "openim/client/im_manager.h"
#include "src/api/account/account_client.h"
#include "src/api/app_config.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/media/image_orientation.h"
#include "src/media/media_url.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/contact_edit_page.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/settings_scaffold.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/app_error.h"
#include "src/util/caught.h"
#include "src/util/one_shot.h"

namespace kesh::ui {

namespace {

constexpr int kAvatarSide = 640;
constexpr int kAvatarQuality = 85;
constexpr int kNicknameMax = 32;
constexpr int kUsernameMax = 20;

// Takes null, so a QPointer whose widget has been destroyed can be passed in directly.
bool profileShown(QWidget* w) { return w && Navigator::isStillShown(w); }

QString failText(const char* key, const std::exception& e) { return textWith(key, "err", errText(e)); }

// An empty interval text picks the plain hint; otherwise the hint names how often a change is
// allowed.
QString everyHint(const QString& every)
{
    return every.isEmpty() ? t(QStringLiteral("app.settingsTab.usernameHint"))
                           : textWith("app.settingsTab.usernameHintEvery", "every", every);
}

// An empty name is the result of removing the username, so it gets its own text.
QString usernameDoneText(const QString& name)
{
    return name.isEmpty() ? t(QStringLiteral("app.settingsTab.usernameDeleted"))
                          : textWith("app.settingsTab.usernameSet", "name", name);
}

// Reads the own user back from the IM service and publishes it.
QCoro::Task<> republishSelf(QPointer<im::Im> im)
{
    // The pointer is used here without a test, so callers must have checked it; both do so right
    // before the call.
    auto reading = im->sdk().userManager().getSelfUserInfo();
    openim::UserInfo info = co_await std::move(reading);
    // The IM object may have gone during the read. Setting selfInfo is what tells the listeners,
    // so without it the page would keep the old nickname and picture.
    if (im)
        im->selfInfo.set(std::move(info));
}

// Gives nothing without a number, even if an area code is set, so that showIdent can treat the
// phone as unbound. Area code 44 and number 5550100 give "44 5550100"; without the area code it is
// just "5550100".
QString phoneText(const MyIdentity& id)
{
    if (id.phoneNumber.isEmpty())
        return {};
    return id.areaCode.isEmpty() ? id.phoneNumber : id.areaCode + QLatin1Char(' ') + id.phoneNumber;
}

} // namespace

// Only the minute is padded to two digits: five past nine in the morning becomes "9:05". Date and
// time are taken from next as it stands, with no change of time zone.
QString usernameLimitedText(const QString& every, const QDateTime& next)
{
    const QTime time = next.time();
    return t(QStringLiteral("app.settingsTab.usernameLimited"),
             {{QStringLiteral("every"), every},
              {QStringLiteral("month"), next.date().month()},
              {QStringLiteral("day"), next.date().day()},
              {QStringLiteral("time"), QStringLiteral("%1:%2").arg(time.hour()).arg(time.minute(), 2, 10, QLatin1Char('0'))}});
}

// True means stop: the caller must return at once, and the user has already been told why.
bool notReady(QWidget* context)
{
    if (im::Im::I().ready())
        return false;
    toast(context, t(QStringLiteral("app.settingsTab.connecting")));
    return true;
}

// Turns the dialog's signals into one awaited path, where an empty path stands for no choice. A
// picture that can't be read or saved throws instead, so a failure is not mistaken for a cancel.
QCoro::Task<std::optional<QString>> pickAvatarFile(QWidget* context)
{
    auto* dialog = new QFileDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    OneShot<QString> chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& file) mutable {
        chosen.complete(file);
    });
    // The dialog also finishes after a file was chosen. fileSelected comes before finished, so
    // this relies on the first completion being the one that counts.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen]() mutable { chosen.complete(QString()); });
    // Covers a dialog that is deleted without finishing, for instance together with its parent;
    // otherwise the wait below would never end.
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete(QString()); });
    dialog->open();
    auto waiting = chosen.wait();
    const QString path = co_await std::move(waiting);
    if (path.isEmpty())
        co_return std::nullopt;
    QImageReader reader(path);
    // Must be set before read(). It turns the pixels as the stored orientation says, so the size
    // check and the saved JPEG work on the upright picture.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throw AppError(0, t(QStringLiteral("app.settingsTab.uploadFailed")));
    // Shrinks only, keeping the proportions: 4000 x 3000 becomes 640 x 480, while 300 x 200 stays
    // as it is.
    if (image.width() > kAvatarSide || image.height() > kAvatarSide)
        image = image.scaled(kAvatarSide, kAvatarSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QString out = media::tempPath(QStringLiteral("jpg"));
    // JPEG has no alpha channel, so the picture is brought to an opaque format before saving.
    if (!image.convertToFormat(QImage::Format_RGB32).save(out, "JPEG", kAvatarQuality))
        throw AppError(0, t(QStringLiteral("app.settingsTab.uploadFailed")));
    co_return out;
}

// Runs pick, turn upright, upload, set and read back in that order, each step needing the result
// of the one before. Closing the page does not stop the work; view is tested only for the toast at
// the end. A vanished IM object does end it, quietly.
QCoro::Task<> changeMyAvatar(QWidget* context, AvatarPicker pick)
{
    if (notReady(context))
        co_return;
    QPointer<QWidget> view(context);
    QPointer<im::Im> im(&im::Im::I());
    try {
        if (!pick)
            pick = &pickAvatarFile;
        auto picking = pick(context);
        const std::optional<QString> picked = co_await std::move(picking);
        if (!picked || !im)
            co_return;
        // One time stamp serves both the operation id and the file name: at 1700000000000 they are
        // "avatar-1700000000000" and "avatar-1700000000000.jpg".
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        const QString op = QStringLiteral("avatar-%1").arg(ms);
        auto turning = media::uprightImage(*picked, [](const QString& ext) { return media::tempPath(ext); });
        const QString file = co_await std::move(turning);
        if (!im)
            co_return;
        auto uploading = im->sdk().uploadFile(op, file, QStringLiteral("avatar-%1.jpg").arg(ms), QStringLiteral("image/jpeg"));
        const openim::UploadFileResult result = co_await std::move(uploading);
        // uprightImage can hand back the path it was given. Only a separate copy is deleted here,
        // never the file the picker returned.
        if (file != *picked)
            QFile::remove(file);
        // The address is checked before it goes into the profile; a refused or empty one counts as
        // a failed upload and leaves the present avatar in place.
        const std::optional<QString> url = media::safeMediaUrl(result.url);
        if (!url || url->isEmpty())
            throw AppError(0, t(QStringLiteral("app.settingsTab.uploadFailed")));
        if (!im)
            co_return;
        // Only the picture is filled in, so the change carries no nickname.
        openim::UserInfo change;
        change.faceURL = *url;
        auto setting = im->sdk().userManager().setSelfInfo(change);
        co_await std::move(setting);
        if (!im)
            co_return;
        co_await republishSelf(im);
    } catch (const std::exception& e) {
        if (profileShown(view))
            toast(view, failText("app.settingsTab.avatarFailed", e));
    }
}

// Builds the rows, fills them with what is known now, then starts the two loads. The show calls
// come before the loads so that the rows have text while the answers are on their way.
MyProfilePage::MyProfilePage(Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("myProfilePage"));
    auto& im = im::Im::I();
    QWidget* body = settingsScaffold(this, t(QStringLiteral("myProfile.title")));
    auto* rows = static_cast<QVBoxLayout*>(body->layout());
    const auto& self = im.selfInfo();
    avatar_ = new Avatar(im.userID().value_or(QString()), self ? self->nickname.value_or(QString()) : QString(),
                         self ? self->faceURL.value_or(QString()) : QString(), 96, body);
    avatar_->setObjectName(QStringLiteral("profileAvatar"));
    avatar_->setCursor(Qt::PointingHandCursor);
    // The avatar's clicks reach the page through eventFilter, which starts the same flow as the
    // button below it.
    avatar_->installEventFilter(this);
    rows->addSpacing(24);
    rows->addWidget(avatar_, 0, Qt::AlignHCenter);
    auto* setAvatar = new QPushButton(t(QStringLiteral("myProfile.setAvatar")), body);
    setAvatar->setObjectName(QStringLiteral("setAvatar"));
    setAvatar->setProperty("kind", QStringLiteral("text"));
    setAvatar->setCursor(Qt::PointingHandCursor);
    connect(setAvatar, &QPushButton::clicked, this, [this] {
        auto changing = changeMyAvatar(this, deps_.pick);
        Q_UNUSED(changing);
    });
    rows->addWidget(setAvatar, 0, Qt::AlignHCenter);
    rows->addSpacing(12);

    // Wraps a member coroutine as a plain callback for a row. The returned task is dropped, but a
    // QCoro coroutine runs on without it.
    auto run = [this](auto member) {
        return [this, member] {
            auto running = (this->*member)();
            Q_UNUSED(running);
        };
    };
    nickname_ = new MeRow(meIcon(QStringLiteral("contact"), this), t(QStringLiteral("myProfile.nickname")),
                          run(&MyProfilePage::editName), body);
    nickname_->setObjectName(QStringLiteral("nicknameRow"));
    rows->addWidget(nickname_);
    username_ = new MeRow(meIcon(QStringLiteral("at"), this), t(QStringLiteral("app.settingsTab.username")),
                          run(&MyProfilePage::editUsername), body);
    username_->setObjectName(QStringLiteral("usernameRow"));
    rows->addWidget(username_);
    rows->addWidget(new SectionHeader(t(QStringLiteral("myProfile.loginMethods")), body));
    // True opens the e-mail address, false the phone number.
    auto contact = [this](bool email) {
        return [this, email] {
            auto running = editContact(email);
            Q_UNUSED(running);
        };
    };
    email_ = new MeRow(meIcon(QStringLiteral("mail"), this), t(QStringLiteral("myProfile.email")), contact(true), body);
    email_->setObjectName(QStringLiteral("emailRow"));
    rows->addWidget(email_);
    phone_ = new MeRow(meIcon(QStringLiteral("mobile"), this), t(QStringLiteral("myProfile.phone")), contact(false), body);
    phone_->setObjectName(QStringLiteral("phoneRow"));
    rows->addWidget(phone_);
    rows->addWidget(new MeFoot(t(QStringLiteral("myProfile.loginFoot")), body));
    finishScaffold(body);

    // Keeps nickname and avatar in step with selfInfo, including the changes this page publishes
    // itself.
    im.selfInfo.listen(this, [this](const auto&) { showSelf(); });
    showSelf();
    showUsername();
    showIdent();
    auto names = loadUsername();
    Q_UNUSED(names);
    auto ident = loadIdent();
    Q_UNUSED(ident);
}

// Consumes the release on the avatar after starting the change; other events go on to the base
// class.
bool MyProfilePage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == avatar_ && e->type() == QEvent::MouseButtonRelease) {
        auto changing = changeMyAvatar(this, deps_.pick);
        Q_UNUSED(changing);
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

QDateTime MyProfilePage::now() const { return deps_.now ? deps_.now() : QDateTime::currentDateTime(); }

// Missing user data becomes empty strings, so this can run before selfInfo has a value.
void MyProfilePage::showSelf()
{
    const auto& self = im::Im::I().selfInfo();
    const QString nickname = self ? self->nickname.value_or(QString()) : QString();
    nickname_->setValue(nickname);
    avatar_->setIdentity(im::Im::I().userID().value_or(QString()), nickname,
                         self ? self->faceURL.value_or(QString()) : QString());
}

// An empty name_ means either no username or one not loaded yet; both show the "unset" text, and
// the "@" is added only for display.
void MyProfilePage::showUsername()
{
    username_->setSubtitle(name_.isEmpty() ? t(QStringLiteral("app.settingsTab.usernameUnset"))
                                           : QLatin1Char('@') + name_);
}

// Until loadIdent has succeeded, both rows show the "unbound" text.
void MyProfilePage::showIdent()
{
    const QString email = ident_ ? ident_->email : QString();
    const QString phone = ident_ ? phoneText(*ident_) : QString();
    email_->setValue(email.isEmpty() ? t(QStringLiteral("myProfile.unbound")) : email);
    phone_->setValue(phone.isEmpty() ? t(QStringLiteral("myProfile.unbound")) : phone);
}

// Waits for the IM service before asking, since the page can be opened while it is still
// connecting. A failure is only logged: name_ and next_ keep their values and the page stays
// usable.
QCoro::Task<> MyProfilePage::loadUsername()
{
    QPointer<MyProfilePage> self(this);
    try {
        auto waiting = im::Im::I().untilReady();
        co_await std::move(waiting);
        if (!self)
            co_return;
        // Taken just before the request. If it is 0 here and editUsername has since raised it to
        // 1, the answer is dropped.
        const int changes = usernameChanges_;
        auto asking = im::Im::I().biz().account().usernameInfo();
        const api::UsernameInfo info = co_await std::move(asking);
        // A change made meanwhile is newer than this answer.
        if (!self || usernameChanges_ != changes)
            co_return;
        name_ = info.username;
        next_ = info.nextChange;
        showUsername();
    } catch (...) {
        logCaught(lcUiCaught(), "the username");
    }
}

// Catches everything itself, so editContact can await it and carry on even when the load fails;
// the earlier ident_ then stays.
QCoro::Task<> MyProfilePage::loadIdent()
{
    QPointer<MyProfilePage> self(this);
    try {
        auto asking = im::Im::I().biz().account().identity();
        const MyIdentity ident = co_await std::move(asking);
        if (!self)
            co_return;
        ident_ = ident;
        showIdent();
    } catch (...) {
        logCaught(lcUiCaught(), "the sign-in identity");
    }
}

// The row is not written here: a successful change comes back through republishSelf and showSelf.
QCoro::Task<> MyProfilePage::editName()
{
    if (notReady(this))
        co_return;
    QPointer<MyProfilePage> self(this);
    QPointer<im::Im> im(&im::Im::I());
    const auto& info = im->selfInfo();
    const QString current = info ? info->nickname.value_or(QString()) : QString();
    PromptOptions options;
    options.initial = current;
    auto asking = prompt(this, t(QStringLiteral("myProfile.nickname")), kNicknameMax, options);
    const std::optional<QString> answer = co_await std::move(asking);
    // A cancelled prompt, an empty nickname and an unchanged one all end here without a request.
    if (!self || !im || !answer || answer->isEmpty() || *answer == current)
        co_return;
    try {
        openim::UserInfo change;
        change.nickname = *answer;
        auto setting = im->sdk().userManager().setSelfInfo(change);
        co_await std::move(setting);
        if (!im)
            co_return;
        co_await republishSelf(im);
    } catch (const std::exception& e) {
        if (profileShown(self))
            toast(self, failText("app.settingsTab.editFailed", e));
    }
}

// Unlike editName, this lets an empty answer through, which is how a username is removed.
QCoro::Task<> MyProfilePage::editUsername()
{
    if (notReady(this))
        co_return;
    QPointer<MyProfilePage> self(this);
    const api::PublicConfig& config = api::AppConfig::I().c();
    const QString every = config.usernameEvery();
    // Copied before the prompt, so the interval applied after the change is the one in force when
    // the user was asked.
    const int days = config.usernameDays;
    // Without a known next change, or once that moment has come, the prompt opens; the service
    // still has its say in setUsername.
    if (next_ && *next_ > now()) {
        toast(this, usernameLimitedText(every, *next_));
        co_return;
    }
    PromptOptions options;
    options.initial = name_;
    options.hint = everyHint(every);
    auto asking = prompt(this, t(QStringLiteral("app.settingsTab.username")), kUsernameMax, options);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer)
        co_return;
    // One leading "@" is dropped, as the name is stored without it: "@ann" is sent as "ann", and
    // "@" alone as an empty name.
    QString wanted = *answer;
    if (wanted.startsWith(QLatin1Char('@')))
        wanted.remove(0, 1);
    try {
        auto setting = im::Im::I().biz().account().setUsername(wanted);
        const QString result = co_await std::move(setting);
        if (!profileShown(self))
            co_return;
        // Raised before the fields change, so that a loadUsername still waiting for its answer
        // does not put the old name back.
        ++usernameChanges_;
        // The service's answer is compared, not the typed text. The same name again starts no new
        // waiting period, so next_ stays.
        if (result != name_) {
            name_ = result;
            // With 7 days, a change made now allows the next one a week later; with 0 there is no
            // limit and next_ is cleared.
            next_ = days > 0 ? std::optional<QDateTime>(now().addDays(days)) : std::nullopt;
            showUsername();
        }
        toast(this, usernameDoneText(result));
    } catch (const std::exception& e) {
        if (profileShown(self))
            toast(self, errText(e));
    }
}

// The edit page does the change itself; this only opens it and refreshes afterwards.
QCoro::Task<> MyProfilePage::editContact(bool email)
{
    if (notReady(this))
        co_return;
    QPointer<MyProfilePage> self(this);
    // The value is empty while the identity is not loaded. The page is then told which kind it
    // edits by a phone flag, hence the negated email.
    const QString value = !ident_ ? QString() : email ? ident_->email : phoneText(*ident_);
    QWidget* page = deps_.contactPage ? deps_.contactPage(!email, value) : new ContactEditPage(!email, value);
    auto pushing = push(this, page);
    co_await std::move(pushing);
    if (!self)
        co_return;
    // Asked again whatever happened on the edit page, as its outcome is not passed back here.
    auto ident = loadIdent();
    co_await std::move(ident);
    auto labels = im::Im::I().refreshAccountLabels();
    co_await std::move(labels);
}

} // namespace kesh::ui

#include "moc_my_profile_page.cpp"
