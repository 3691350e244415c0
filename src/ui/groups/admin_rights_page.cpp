/*
 * Shows one member's administrator rights and title, and sends changes to them. The constructor
 * puts up an empty body and starts load(), which reads the administrator list, then the member
 * record, works out what may be edited with rightsPageRules() and has rebuild() fill the page. The
 * switches and the title field write into edited_ and title_, which save() sends through the
 * shared source, while dismiss() removes the administrator. The coroutines run on after their Task
 * is dropped, so each holds a QPointer to the page and tests it after a wait before touching
 * members.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/groups/admin_rights_page.h"
#include "src/ui/groups/admin_rules.h"
#include "src/ui/groups/group_info_rules.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/member_actions.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::groups {

namespace {
// QLineEdit counts this in UTF-16 units, so a character outside the basic plane, such as many
// emoji, uses two of the 16.
constexpr int kMaxTitle = 16;
} // namespace

// The adminRights callback captures source by value: that shared pointer keeps the source alive as
// long as the callback exists, and each page opened gets its own copy.
MemberActionDeps memberActionDeps(SourcePtr source, ProfileHook userProfile)
{
    MemberActionDeps d;
    d.im = source->im();
    d.admins = source->groupAdmins();
    d.channel = source->channel();
    d.userProfile = std::move(userProfile);
    d.adminRights = [source](QString groupID, QString userID, qint64 myRole) -> QWidget* {
        return new AdminRightsPage(std::move(groupID), std::move(userID), myRole, source);
    };
    return d;
}

AdminRightsPage::AdminRightsPage(QString groupID, QString userID, qint64 myRole, SourcePtr source, QWidget* parent)
    : QWidget(parent), groupID_(std::move(groupID)), userID_(std::move(userID)), myRole_(myRole), source_(std::move(source))
{
    // The header starts with the title for a new administrator, since the target's level is
    // unknown until load() ends; rebuild() then sets the right one.
    QVBoxLayout* col = pageColumn(this, QStringLiteral("adminRightsPage"), t(QStringLiteral("adminRights.newTitle")));
    // An empty placeholder, so that rebuild() has a body to swap out.
    body_ = new QWidget(this);
    col->addWidget(body_, 1);
    auto loading = load();
    Q_UNUSED(loading);
}

// A missing record or role level counts as 0, so an unknown target is neither owner nor
// administrator and the page treats it as a new appointment.
bool AdminRightsPage::targetOwner() const
{
    return record_ && record_->roleLevel.value_or(0) == kOwnerLevel;
}

bool AdminRightsPage::targetAdmin() const
{
    const qint64 level = record_ ? record_->roleLevel.value_or(0) : 0;
    return level >= kAdminLevel && level != kOwnerLevel;
}

// Falls back to the user ID when there is no record or the nickname is empty, so rows, toasts and
// the confirmation have something to show.
QString AdminRightsPage::name() const
{
    const QString nick = record_ ? record_->nickname.value_or(QString()) : QString();
    return nick.isEmpty() ? userID_ : nick;
}

QCoro::Task<> AdminRightsPage::load()
{
    QPointer<AdminRightsPage> self(this);
    auto listing = source_->admins(groupID_);
    const QList<api::GroupAdmin> admins = co_await std::move(listing);
    if (!self)
        co_return;
    // Kept in a local until the page is known to exist: the wait may outlive it, and both the
    // normal and the failing path meet at the check below.
    std::optional<openim::GroupMembersInfo> record;
    try {
        const QStringList one{userID_};
        auto reading = source_->info(groupID_, one);
        const QList<openim::GroupMembersInfo> found = co_await std::move(reading);
        if (!found.isEmpty())
            record = found.first();
    } catch (const std::exception&) {
        // No record: nothing can be saved.
    }
    if (!self)
        co_return;
    // The order matters: the rules take the target's level from record_, its entry from entry_ and
    // my own rights from mine_, so these are set first.
    record_ = record;
    entry_ = adminEntry(admins, userID_);
    mine_ = pageRights(myRole_, source_->me(), admins);
    const RightsPageRules rules =
        rightsPageRules(myRole_, mine_, source_->me(), record_ ? record_->roleLevel.value_or(0) : 0, entry_);
    mayEdit_ = rules.mayEdit;
    edited_ = rules.edited;
    title_ = entry_ ? entry_->title : QString();
    loaded_ = true;
    rebuild();
}

// Builds the whole body from the members and swaps it in at the end. It relies on load() having
// filled them.
void AdminRightsPage::rebuild()
{
    auto* header = findChild<PageHeader*>();
    header->setTitle(targetAdmin() || targetOwner() ? t(QStringLiteral("adminRights.title"))
                                                    : t(QStringLiteral("adminRights.newTitle")));
    // Made once, and only for someone who may edit; on a read-only page saveButton_ stays null.
    // save() is reached only through this button, so it can use the pointer unchecked.
    if (mayEdit_ && !saveButton_) {
        saveButton_ = new BarButton(t(QStringLiteral("common.save")), [this] {
            auto saving = save();
            Q_UNUSED(saving);
        }, header);
        saveButton_->setObjectName(QStringLiteral("save"));
        header->addAction(saveButton_);
    }
    if (saveButton_)
        saveButton_->setEnabled(loaded_ && !busy_ && record_.has_value());

    QVBoxLayout* rows = nullptr;
    QScrollArea* area = rowsArea(QStringLiteral("rightsBody"), this, &rows);
    QWidget* content = area->widget();
    auto* who = new InfoRow(QStringLiteral("target"), name(), {}, content);
    who->setLeading(new Avatar(userID_, name(), record_ ? record_->faceURL.value_or(QString()) : QString(), 44));
    rows->addWidget(who);
    // An owner gets no switches, and save() accordingly sends no rights for one, only the title.
    if (!targetOwner()) {
        rows->addWidget(new SectionHeader(t(QStringLiteral("adminRights.canDo")), content));
        for (const RightRow& r : kRightRows) {
            const QString right = QString::fromLatin1(r.name);
            auto* row = new SwitchRow(
                QStringLiteral("right-") + right, r.text(), edited_[right],
                [this, right](bool on) { edited_ = edited_.withRight(right, on); }, content);
            row->box()->setEnabled(mayEdit_ && mine_[right]);
            rows->addWidget(row);
        }
        // The limited wording is for an editor below owner level, whose switches may be partly
        // disabled; an owner and a read-only viewer get the general one.
        rows->addWidget(noteLabel(QStringLiteral("foot"),
                                  (mayEdit_ && myRole_ < kOwnerLevel ? t(QStringLiteral("adminRights.footLimited"))
                                                                     : t(QStringLiteral("adminRights.foot"))),
                                  content));
    }
    rows->addWidget(new SectionHeader(t(QStringLiteral("adminRights.titleLabel")), content));
    auto* title = new QLineEdit(title_, content);
    title->setObjectName(QStringLiteral("titleField"));
    title->setMaxLength(kMaxTitle);
    title->setPlaceholderText(targetOwner() ? t(QStringLiteral("groupMembers.owner"))
                                            : t(QStringLiteral("groupMembers.admin")));
    title->setReadOnly(!mayEdit_);
    title->setStyleSheet(QStringLiteral("QLineEdit { margin: 4px 16px; padding: 6px 8px; }"));
    // title_ follows the field on each change, so save() needs no pointer to the widget.
    connect(title, &QLineEdit::textChanged, this, [this](const QString& text) { title_ = text; });
    rows->addWidget(title);
    rows->addWidget(noteLabel(QStringLiteral("titleFoot"), t(QStringLiteral("adminRights.titleFoot")), content));
    if (targetAdmin() && mayEdit_) {
        rows->addSpacing(16);
        auto* unadmin = new InfoRow(QStringLiteral("unadmin"), t(QStringLiteral("components.memberActions.unadmin")), [this] {
            auto dismissing = dismiss();
            Q_UNUSED(dismissing);
        }, content);
        unadmin->setTone(InfoRow::Tone::Danger);
        rows->addWidget(unadmin);
    }
    rows->addStretch(1);
    swapBody(this, body_, area);
}

QCoro::Task<> AdminRightsPage::save()
{
    QPointer<AdminRightsPage> self(this);
    if (busy_ || !loaded_ || !record_)
        co_return;
    // Set before the first wait, so a second click while the request runs returns at the guard
    // above.
    busy_ = true;
    saveButton_->setEnabled(false);
    // Read before the request, as it tells an edit from an appointment and so picks the toast.
    const bool wasStaff = targetAdmin() || targetOwner();
    // nullopt means the rights are left out; otherwise the full edited set is sent, not just the
    // switches that changed.
    const std::optional<api::AdminRights> rights = targetOwner() ? std::nullopt : std::optional<api::AdminRights>(edited_);
    try {
        auto putting = source_->put(groupID_, userID_, rights, title_.trimmed());
        co_await std::move(putting);
        if (!self)
            co_return;
        toast(this, wasStaff ? t(QStringLiteral("adminRights.saved"))
                             : t(QStringLiteral("components.memberActions.adminDone"), {{QStringLiteral("name"), name()}}));
        busy_ = false;
        closePage(this);
        co_return;
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
    if (!self)
        co_return;
    // Reached only after a failure: the page stays open with edited_ and title_ intact, so the
    // user can press save again.
    busy_ = false;
    saveButton_->setEnabled(true);
}

QCoro::Task<> AdminRightsPage::dismiss()
{
    // The page can be destroyed while the dialog is open or while the removal runs, hence a check
    // after each wait. A failure leaves the page open with a toast.
    QPointer<AdminRightsPage> self(this);
    ConfirmOptions o;
    o.danger = true;
    o.ok = t(QStringLiteral("components.memberActions.unadmin"));
    auto asking = confirm(this, t(QStringLiteral("groupAdmins.removeConfirm"), {{QStringLiteral("name"), name()}}), o);
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    try {
        auto removing = source_->remove(groupID_, userID_);
        co_await std::move(removing);
        if (!self)
            co_return;
        toast(this, t(QStringLiteral("components.memberActions.unadminDone")));
        closePage(this);
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
}

} // namespace kesh::ui::groups
