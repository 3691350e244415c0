/*
 * Two settings pages built on the shared scaffold, each running its requests as coroutines started
 * from the constructor or from a row. The first keeps one preference, hiding the message preview,
 * in step across its switch, the server map, the local mirror and the running notifier, and
 * handles the chime and ringtone locally. The second edits a local copy of the nudge mode and text
 * and sends both only on "done". Task handles are dropped, since a QCoro task starts at once and
 * runs on without its handle. A page may therefore close while a request is out, so its members
 * are touched after a wait only once a QPointer shows it still lives.
 */
#include "src/ui/me/notify_settings_page.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>

#include "src/api/account/account_client.h"
#include "src/api/users/users_client.h"
#include "src/i18n/i18n.h"
#include "src/im/account_prefs.h"
#include "src/im/im.h"
#include "src/im/notifier/notifier.h"
#include "src/session/session_store.h"
#include "src/theme/tg.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/settings_scaffold.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"
#include "src/theme/type_scale.h"

namespace kesh::ui {

namespace ap = im::accountPrefs;

// Fills in the missing data sources, builds the rows from values known locally, and starts load()
// last, because that coroutine runs at once up to its first wait and later writes to preview_.
NotifySettingsPage::NotifySettingsPage(Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("notifySettingsPage"));
    if (!deps_.fetch)
        deps_.fetch = [] { return im::Im::I().biz().account().getPrefs(); };
    if (!deps_.put)
        deps_.put = [](QJsonObject body) { return im::Im::I().biz().account().putPrefs(std::move(body)); };
    auto& im = im::Im::I();
    auto& notifier = im::Notifier::I();
    // Fixed for the page's lifetime: the coroutines compare it with the account signed in when an
    // answer arrives.
    userID_ = im.userID().value_or(QString());
    // The account's stored setting; none stored yet hides texts, as the notifier does.
    const bool hidden = im.store() ? ap::mirrored(*im.store(), ap::kHidePreview, userID_, true) : notifier.previewHidden();

    QWidget* body = settingsScaffold(this, t(QStringLiteral("me.notify")));
    auto* rows = static_cast<QVBoxLayout*>(body->layout());
    auto* permission = new MeRow(meIcon(QStringLiteral("bell"), this), t(QStringLiteral("settings.notifPermission")), [this] {
        auto asking = askPermission();
        Q_UNUSED(asking);
    }, body);
    permission->setObjectName(QStringLiteral("notifPermission"));
    permission->setSubtitle(t(QStringLiteral("app.settingsTab.notifPermissionSub")));
    rows->addWidget(permission);
    // The preference says "hide" while the switch says "show", so the value is turned round on the
    // way in and out: a stored true shows as off.
    preview_ = new MeSwitch(t(QStringLiteral("settings.showPreview")), !hidden, [this](bool show) {
        auto saving = setPreview(show);
        Q_UNUSED(saving);
    }, body);
    preview_->setObjectName(QStringLiteral("showPreview"));
    rows->addWidget(preview_);
    // The chime needs no server. The callback changes the running notifier first, then the switch,
    // then the stored value; without an open store the change still holds in the notifier.
    chime_ = new MeSwitch(t(QStringLiteral("settings.chime")), notifier.chimeOn(), [this](bool on) {
        im::Notifier::I().setChime(on);
        chime_->setOn(on);
        if (auto* store = im::Im::I().store()) {
            auto storing = store->setBool(im::Notifier::kChimeKey, on);
            Q_UNUSED(storing);
        }
    }, body);
    chime_->setObjectName(QStringLiteral("chime"));
    rows->addWidget(chime_);
    // Both functions are needed: one fills the row's value, the other makes the page it opens.
    // With either missing, ringtone_ stays null and showTone() is never called.
    if (deps_.ringtoneLabel && deps_.ringtonePage) {
        ringtone_ = new MeRow(meIcon(QStringLiteral("music"), this), t(QStringLiteral("call.ringtone.title")), [this] {
            auto* page = deps_.ringtonePage();
            // The new tone's label shows when the page closes.
            connect(page, &QObject::destroyed, this, [this] {
                auto showing = showTone();
                Q_UNUSED(showing);
            });
            push(this, page);
        }, body);
        ringtone_->setObjectName(QStringLiteral("ringtone"));
        rows->addWidget(ringtone_);
        auto showing = showTone();
        Q_UNUSED(showing);
    }
    finishScaffold(body);
    // No result is awaited here; until the server answers, the switch shows the local value chosen
    // above.
    auto loading = load();
    Q_UNUSED(loading);
}

