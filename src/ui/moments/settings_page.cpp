/*
 * Shows the moments settings held in the shared store and lets the user edit them. No edit changes
 * the rows directly: each becomes a function from settings to settings, queued on SettingsWrites,
 * which saves them one after another. The store's listeners then call rebuild(), which fills the
 * rows again. The two pickers are coroutines that look at the page again after their wait, since
 * it may be gone or hidden by then.
 */
#include "src/ui/moments/settings_page.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/moments/moment_rules.h"
#include "src/im/moments/moments.h"
#include "src/ui/nav/pages.h"
#include "src/ui/moments/compose_page.h"
#include "src/ui/moments/friend_picker.h"
#include "src/ui/moments/moments_env.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::moments {

using kesh::api::MomentSettings;

namespace {

} // namespace

// The queue is a child of its context and dies with it; changes still waiting are then dropped.
SettingsWrites::SettingsWrites(QWidget* context) : QObject(context), context_(context) {}

// Starts drain() only when none is running. A change queued during a save is just appended, and
// the running loop picks it up.
void SettingsWrites::queue(Change change)
{
    waiting_.append(std::move(change));
    if (!running_)
        drain();
}

// Each change is applied to the store's value at its own turn, not when it was queued. If A is
// being saved and B is queued, B builds on what the store holds after A, so B does not write back
// settings from before A.
QCoro::Task<> SettingsWrites::drain()
{
    QPointer<SettingsWrites> self(this);
    // Set before the first wait, so a queue() call made meanwhile does not start a second loop.
    running_ = true;
    // The object may be deleted during a save, hence self is tested before its list.
    while (self && !self->waiting_.isEmpty()) {
        // The change leaves the list before it is saved, so a failed one is not tried again and
        // the loop goes on to the next.
        const Change change = self->waiting_.takeFirst();
        kesh::im::Moments& store = momentsStore();
        const MomentSettings next = change(store.settings.value());
        try {
            auto saving = store.saveSettings(next);
            co_await std::move(saving);
        } catch (...) {
            // The error is shown only while the context is on screen.
            if (self && self->context_->isVisible())
                toast(self->context_, errText(std::current_exception()));
        }
    }
    if (self)
        self->running_ = false;
}

// Names at most five users but counts them all: seven ids give n = 7 and five names followed by
// "…".
QString MomentsSettingsPage::people(const QStringList& ids, const std::function<QString(const QString&)>& nameOf)
{
    if (ids.isEmpty())
        return t(QStringLiteral("userProfile.notSet"));
    QStringList names;
    for (const QString& id : ids.mid(0, 5))
        names << nameOf(id);
    QString joined = names.join(t(QStringLiteral("tags.sep")));
    if (ids.size() > 5)
        joined += QStringLiteral("…");
    return t(QStringLiteral("app.moments.settingsPage.people"),
             {{QStringLiteral("n"), QString::number(ids.size())}, {QStringLiteral("names"), joined}});
}

MomentsSettingsPage::MomentsSettingsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("moments-settings"));
    writes_ = new SettingsWrites(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("momentSettings.title")), this));
    hideFrom_ = momentsRowButton(QStringLiteral("hideFrom"), this);
    hideThem_ = momentsRowButton(QStringLiteral("hideThem"), this);
    range_ = momentsRowButton(QStringLiteral("range"), this);
    stranger_ = new QCheckBox(t(QStringLiteral("momentSettings.strangerTen")), this);
    stranger_->setObjectName(QStringLiteral("strangerTen"));
    stranger_->setStyleSheet(QStringLiteral("QCheckBox { padding: 10px 16px; }"));
    for (QWidget* w : {static_cast<QWidget*>(hideFrom_), static_cast<QWidget*>(hideThem_), static_cast<QWidget*>(range_),
                       static_cast<QWidget*>(stranger_)})
        col->addWidget(w);
    // The tags row exists only if a tags page was installed before this page is built.
    if (nav::pages().tags.installed()) {
        auto* tags = momentsRowButton(QStringLiteral("tags"), this);
        tags->setText(t(QStringLiteral("tags.title")) + QLatin1Char('\n') + t(QStringLiteral("app.moments.settingsPage.tagsSub")));
        connect(tags, &QPushButton::clicked, this, [this] { push(this, nav::pages().tags()); });
        col->addWidget(tags);
    }
    col->addStretch(1);
    connect(hideFrom_, &QPushButton::clicked, this, [this] { pickHidden(true); });
    connect(hideThem_, &QPushButton::clicked, this, [this] { pickHidden(false); });
    connect(range_, &QPushButton::clicked, this, [this] { chooseRange(); });
    // The switch moves only when the server's copy arrives.
    connect(stranger_, &QCheckBox::clicked, this, [this](bool on) {
        // The click has already flipped the box, so the store's value is put back before the
        // change is queued.
        stranger_->setChecked(momentsStore().settings.value().strangerTen);
        writes_->queue([on](MomentSettings s) {
            s.strangerTen = on;
            return s;
        });
    });
    kesh::im::Moments& store = momentsStore();
    store.settings.listen(this, [this](const MomentSettings&) { rebuild(); });
    store.peopleTick.listen(this, [this](qint64) { rebuild(); });
    store.loadSettings();
    rebuild();
}

