/*
 * Builds the settings tab: a header with the user's profile, then tiles and rows, most of which
 * open other pages. rebuild() makes everything below the header anew whenever a session list
 * changes or an opened page closes, so the rows need no updates of their own for most settings.
 * Values that arrive by request (version, number, identity) are therefore kept in fields, from
 * which both the answering coroutine and later rebuilds fill the view. Clicks on rows and tiles
 * pass through open(), which picks a page or starts the support or sign-out dialogue. The
 * coroutines check a QPointer after their waits, as the tab may be gone by then.
 */
#include "src/ui/me/settings_tab.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/api/account/account_client.h"
#include "src/api/support/support_client.h"
#include "src/api/users/users_client.h"
#include "src/i18n/i18n.h"
#include "src/i18n/language.h"
#include "src/im/account_prefs.h"
#include "src/im/im.h"
#include "src/im/notifier/notifier.h"
#include "src/im/tr.h"
#include "src/session/session_store.h"
#include "src/theme/tg.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/accounts_page.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/my_profile_page.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/toast.h"
#include "src/updater/updater.h"
#include "src/util/caught.h"
#include "src/theme/type_scale.h"

namespace kesh::ui {

namespace {

const QString kServiceAccount = QStringLiteral("vorozivuruz");
const QString kNoticeAccount = QStringLiteral("zirezuzavu");

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(tg(parent).hairline.name(QColor::HexArgb)));
    return line;
}

// A notice of the notice account that names the group invitations.
bool invitesNotice(const openim::Message& m)
{
    // The sender is tested first: the same path written by anyone else in a chat must not set off
    // a refresh.
    if (m.sendID.value_or(QString()) != kNoticeAccount)
        return false;
    // A message without a text element counts as empty text and is no invitation notice.
    const QString text = m.textElem ? m.textElem->content.value_or(QString()) : QString();
    return text.contains(QStringLiteral("/group-invites"));
}

} // namespace

// The support topics, built once at the first call and shared by reference. The first field is the
// value reported to support and used in the row's object name, the second an icon, the last two
// translation keys.
const QList<SettingsTab::Topic>& SettingsTab::topics()
{
    static const QList<Topic> list{
        {"suggestion", "bulb", "settings.topicSuggestion", "settings.topicSuggestionSub"},
        {"bug", "bug", "settings.topicBug", "settings.topicBugSub"},
        {"account", "person", "settings.topicAccount", "settings.topicAccountSub"},
        {"other", "chat", "settings.topicOther", "settings.topicOtherSub"},
    };
    return list;
}

// The header must exist before rebuild(), which places it in the layout, and the rows before the
// requests at the end, whose answers are written to them. The listeners come in between, so later
// changes find a finished tab.
SettingsTab::SettingsTab(Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("settingsTab"));
    auto& im = im::Im::I();
    userID_ = im.userID().value_or(QString());
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    body_ = new QWidget(scroll);
    rows_ = new QVBoxLayout(body_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    scroll->setWidget(body_);
    scroll->viewport()->setAutoFillBackground(false);
    body_->setAutoFillBackground(false);
    col->addWidget(scroll);

    MeHeader::Actions actions;
    actions.profile = [this] { openPage(deps_.page(QStringLiteral("myProfile"), {})); };
    actions.avatar = [this] {
        auto changing = changeMyAvatar(this, deps_.pickAvatar);
        Q_UNUSED(changing);
    };
    actions.qr = [this] { openPage(deps_.page(QStringLiteral("myQr"), {})); };
    // Made once and kept through every rebuild, so its listener for the user's own data stays
    // valid.
    header_ = new MeHeader(std::move(actions), this);
    im.selfInfo.listen(header_, [this](const auto&) { showHeader(); });
    rebuild();

    // The remembered accounts and the couple-space lock change what the rows say.
    if (auto* store = im.store())
        store->sessions.listen(this, [this](const QList<Session>&) { rebuild(); });
    // A notice only triggers a new count from the server; the result reaches the badge through
    // groupInvites, not from here.
    im.newMessages.listen(this, [](const openim::Message& m) {
        if (invitesNotice(m)) {
            auto refreshing = im::Im::I().refreshGroupInvites();
            Q_UNUSED(refreshing);
        }
    });
    // Invitations may have come in while the application was not in front, so the count is asked
    // for again on return.
    AppLifecycle::I().listen(this, [](Lifecycle s) {
        if (s == Lifecycle::Resumed) {
            auto refreshing = im::Im::I().refreshGroupInvites();
            Q_UNUSED(refreshing);
        }
    });
    auto trLoad = im::Tr::I().load(true);
    Q_UNUSED(trLoad);
    // These requests run side by side and none is awaited: the tab is usable at once, and one
    // failing does not hold up the others.
    auto version = loadVersion();
    Q_UNUSED(version);
    auto preview = im::syncPreviewPref(&im, &im::Notifier::I());
    Q_UNUSED(preview);
    auto invites = im.refreshGroupInvites();
    Q_UNUSED(invites);
    auto uid = loadUid();
    Q_UNUSED(uid);
    auto identity = loadIdentity();
    Q_UNUSED(identity);
    auto labels = im.refreshAccountLabels();
    Q_UNUSED(labels);
}