QCoro::Task<> NotifySettingsPage::askPermission()
{
    // The system's permission prompt can stay open for long, and the page may be closed meanwhile;
    // the toast needs a living page as its parent.
    QPointer<NotifySettingsPage> self(this);
    const bool granted = co_await im::Notifier::I().requestPermission();
    if (self)
        toast(this, t(granted ? QString::fromLatin1("settings.notifOn") : QString::fromLatin1("app.settingsTab.allowNotif")));
}

// Puts the current tone's name on the row. It runs once while the page is built and again after
// each closing of the ringtone page, always after ringtone_ has been set.
QCoro::Task<> NotifySettingsPage::showTone()
{
    QPointer<NotifySettingsPage> self(this);
    try {
        const QString label = co_await deps_.ringtoneLabel();
        if (self)
            ringtone_->setValue(label);
    } catch (...) {
        // The row keeps its value.
    }
}

// Brings the server's value to the switch, then to the account's mirror, then to the notifier. A
// failure in fetching or in writing the mirror ends in the handler, which takes the switch back to
// what the notifier applies.
QCoro::Task<> NotifySettingsPage::load()
{
    QPointer<NotifySettingsPage> self(this);
    // A copy in the coroutine's own frame: after the mirror is written the page may be gone, and
    // the code from there on uses only locals and the singletons.
    const QString user = userID_;
    try {
        const QVariantMap map = co_await deps_.fetch();
        if (!self)
            co_return;
        const bool hidden = ap::flag(map, ap::kHidePreview);
        preview_->setOn(!hidden);
        co_await ap::setMirror(im::Im::I().store(), ap::kHidePreview, user, hidden);
        // The user may have switched accounts during the waits. The mirror is written under the
        // old ID, but the notifier serves whoever is signed in now, so it takes the value only if
        // that is still the same account.
        if (im::Im::I().userID().value_or(QString()) == user)
            im::Notifier::I().setPreviewHidden(hidden);
    } catch (...) {
        // Nothing loaded: the switch shows what is in force.
        if (self)
            preview_->setOn(!im::Notifier::I().previewHidden());
    }
}

// Moves the switch at once, then saves. Mirror and notifier follow only after the server has
// accepted the value, so a failed save leaves both as they were. Switching the preview off gives
// show = false, hidden = true, and true is what is sent under kHidePreview.
QCoro::Task<> NotifySettingsPage::setPreview(bool show)
{
    QPointer<NotifySettingsPage> self(this);
    const QString user = userID_;
    const bool hidden = !show;
    preview_->setOn(show);
    try {
        co_await deps_.put(oneKey(ap::kHidePreview, hidden));
        co_await ap::setMirror(im::Im::I().store(), ap::kHidePreview, user, hidden);
        if (im::Im::I().userID().value_or(QString()) == user)
            im::Notifier::I().setPreviewHidden(hidden);
        // Success ends here, so the reload below runs only after a failure. It stands behind the
        // handler because C++ forbids co_await inside a catch block.
        co_return;
    } catch (const std::exception& e) {
        // Leaving here also keeps the reload from running on a destroyed page.
        if (!self)
            co_return;
        toast(this, saveFailedText(e));
    }
    // The server decides what the switch shows again.
    co_await load();
}

