/*
 * Shows and changes the privacy preferences, with rows leading to related pages. Switches start
 * from the account's local mirror or a default, and load() then corrects them from the server map.
 * A change by the user shows at once and goes through save(), which sends one key, updates the
 * mirror on success and calls a rollback on failure. changed_ ties the two paths together: a key
 * the user has touched is no longer overwritten by a late load. The personalised feed has its own
 * requests and stands outside the map and changed_.
 */
#include "src/ui/me/privacy_page.h"

#include <QCheckBox>
#include <QPointer>
#include <QVBoxLayout>

#include "src/api/account/account_client.h"
#include "src/api/app_config.h"
#include "src/api/square/square_client.h"
#include "src/i18n/i18n.h"
#include "src/im/account_prefs.h"
#include "src/im/im.h"
#include "src/session/session_store.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/settings_scaffold.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

namespace ap = im::accountPrefs;

namespace {

// Gives each missing request function its server version. The page function has no default, so
// without it the rows leading to other pages do nothing when clicked.
PrivacyPage::Deps privacyDefaults(PrivacyPage::Deps d)
{
    if (!d.fetch)
        d.fetch = [] { return im::Im::I().biz().account().getPrefs(); };
    if (!d.put)
        d.put = [](QJsonObject body) { return im::Im::I().biz().account().putPrefs(std::move(body)); };
    if (!d.personalized)
        d.personalized = [] { return im::Im::I().biz().square().feedPersonalized(); };
    if (!d.setPersonalized)
        d.setPersonalized = [](bool on) { return im::Im::I().biz().square().setFeedPersonalized(on); };
    return d;
}

} // namespace

