/*
 * Builds the page that names a group and picks its first friends, then creates the group and opens
 * its chat. Work outside the page goes through NewGroupDeps, which fromIm fills from the running
 * client. The picker's result waits in picked_ until create() copies it. create() first asks for a
 * group with those members; when that is refused for want of consent, it makes an empty group and
 * invites them afterwards. Both page coroutines hold a QPointer to the page, because the user can
 * close it while they wait.
 */
#include "src/ui/groups/new_group_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/api/groups/groups_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::groups {
namespace {

constexpr int kMaxName = 32;
constexpr qint64 kOrdinaryGroup = 2;

// Parameters are taken by value because the coroutine keeps them in its own frame, where
// references to the caller's strings could dangle across the await. A reply without a group id
// becomes an empty string, not an exception.
QCoro::Task<QString> createImGroup(im::Im* im, QString name, QStringList members)
{
    openim::GroupInfo info;
    info.groupID = QString();
    info.groupName = name;
    info.groupType = kOrdinaryGroup;
    auto creating = im->sdk().groupManager().createGroup(info, members, {});
    const openim::GroupInfo created = co_await std::move(creating);
    co_return created.groupID.value_or(QString());
}

} // namespace

NewGroupDeps NewGroupDeps::fromIm(im::Im* im)
{
    // The callbacks that need im keep the bare pointer, so it must outlive the pages and running
    // tasks that use them.
    NewGroupDeps d;
    d.untilReady = [im] { return im->untilReady(); };
    d.createGroup = [im](QString name, QStringList members) { return createImGroup(im, std::move(name), std::move(members)); };
    d.invite = [im](QString groupID, QStringList userIDs) {
        return im->biz().groups().inviteToGroup(std::move(groupID), std::move(userIDs));
    };
    d.friends = imFriends(im);
    d.openChat = [](QWidget* context, QString groupID) { return ui::openChat(context, ChatTarget{QString(), groupID}); };
    return d;
}

NewGroupPage::NewGroupPage(NewGroupDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    QVBoxLayout* col = pageColumn(this, QStringLiteral("newGroupPage"), t(QStringLiteral("app.groups.newGroupPage.title")));
    QVBoxLayout* rows = nullptr;
    auto* area = rowsArea(QStringLiteral("newGroupBody"), this, &rows);
    QWidget* content = area->widget();
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(12);
    auto* label = new QLabel(t(QStringLiteral("newGroup.nameTitle")), content);
    rows->addWidget(label);
    name_ = new QLineEdit(content);
    name_->setObjectName(QStringLiteral("groupName"));
    name_->setMaxLength(kMaxName);
    name_->setStyleSheet(QStringLiteral("QLineEdit { padding: 8px; font-size: 15px; }"));
    rows->addWidget(name_);
    members_ = new InfoRow(QStringLiteral("pickMembers"), t(QStringLiteral("app.groups.newGroupPage.pickMembers")), [this] {
        // QCoro starts the coroutine at once and lets it run on after its task object is
        // destroyed, so the handle can be dropped.
        auto picking = pickMembers();
        Q_UNUSED(picking);
    }, content);
    members_->setLeading(iconLabel(QStringLiteral("people"), tg(this).textSecondary, members_));
    members_->setChevron();
    members_->setContentsMargins(-16, 0, -16, 0);
    rows->addWidget(members_);
    create_ = new QPushButton(t(QStringLiteral("newGroup.create")), content);
    create_->setObjectName(QStringLiteral("create"));
    create_->setProperty("kind", kFilledButton);
    create_->setFixedHeight(48);
    create_->setCursor(Qt::PointingHandCursor);
    connect(create_, &QPushButton::clicked, this, [this] {
        // setBusy() leaves the button enabled, so this check is what turns away clicks while the
        // page is busy. Return in the name field goes through the same click.
        if (busy_)
            return;
        auto creating = create();
        Q_UNUSED(creating);
    });
    rows->addWidget(create_);
    rows->addStretch(1);
    col->addWidget(area, 1);
    connect(name_, &QLineEdit::returnPressed, create_, &QPushButton::click);
    showPicked();
    name_->setFocus();
}

void NewGroupPage::showPicked()
{
    members_->setSubtitle(picked_.isEmpty() ? t(QStringLiteral("app.groups.newGroupPage.inviteLater"))
                                            : t(QStringLiteral("app.groups.newGroupPage.selected"),
                                                {{QStringLiteral("n"), QString::number(picked_.size())}}));
}

void NewGroupPage::setBusy(bool busy)
{
    busy_ = busy;
    create_->setText(busy ? QStringLiteral("…") : t(QStringLiteral("newGroup.create")));
}

QCoro::Task<> NewGroupPage::pickMembers()
{
    QPointer<NewGroupPage> self(this);
    // The picker opens without the ticks of an earlier visit, and its result replaces picked_
    // rather than adding to it. Leaving without the button gives nullopt, which keeps the earlier
    // picks.
    auto picking = pickFriends(this, t(QStringLiteral("app.groups.newGroupPage.pickMembers")), t(QStringLiteral("common.done")),
                               {}, deps_.friends);
    const std::optional<QStringList> ids = co_await std::move(picking);
    if (!self || !ids)
        co_return;
    picked_ = *ids;
    showPicked();
}

QCoro::Task<> NewGroupPage::create()
{
    QPointer<NewGroupPage> self(this);
    // Trimmed first, so a name of spaces alone counts as missing.
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        toast(this, t(QStringLiteral("newGroup.nameRequired")));
        co_return;
    }
    auto ready = deps_.untilReady();
    co_await std::move(ready);
    if (!self)
        co_return;
    setBusy(true);
    // A copy, so that later invitations go to the friends of the first attempt even if picked_
    // changes during the awaits.
    const QStringList members = picked_;
    QString groupID;
    QString told;
    std::optional<QString> failed; // the creation's failure text
    bool consent = false;
    try {
        auto creating = deps_.createGroup(name, members);
        groupID = co_await std::move(creating);
    } catch (const std::exception& e) {
        // A refusal is read as a matter of consent only when there were members to refuse. The
        // flag carries that decision out of the handler, because C++ forbids co_await inside a
        // catch block.
        consent = !members.isEmpty() && api::GroupsClient::needsInviteConsent(QString::fromUtf8(e.what()));
        if (!consent)
            failed = errText(e);
    }
    if (consent) {
        // Some friends join only with consent: the group starts empty and they are invited.
        try {
            auto creating = deps_.createGroup(name, {});
            groupID = co_await std::move(creating);
        } catch (const std::exception& e) {
            failed = errText(e);
        }
        if (!failed) {
            try {
                auto inviting = deps_.invite(groupID, members);
                const kesh::InviteResult result = co_await std::move(inviting);
                told = result.message();
            } catch (const std::exception& e) {
                // The group exists by now, so a failed invitation only changes the toast; failed
                // stays empty and the chat still opens.
                told = t(QStringLiteral("newGroup.createdButInviteFailed"), {{QStringLiteral("err"), errText(e)}});
            }
        }
    }
    if (!self)
        co_return;
    if (failed) {
        toast(this, t(QStringLiteral("newGroup.createFailed"), {{QStringLiteral("err"), *failed}}));
        setBusy(false);
        co_return;
    }
    if (!told.isEmpty())
        toast(this, told);
    auto opening = deps_.openChat(this, groupID);
    co_await std::move(opening);
    if (self)
        setBusy(false);
}

} // namespace kesh::ui::groups