// Builds the mode choices, the text field with its counter, and a hidden retry button. The first
// refresh() leaves "done" disabled, because loaded_ is still false, and load() then fetches the
// stored settings.
NudgeSettingsPage::NudgeSettingsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("nudgeSettingsPage"));
    // The scaffold hands its title bar back through this pointer, as "done" belongs there and not
    // among the rows.
    PageHeader* header = nullptr;
    QWidget* body = settingsScaffold(this, t(QStringLiteral("nudgeSettings.title")), &header);
    done_ = new BarButton(t(QStringLiteral("common.done")), [this] {
        auto saving = save();
        Q_UNUSED(saving);
    }, header);
    done_->setObjectName(QStringLiteral("nudgeDone"));
    header->addAction(done_);
    auto* rows = static_cast<QVBoxLayout*>(body->layout());
    rows->addWidget(new SectionHeader(t(QStringLiteral("nudgeSettings.whoCan")), body));
    // The first string of each pair is the value kept in mode_ and sent to the server, the second
    // a translation key. A mode outside this list would leave every choice unmarked.
    const std::pair<const char*, const char*> modes[] = {
        {"all", "nudgeSettings.modeAll"}, {"friends", "nudgeSettings.modeFriends"}, {"off", "nudgeSettings.modeOff"}};
    for (const auto& [value, label] : modes) {
        const QString v = QString::fromLatin1(value);
        auto* row = new MeChoice(t(QString::fromLatin1(label)), [this, v] { pick(v); }, body);
        row->setObjectName(QStringLiteral("nudge-") + v);
        rows->addWidget(row);
        modes_.append({v, row});
    }
    rows->addWidget(new MeFoot(t(QStringLiteral("nudgeSettings.foot")), body));
    // The reminder text: shown while the mode is not "off".
    auto* contentTitle = new SectionHeader(t(QStringLiteral("nudgeSettings.contentTitle")), body);
    rows->addWidget(contentTitle);
    auto* field = new QWidget(body);
    auto* wrap = new QVBoxLayout(field);
    wrap->setContentsMargins(16, 4, 16, 0);
    text_ = new QPlainTextEdit(field);
    text_->setObjectName(QStringLiteral("nudgeText"));
    text_->setPlaceholderText(t(QStringLiteral("nudgeSettings.defaultPh")));
    // The page's theme colours: the application palette stays light in a dark page.
    const Tg& pal = tg(field);
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                                        " border-radius: 8px; padding: 4px; }")
                             .arg(pal.sunken.name(QColor::HexArgb), pal.textPrimary.name(QColor::HexArgb),
                                  pal.hairline.name(QColor::HexArgb)));
    // The field's height follows the font: with a line spacing of 20 it ranges from 3 * 20 + 16 =
    // 76 to 5 * 20 + 16 = 116 pixels, and longer text scrolls.
    const int line = text_->fontMetrics().lineSpacing();
    text_->setMinimumHeight(line * 3 + 16);
    text_->setMaximumHeight(line * 5 + 16);
    wrap->addWidget(text_);
    count_ = new QLabel(field);
    count_->setObjectName(QStringLiteral("nudgeCount"));
    count_->setAlignment(Qt::AlignRight);
    count_->setStyleSheet(QStringLiteral("color: %1; %2").arg(tg(this).textMuted.name(QColor::HexArgb), type::css(type::kSmall)));
    wrap->addWidget(count_);
    rows->addWidget(field);
    auto* contentFoot = new MeFoot(t(QStringLiteral("nudgeSettings.contentFoot")), body);
    rows->addWidget(contentFoot);
    // Title, field and footnote are shown and hidden together by refresh().
    contentParts_ = {contentTitle, field, contentFoot};
    // After a failed load the page offers another try: saving before a load
    // would write the defaults over the stored settings.
    retry_ = new QPushButton(t(QStringLiteral("common.retry")), body);
    retry_->setObjectName(QStringLiteral("nudgeRetry"));
    retry_->hide();
    // The button hides before the new attempt, so a second click cannot start another load; a
    // failing load shows it again.
    connect(retry_, &QPushButton::clicked, this, [this] {
        retry_->hide();
        auto loading = load();
        Q_UNUSED(loading);
    });
    rows->addWidget(retry_, 0, Qt::AlignHCenter);
    // The field takes no character beyond the limit.
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        // Cuts from the end, wherever the typing happened. With 200 characters and one more typed
        // at position 50, the text is 201 long and the cursor at 51: the last character goes and
        // the cursor returns to 51. It must be put back by hand because setPlainText moves it to
        // the start. That call also fires this signal again, but the nested run sees 200
        // characters and only updates the counter.
        const QString s = text_->toPlainText();
        if (s.size() > kMaxText) {
            QTextCursor c = text_->textCursor();
            const int pos = std::min(c.position(), kMaxText);
            text_->setPlainText(s.left(kMaxText));
            c = text_->textCursor();
            c.setPosition(pos);
            text_->setTextCursor(c);
        }
        // Reads the field again, as s may still hold the uncut text.
        count_->setText(QStringLiteral("%1/%2").arg(text_->toPlainText().size()).arg(kMaxText));
    });
    count_->setText(QStringLiteral("0/%1").arg(kMaxText));
    finishScaffold(body);
    refresh();
    auto loading = load();
    Q_UNUSED(loading);
}