// Builds all rows first and starts the loads last, since these write to the switches and choices
// as soon as their answers arrive.
PrivacyPage::PrivacyPage(Deps deps, QWidget* parent) : QWidget(parent), deps_(privacyDefaults(std::move(deps)))
{
    setObjectName(QStringLiteral("privacyPage"));
    auto& im = im::Im::I();
    userID_ = im.userID().value_or(QString());
    const SessionStore* store = im.store();
    // The account's own mirror shows until its server map arrives.
    auto mirror = [&](const QString& key) { return store && ap::mirrored(*store, key, userID_); };

    QWidget* body = settingsScaffold(this, t(QStringLiteral("me.privacy")));
    auto* rows = static_cast<QVBoxLayout*>(body->layout());
    // Makes the click action for a row. The name is captured by value because the action outlives
    // this constructor.
    auto open = [this](const QString& name) {
        return [this, name] {
            if (deps_.page)
                push(this, deps_.page(name));
        };
    };
    rows->addWidget(new SectionHeader(t(QStringLiteral("settings.privacy")), body));
    // The switch is made without an action, which is set afterwards: the action refers to the
    // member that receives this function's result.
    auto addSwitch = [&](const QString& name, const QString& title, const QString& sub, bool on) {
        auto* sw = new MeSwitch(t(title), on, {}, body);
        sw->setObjectName(name);
        if (!sub.isEmpty())
            sw->setSubtitle(t(sub));
        rows->addWidget(sw);
        return sw;
    };
    friendsOnly_ = addSwitch(QStringLiteral("friendsOnly"), QStringLiteral("settings.friendsOnly"), {},
                             mirror(ap::kFriendsOnlyDM));
    friendsOnly_->setAction([this](bool on) { flip(friendsOnly_, ap::kFriendsOnlyDM, on, false); });
    hidePresence_ = addSwitch(QStringLiteral("hidePresence"), QStringLiteral("settings.hidePresence"),
                              QStringLiteral("settings.hidePresenceHint"), mirror(ap::kHidePresence));
    hidePresence_->setAction([this](bool on) { flip(hidePresence_, ap::kHidePresence, on, false); });
    // The server stores the opposite, "hide the name", hence the last argument true in flip().
    // This key is kept out of the mirror, so the switch starts as on until the map arrives.
    forwardName_ = addSwitch(QStringLiteral("forwardName"), QStringLiteral("privacy.forwardName"),
                             QStringLiteral("privacy.forwardNameHint"), true);
    forwardName_->setAction([this](bool on) { flip(forwardName_, ap::kHideForwardName, on, true); });
    inviteApproval_ = addSwitch(QStringLiteral("inviteApproval"), QStringLiteral("settings.inviteApproval"),
                                QStringLiteral("settings.inviteApprovalHint"), mirror(ap::kGroupInviteApproval));
    inviteApproval_->setAction([this](bool on) { flip(inviteApproval_, ap::kGroupInviteApproval, on, false); });

    auto* invites = new MeRow(meIcon(QStringLiteral("mail"), this), t(QStringLiteral("settings.groupInvites")),
                              open(QStringLiteral("groupInvites")), body);
    invites->setObjectName(QStringLiteral("groupInvites"));
    rows->addWidget(invites);
    // The listener is registered with the row and touches nothing else of the page. The line after
    // it sets the present count, so the badge does not wait for the next change.
    im.groupInvites.listen(invites, [invites](qint64 n) { invites->setBadge(countBadge(n)); });
    invites->setBadge(countBadge(im.groupInvites()));
    auto* blocked = new MeRow(meIcon(QStringLiteral("block"), this), t(QStringLiteral("settings.blacklist")),
                              open(QStringLiteral("blacklist")), body);
    blocked->setObjectName(QStringLiteral("blacklist"));
    rows->addWidget(blocked);
    // Without the square, personalized_ stays null; the code that loads its value tests for that.
    if (deps_.squareShown) {
        auto* squareBlocks = new MeRow(meIcon(QStringLiteral("grid"), this), t(QStringLiteral("square.blocksTitle")),
                                       open(QStringLiteral("squareBlocks")), body);
        squareBlocks->setObjectName(QStringLiteral("squareBlocks"));
        rows->addWidget(squareBlocks);
        // Starts as on until loadPersonalized() answers.
        personalized_ = addSwitch(QStringLiteral("personalized"), QStringLiteral("privacy.personalized"),
                                  QStringLiteral("privacy.personalizedHint"), true);
        personalized_->setAction([this](bool on) {
            auto setting = setPersonalized(on);
            Q_UNUSED(setting);
        });
    }
    rows->addWidget(new MeFoot(t(QStringLiteral("settings.friendsOnlyFoot")), body));

    rows->addWidget(new SectionHeader(t(QStringLiteral("privacy.voiceTitle")), body));
    // Each pair holds the value kept in voice_ and sent to the server, then its translation key.
    const std::pair<const char*, const char*> voices[] = {
        {"all", "privacy.voiceAll"}, {"friends", "privacy.voiceFriends"}, {"none", "privacy.voiceNone"}};
    for (const auto& [value, label] : voices) {
        const QString v = QString::fromLatin1(value);
        auto* choice = new MeChoice(t(QString::fromLatin1(label)), [this, v] { pickVoice(v); }, body);
        choice->setObjectName(QStringLiteral("voice-") + v);
        rows->addWidget(choice);
        voiceRows_.append({v, choice});
    }
    // Marks the default "all" until the map brings the stored choice; the voice choice has no
    // mirror.
    showVoice();
    rows->addWidget(new MeFoot(t(QStringLiteral("privacy.voiceFoot")), body));

    rows->addWidget(new SectionHeader(t(QStringLiteral("me.whoSees")), body));
    auto* moments = new MeRow(meIcon(QStringLiteral("aperture"), this), t(QStringLiteral("settings.momentSettings")),
                              open(QStringLiteral("momentsSettings")), body);
    moments->setObjectName(QStringLiteral("momentsSettings"));
    rows->addWidget(moments);
    auto* nudge = new MeRow(meIcon(QStringLiteral("hand"), this), t(QStringLiteral("settings.nudge")),
                            open(QStringLiteral("nudgeSettings")), body);
    nudge->setObjectName(QStringLiteral("nudgeRow"));
    nudge->setSubtitle(t(QStringLiteral("nudgeSettings.whoCan")));
    rows->addWidget(nudge);
    auto& config = api::AppConfig::I();
    // The row is always created and only hidden, so a configuration arriving later can show it
    // without rebuilding the page.
    nudge->setVisible(config.c().nudge);
    config.notifier().listen(nudge, [nudge](const api::PublicConfig& c) { nudge->setVisible(c.nudge); });
    finishScaffold(body);

    auto loading = load();
    Q_UNUSED(loading);
    // Null when the square is not shown; the request is then left out as well.
    if (personalized_) {
        auto reading = loadPersonalized();
        Q_UNUSED(reading);
    }
}