// Gives null for entries without a row of their own, such as the four tiles and the sign-out
// button; callers must test for it.
MeRow* SettingsTab::row(MeEntry entry) const { return entryRows_.value(int(entry)); }

// Empties the layout and fills it again from the current state. Pointers to rows from before the
// call must not be used afterwards; row() finds the new ones.
void SettingsTab::rebuild()
{
    // Everything but the header is made again.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // Old widgets are hidden at once but deleted on a later turn of the event loop, as one of
        // them may still be handling the click that led here. The header is spared and added again
        // below.
        if (QWidget* w = item->widget(); w && w != header_) {
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller; deleting it does not delete the widget it
        // held.
        delete item;
    }
    // Cleared along with the rows, so row() cannot return one that is waiting to be deleted.
    entryRows_.clear();
    showHeader();
    rows_->addWidget(header_);
    auto& im = im::Im::I();
    // Adds a row and records it under its entry, so that row() can find it. The click action holds
    // the entry by value, as it outlives this call.
    auto addRow = [this](MeEntry entry, const QString& icon, const QString& titleKey, const QString& name) {
        auto* r = new MeRow(meIcon(icon, this), t(titleKey), [this, entry] { open(entry); }, body_);
        r->setObjectName(name);
        rows_->addWidget(r);
        entryRows_.insert(int(entry), r);
        return r;
    };
    // Counts the remembered accounts, the current one among them if stored. With none or one the
    // subtitle offers to add another; with three it is the counting text with n = 3.
    const qsizetype accounts = im.store() ? im.store()->sessions().size() : 0;
    auto* sw = addRow(MeEntry::switchAccount, QStringLiteral("swap"), QStringLiteral("me.switchAccount"),
                      QStringLiteral("meAccounts"));
    sw->setSubtitle(accounts < 2 ? t(QStringLiteral("me.switchAccountAdd"))
                                 : t(QStringLiteral("me.switchAccountSub"), {{QStringLiteral("n"), accounts}}));
    rows_->addWidget(divider(body_));

    auto* tiles = new QWidget(body_);
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(8, 4, 8, 4);
    const std::tuple<MeEntry, const char*, const char*, const char*> tileList[] = {
        {MeEntry::posts, "sparkle", "me.tile.posts", "tile-posts"},
        {MeEntry::collection, "favorite", "me.tile.collection", "tile-collection"},
        {MeEntry::notebook, "book", "me.tile.notebook", "tile-notebook"},
        {MeEntry::vault, "lock", "me.tile.vault", "tile-vault"},
    };
    for (const auto& [entry, icon, key, name] : tileList) {
        // Tiles get a copy of their entry and lead to open() like the rows, but are not recorded
        // in entryRows_.
        auto* tile = new MeTile(meIcon(QString::fromUtf8(icon), this), t(QString::fromLatin1(key)),
                                [this, e = entry] { open(e); }, tiles);
        tile->setObjectName(QString::fromLatin1(name));
        tileRow->addWidget(tile, 1);
    }
    rows_->addWidget(tiles);
    rows_->addWidget(divider(body_));

    rows_->addWidget(new SectionHeader(t(QStringLiteral("me.sec.usPrivate")), body_));
    auto* us = addRow(MeEntry::us, QStringLiteral("heart"), QStringLiteral("me.us"), QStringLiteral("meUs"));
    us->setSubtitle(t(QStringLiteral("me.usSub")));
    // The lock function is optional; without it, or with the lock off, the row shows no value.
    if (deps_.usLockOn && deps_.usLockOn())
        us->setValue(t(QStringLiteral("appLock.stateOn")));
    auto* privacy = addRow(MeEntry::privacy, QStringLiteral("shield"), QStringLiteral("me.privacy"),
                           QStringLiteral("mePrivacy"));
    privacy->setSubtitle(t(QStringLiteral("me.privacySub")));
    // The current count first, then changes as they come. The listener is registered with this row
    // and not with the tab, because each rebuild makes a new row with a listener of its own.
    privacy->setBadge(countBadge(im.groupInvites()));
    im.groupInvites.listen(privacy, [privacy](qint64 n) { privacy->setBadge(countBadge(n)); });
    auto* account = addRow(MeEntry::account, QStringLiteral("person"), QStringLiteral("me.account"),
                           QStringLiteral("meSecurity"));
    account->setSubtitle(t(QStringLiteral("me.accountSub")));

    rows_->addWidget(new SectionHeader(t(QStringLiteral("me.sec.chat")), body_));
    addRow(MeEntry::notify, QStringLiteral("bell"), QStringLiteral("me.notify"), QStringLiteral("meNotify"));
    auto* lang = addRow(MeEntry::lang, QStringLiteral("translate"), QStringLiteral("me.lang"), QStringLiteral("meLang"));
    // An empty choice means the language is picked automatically, so the row says so instead of
    // naming the language in use.
    lang->setValue(langChoice().isEmpty() ? t(QStringLiteral("lang.auto")) : langName(currentLang()));
    addRow(MeEntry::chat, QStringLiteral("chat"), QStringLiteral("me.chat"), QStringLiteral("meChat"))
        ->setSubtitle(t(QStringLiteral("me.chatSub")));
    addRow(MeEntry::tabBar, QStringLiteral("tabs"), QStringLiteral("settings.tabBar"), QStringLiteral("meTabBar"))
        ->setSubtitle(t(QStringLiteral("me.tabBarSub")));

    rows_->addWidget(new SectionHeader(t(QStringLiteral("me.sec.help")), body_));
    addRow(MeEntry::service, QStringLiteral("headset"), QStringLiteral("settings.contactService"),
           QStringLiteral("meService"));
    auto* about = addRow(MeEntry::about, QStringLiteral("info"), QStringLiteral("me.about"), QStringLiteral("meAbout"));
    about->setSubtitle(t(QStringLiteral("me.aboutSub")));
    // Empty until loadVersion() has answered; from then on each rebuild shows the kept value.
    about->setValue(version_);

    rows_->addSpacing(24);
    auto* out = new QPushButton(t(QStringLiteral("settings.logout")), body_);
    out->setObjectName(QStringLiteral("meSignOut"));
    out->setFlat(true);
    out->setCursor(Qt::PointingHandCursor);
    out->setStyleSheet(QStringLiteral("QPushButton { color: %1; %2 font-weight: 500; border: none;"
                                      " padding: 8px 24px; }")
                           .arg(tg(this).negative.name(QColor::HexArgb), type::css(type::kBody)));
    connect(out, &QPushButton::clicked, this, [this] { open(MeEntry::logout); });
    rows_->addWidget(out, 0, Qt::AlignHCenter);
    rows_->addSpacing(32);
    rows_->addStretch(1);
}