// Changes only the local mode; nothing is sent before save().
void NudgeSettingsPage::pick(const QString& mode)
{
    mode_ = mode;
    refresh();
}

// Derives the whole view from mode_, loaded_ and saving_, so it must run after a change to any of
// them.
void NudgeSettingsPage::refresh()
{
    for (const auto& [value, row] : modes_)
        row->setChosen(value == mode_);
    for (QWidget* part : contentParts_)
        part->setVisible(mode_ != QLatin1String("off"));
    done_->setEnabled(loaded_ && !saving_);
}

// Replaces mode and text with the server's; setting the text also updates the counter through
// textChanged. On failure loaded_ stays false, which keeps "done" disabled while the retry button
// is offered.
QCoro::Task<> NudgeSettingsPage::load()
{
    QPointer<NudgeSettingsPage> self(this);
    try {
        const api::NudgePrefs prefs = co_await im::Im::I().biz().users().nudgePrefs();
        if (!self)
            co_return;
        mode_ = prefs.mode;
        text_->setPlainText(prefs.text);
        // An empty default keeps the translated placeholder set by the constructor.
        if (!prefs.defaultText.isEmpty())
            text_->setPlaceholderText(prefs.defaultText);
        // Set before refresh(), which reads it to enable "done".
        loaded_ = true;
        refresh();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        toast(this, errText(e));
        retry_->show();
    }
}

QCoro::Task<> NudgeSettingsPage::save()
{
    QPointer<NudgeSettingsPage> self(this);
    // Disables "done" through refresh() while the request is out, so a double click sends one
    // save.
    saving_ = true;
    refresh();
    try {
        // Outer blanks are dropped from what is sent, not from the field. The text goes along even
        // when the mode is "off" and the field is hidden.
        co_await im::Im::I().biz().users().putNudgePrefs(mode_, text_->toPlainText().trimmed());
        if (self) {
            toast(this, t(QString::fromLatin1("common.saved")));
            // A page shown outside a Navigator has nothing to pop and simply stays open.
            if (auto* nav = Navigator::of(this))
                nav->pop();
        }
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
    // Checked once more, because popping may have destroyed the page. If it lives on, "done"
    // becomes usable again, also after a failed save.
    if (!self)
        co_return;
    saving_ = false;
    refresh();
}

} // namespace kesh::ui

#include "moc_notify_settings_page.cpp"