// Applies the server map to the untouched controls and then copies three of its flags to the
// mirror. If the user turns hidePresence on before the map arrives, its key is in changed_, so an
// older false in the map neither flips the switch back nor reaches the mirror.
QCoro::Task<> PrivacyPage::load()
{
    QPointer<PrivacyPage> self(this);
    try {
        const QVariantMap map = co_await deps_.fetch();
        if (!self)
            co_return;
        // Asks changed_ anew at each call, so a change made during one of the mirror writes below
        // is respected too.
        const auto fresh = [this](const QString& key) { return !changed_.contains(key); };
        if (fresh(ap::kFriendsOnlyDM))
            friendsOnly_->setOn(ap::flag(map, ap::kFriendsOnlyDM));
        if (fresh(ap::kHidePresence))
            hidePresence_->setOn(ap::flag(map, ap::kHidePresence));
        // Turned round, as in flip(): a stored true for hiding shows the switch as off.
        if (fresh(ap::kHideForwardName))
            forwardName_->setOn(!ap::flag(map, ap::kHideForwardName));
        if (fresh(ap::kGroupInviteApproval))
            inviteApproval_->setOn(ap::flag(map, ap::kGroupInviteApproval));
        if (fresh(ap::kVoiceFrom)) {
            voice_ = ap::voiceFrom(map);
            showVoice();
        }
        SessionStore* store = im::Im::I().store();
        const QString user = userID_;
        // Exactly the keys the constructor reads through the mirror; the forward name and the
        // voice choice are left out.
        for (const QString& key : {ap::kFriendsOnlyDM, ap::kHidePresence, ap::kGroupInviteApproval}) {
            // Must come before fresh(), which reads a member of the page; the previous turn's wait
            // may have outlived it.
            if (!self)
                co_return;
            if (fresh(key))
                co_await ap::setMirror(store, key, user, ap::flag(map, key));
        }
    } catch (...) {
        // The switches keep the mirrored values.
    }
}

// Shows the new position at once and puts the old one back if saving fails. With inverted set,
// switching forwardName off gives on = false and sends true under kHideForwardName; a failure sets
// the switch to on again.
void PrivacyPage::flip(MeSwitch* sw, const QString& key, bool on, bool inverted)
{
    sw->setOn(on);
    QPointer<MeSwitch> guard(sw);
    auto saving = save(key, QJsonValue(inverted ? !on : on), [guard, on] {
        if (guard)
            guard->setOn(!on);
    });
    Q_UNUSED(saving);
}

// Sends one preference and calls rollback if that fails while the page is open. The parameters are
// taken by value because the coroutine runs on after its caller has returned, when references to
// the caller's arguments could dangle.
QCoro::Task<> PrivacyPage::save(QString key, QJsonValue value, std::function<void()> rollback)
{
    QPointer<PrivacyPage> self(this);
    const QString user = userID_;
    // Entered before the request goes out, so that a load answering in the meantime already leaves
    // this control alone.
    changed_.insert(key);
    try {
        co_await deps_.put(oneKey(key, value));
        // Only a stored value reaches the mirror, and only the saving account's.
        if (value.isBool() && key != ap::kHideForwardName)
            co_await ap::setMirror(im::Im::I().store(), key, user, value.toBool());
    } catch (const std::exception& e) {
        // With the page gone there is nothing to roll back and no place for the toast.
        if (!self)
            co_return;
        rollback();
        toast(this, saveFailedText(e));
    }
}

// Marks the new choice at once and remembers the old one for the rollback: going from "all" to
// "friends", a failed save marks "all" again.
void PrivacyPage::pickVoice(const QString& value)
{
    // Choosing the marked value again sends nothing and does not enter the key in changed_.
    if (value == voice_)
        return;
    const QString before = voice_;
    voice_ = value;
    showVoice();
    QPointer<PrivacyPage> self(this);
    // The text value is not a bool, so save() sends it but skips the mirror.
    auto saving = save(ap::kVoiceFrom, value, [self, before] {
        if (!self)
            return;
        self->voice_ = before;
        self->showVoice();
    });
    Q_UNUSED(saving);
}

void PrivacyPage::showVoice()
{
    for (const auto& [value, row] : voiceRows_)
        row->setChosen(value == voice_);
}

// Runs apart from load(), so a failure of either request leaves the other's result standing.
QCoro::Task<> PrivacyPage::loadPersonalized()
{
    QPointer<PrivacyPage> self(this);
    try {
        const bool on = co_await deps_.personalized();
        if (self && personalized_)
            personalized_->setOn(on);
    } catch (...) {
        // The switch keeps its value.
    }
}

// Switching off asks for confirmation first, switching on does not. The new position is shown
// before the request and taken back if that fails.
QCoro::Task<> PrivacyPage::setPersonalized(bool on)
{
    QPointer<PrivacyPage> self(this);
    if (!on) {
        ConfirmOptions opts;
        opts.body = t(QString::fromLatin1("privacy.personalizedOffConfirm"));
        opts.ok = t(QString::fromLatin1("common.confirm"));
        const bool yes = co_await confirm(this, t(QString::fromLatin1("privacy.personalized")), opts);
        // Declining leaves here before anything has been set or sent, so there is nothing to undo.
        if (!yes || !self)
            co_return;
    }
    personalized_->setOn(on);
    try {
        co_await deps_.setPersonalized(on);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        personalized_->setOn(!on);
        toast(this, saveFailedText(e));
    }
}

} // namespace kesh::ui

#include "moc_privacy_page.cpp"