// Fills the header from whatever is known so far. It runs on each rebuild and whenever the user's
// data, number or identity arrives, in any order; a missing name or picture is passed as an empty
// string.
void SettingsTab::showHeader()
{
    const auto& info = im::Im::I().selfInfo();
    header_->setUser(userID_, info && info->nickname ? *info->nickname : QString(),
                     info && info->faceURL ? *info->faceURL : QString());
    header_->setUid(uid_, api::UsersClient::isPrettyUID(userID_));
    header_->setAccountLine(accountLine());
}

// Prefers the stored account name and takes the stored email if that is empty. The result is only
// the fallback handed to identityLabel() beside the loaded identity.
QString SettingsTab::accountLine() const
{
    QString fallback;
    if (const auto* store = im::Im::I().store()) {
        fallback = store->getString(QStringLiteral("account"));
        if (fallback.isEmpty())
            fallback = store->getString(QStringLiteral("email"));
    }
    return identityLabel(identity_, fallback);
}

// Shows a page and arranges a rebuild for when it is destroyed. A null page, as the page function
// may return, is ignored.
void SettingsTab::openPage(QWidget* page)
{
    if (!page)
        return;
    // The tab shows what the page changed once it closes (on a later turn: the
    // tab may be going away together with the page).
    connect(page, &QObject::destroyed, this, [this] {
        // Queued with the tab as context: if the tab is destroyed before the call's turn comes, Qt
        // drops the call.
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    auto pushing = push(this, page);
    Q_UNUSED(pushing);
}

// The single place that decides what an entry does. Pages of other areas are made by name through
// deps_.page, with arguments where needed; the accounts page is created directly, and support and
// sign-out are coroutines.
void SettingsTab::open(MeEntry entry)
{
    auto page = [this](const char* name, QVariantMap args = {}) {
        openPage(deps_.page(QString::fromLatin1(name), args));
    };
    switch (entry) {
    case MeEntry::switchAccount: return openPage(new AccountsPage);
    case MeEntry::posts: return page("album", {{QStringLiteral("userID"), userID_}, {QStringLiteral("own"), true}});
    case MeEntry::collection: return page("saved");
    case MeEntry::notebook: return page("notebook");
    case MeEntry::vault: return page("vault");
    case MeEntry::us: return page("usSettings");
    case MeEntry::privacy: return page("privacy");
    case MeEntry::account: return page("accountSecurity");
    case MeEntry::notify: return page("notifySettings");
    case MeEntry::lang: return page("langTranslate");
    case MeEntry::chat: return page("chatSettings");
    case MeEntry::tabBar: return page("tabSettings");
    case MeEntry::about: return page("about", {{QStringLiteral("version"), version_}});
    case MeEntry::service: {
        auto starting = contactService();
        Q_UNUSED(starting);
        return;
    }
    case MeEntry::logout: {
        auto leaving = logout();
        Q_UNUSED(leaving);
        return;
    }
    }
}

// Asks before signing out and, if another account can take over, names it in the question.
QCoro::Task<> SettingsTab::logout()
{
    QPointer<SettingsTab> self(this);
    auto& im = im::Im::I();
    QString note;
    if (const auto* store = im.store()) {
        for (const Session& s : store->sessions()) {
            // Takes the first other account that still has a token. With the current account, one
            // without a token and a third with one, the note names the third; if none qualifies,
            // the note stays empty.
            if (s.userID != userID_ && !s.imToken.isEmpty()) {
                note = textWith("settings.switchNote", "name", s.label());
                break;
            }
        }
    }
    ConfirmOptions opts;
    opts.body = textWith("settings.logoutConfirm", "more", note);
    opts.ok = t(QString::fromLatin1("settings.logoutBtn"));
    opts.danger = true;
    const bool yes = co_await confirm(this, t(QString::fromLatin1("settings.logout")), opts);
    if (!yes || !self)
        co_return;
    // Nothing of the tab is used after this point, so signing out may destroy it.
    co_await im::Im::I().logoutCurrent();
}

// Lets the user choose a topic in a sheet, reports it to support in the background and opens the
// chat with the service account.
QCoro::Task<> SettingsTab::contactService()
{
    QPointer<SettingsTab> self(this);
    // Without a ready connection the user gets a message and the sheet is not opened at all.
    if (!im::Im::I().ready()) {
        toast(this, t(QString::fromLatin1("app.settingsTab.connecting")));
        co_return;
    }
    auto* sheet = new ModalDialog(this, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QString::fromLatin1("supportSheet"));
    auto* title = new QLabel(t(QString::fromLatin1("settings.supportTitle")), sheet);
    QFont f = title->font();
    f.setBold(true);
    f.setPixelSize(17);
    title->setFont(f);
    title->setContentsMargins(16, 8, 16, 8);
    sheet->body()->addWidget(title);
    for (const Topic& topic : topics()) {
        const QString value = QString::fromLatin1(topic.topic);
        // A click closes the sheet with the topic's value, which is what run() returns below.
        auto* r = new MeRow(meIcon(QString::fromUtf8(topic.icon), this), t(QString::fromLatin1(topic.title)),
                            [sheet, value] { sheet->closeWith(value); }, sheet);
        r->setObjectName(QString::fromLatin1("topic-") + value);
        r->setSubtitle(t(QString::fromLatin1(topic.sub)));
        sheet->body()->addWidget(r);
    }
    const std::optional<QVariant> chosen = co_await sheet->run();
    // An empty result means no topic was chosen; then nothing is reported and no chat opens.
    if (!chosen || !self)
        co_return;
    const QString topic = chosen->toString();
    // Recorded without waiting; the chat opens whatever that gives.
    [](QString topic) -> QCoro::Task<> {
        // The topic is a parameter and not a capture: parameters live in the coroutine's frame,
        // while the lambda object is gone at the end of this statement, and its captures with it.
        // Both waits stand in the try, so a failure to read the version also ends in the log and
        // does not reach the chat.
        try {
            const QString version = co_await Updater::currentVersion();
            co_await im::Im::I().biz().support().startSupport(topic, QString::fromLatin1("Linux ") + version);
        } catch (...) {
            logCaught(lcUiCaught(), "a me tab request");
        }
    }(topic);
    ChatTarget service;
    service.userID = kServiceAccount;
    co_await openChat(this, service);
}

// Keeps the version for later rebuilds and for the "about" page's arguments, then updates the row
// already shown.
QCoro::Task<> SettingsTab::loadVersion()
{
    QPointer<SettingsTab> self(this);
    try {
        const QString v = co_await Updater::currentVersion();
        if (!self)
            co_return;
        version_ = v;
        // Looked up only now, as a rebuild during the wait may have replaced the row.
        if (auto* about = row(MeEntry::about))
            about->setValue(version_);
    } catch (...) {
        logCaught(lcUiCaught(), "a me tab request");
    }
}

// Waits for the connection before asking for the user's number, with a check of the tab after each
// of the two waits.
QCoro::Task<> SettingsTab::loadUid()
{
    QPointer<SettingsTab> self(this);
    try {
        co_await im::Im::I().untilReady();
        if (!self)
            co_return;
        const QHash<QString, qint64> uids = co_await im::Im::I().biz().users().uidsOf(QStringList(userID_));
        if (!self)
            co_return;
        // An ID missing from the answer gives 0. The key is the account signed in now, while the
        // request named userID_.
        uid_ = uids.value(im::Im::I().userID().value_or(QString()), 0);
        showHeader();
    } catch (...) {
        logCaught(lcUiCaught(), "a me tab request");
    }
}

// Until this answers, the account line rests on the stored name or email; a failure is logged and
// leaves it so.
QCoro::Task<> SettingsTab::loadIdentity()
{
    QPointer<SettingsTab> self(this);
    try {
        const MyIdentity identity = co_await im::Im::I().biz().account().identity();
        if (!self)
            co_return;
        identity_ = identity;
        showHeader();
    } catch (...) {
        logCaught(lcUiCaught(), "a me tab request");
    }
}

} // namespace kesh::ui

#include "moc_settings_tab.cpp"