// Runs for settings and for people changes, because the hide rows contain names that are looked up
// anew each time. setChecked() does not emit clicked, so no write follows from here.
void MomentsSettingsPage::rebuild()
{
    kesh::im::Moments& store = momentsStore();
    const MomentSettings s = store.settings.value();
    const auto nameOf = [&store](const QString& id) { return store.nameOf(id); };
    hideFrom_->setText(t(QStringLiteral("momentSettings.hideFromMe")) + QLatin1Char('\n') + people(s.hideFrom, nameOf));
    hideThem_->setText(t(QStringLiteral("momentSettings.hideThem")) + QLatin1Char('\n') + people(s.hideThem, nameOf));
    range_->setText(t(QStringLiteral("momentSettings.range")) + QLatin1Char('\n') + kesh::im::rangeLabel(s.range));
    stranger_->setChecked(s.strangerTen);
}

// Opens the picker with the present list. The picked ids replace that list as a whole, including
// changes made to it while the picker was open; the other settings are taken from the store when
// the write runs.
QCoro::Task<> MomentsSettingsPage::pickHidden(bool hideFrom)
{
    QPointer<MomentsSettingsPage> self(this);
    const MomentSettings now = momentsStore().settings.value();
    auto picking = pickFriends(this, t(hideFrom ? QStringLiteral("momentSettings.pickHideFrom") : QStringLiteral("momentSettings.pickHideThem")),
                               hideFrom ? now.hideFrom : now.hideThem);
    const std::optional<QStringList> picked = co_await std::move(picking);
    // Nothing is queued if the picker gave no answer or the page was left meanwhile.
    if (!self || !picked || !self->isVisible())
        co_return;
    const QStringList ids = *picked;
    self->writes_->queue([hideFrom, ids](MomentSettings s) {
        (hideFrom ? s.hideFrom : s.hideThem) = ids;
        return s;
    });
}

QCoro::Task<> MomentsSettingsPage::chooseRange()
{
    QPointer<MomentsSettingsPage> self(this);
    // Read once, before the dialog opens: it marks the present choice and later tells whether the
    // answer differs.
    const QString current = momentsStore().settings.value().range;
    auto* dlg = new ModalDialog(window());
    dlg->setObjectName(QStringLiteral("range-dialog"));
    dlg->body()->addWidget(dialogTitle(t(QStringLiteral("momentSettings.range")), dlg->card()));
    // The first choice is stored as an empty string; only its object name spells it "all".
    for (const QString& value : {QString(), QStringLiteral("6m"), QStringLiteral("1m"), QStringLiteral("3d")}) {
        auto* b = dialogTextButton(kesh::im::rangeLabel(value), QStringLiteral("range-") + (value.isEmpty() ? QStringLiteral("all") : value), dlg->card());
        if (value == current)
            b->setIcon(lineIcon(QStringLiteral("check"), tg(dlg).accent, 18));
        connect(b, &QPushButton::clicked, dlg, [dlg, value] { dlg->closeWith(value); });
        dlg->body()->addWidget(b);
    }
    auto running = dlg->run();
    const std::optional<QVariant> chosen = co_await std::move(running);
    // An empty string is a valid answer, so a dismissed dialog is told by chosen having no value.
    // Choosing the marked range again saves nothing.
    if (!self || !chosen || chosen->toString() == current || !self->isVisible())
        co_return;
    const QString range = chosen->toString();
    self->writes_->queue([range](MomentSettings s) {
        s.range = range;
        return s;
    });
}

} // namespace kesh::ui::moments
