/*
 * Lists the requests to join one group and lets the viewer accept or reject those still open.
 * Loading fetches the applications through the injected functions, keeps those of this group and
 * rebuilds the rows. Answering sends the decision and then loads again, so the outcome shown comes
 * from the fetched list and not from a local edit. The coroutines check through a QPointer that
 * the page still exists before touching it after a wait.
 */
#include "src/ui/groups/group_applications_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::groups {
namespace {

// The IDs are taken by value so that they live in the coroutine's frame while the request is
// pending. An exception from either request passes through to the awaiting caller.
QCoro::Task<> answerApplication(im::Im* im, QString groupID, QString userID, bool accept)
{
    openim::GroupManager& groups = im->sdk().groupManager();
    if (accept) {
        auto accepting = groups.acceptGroupApplication(groupID, userID);
        co_await std::move(accepting);
    } else {
        auto refusing = groups.refuseGroupApplication(groupID, userID);
        co_await std::move(refusing);
    }
}

QCoro::Task<QList<openim::GroupApplicationInfo>> applicationsToMe(im::Im* im)
{
    auto listing = im->sdk().groupManager().getGroupApplicationListAsRecipient(openim::ValueMap());
    co_return co_await std::move(listing);
}

} // namespace

// The lambdas are plain functions that call the coroutines above, which copy the pointer into
// their own frames; a coroutine lambda would lose its captures once the lambda object was gone.
// The Im object is held as a raw pointer, so it must outlive these functions and the requests they
// start.
ApplicationsDeps ApplicationsDeps::fromIm(im::Im* im)
{
    ApplicationsDeps d;
    d.list = [im] { return applicationsToMe(im); };
    d.answer = [im](QString groupID, QString userID, bool accept) {
        return answerApplication(im, std::move(groupID), std::move(userID), accept);
    };
    return d;
}

// The loading indicator serves as the first body and stays until the first rebuild() swaps it out.
// The load runs on after its task object is dropped.
GroupApplicationsPage::GroupApplicationsPage(QString groupID, ApplicationsDeps deps, QWidget* parent)
    : QWidget(parent), groupID_(std::move(groupID)), deps_(std::move(deps))
{
    QVBoxLayout* col = pageColumn(this, QStringLiteral("groupApplicationsPage"), t(QStringLiteral("groupApplications.title")));
    body_ = loadingIndicator(this);
    col->addWidget(body_, 1, Qt::AlignCenter);
    auto loading = load();
    Q_UNUSED(loading);
}

// A failed request leaves applications_ as it was and still goes on to rebuild(), so the loading
// indicator is replaced in that case too. On a later failure the rows fetched earlier remain.
QCoro::Task<> GroupApplicationsPage::load()
{
    QPointer<GroupApplicationsPage> self(this);
    try {
        auto listing = deps_.list();
        const QList<openim::GroupApplicationInfo> all = co_await std::move(listing);
        if (!self)
            co_return;
        QList<openim::GroupApplicationInfo> mine;
        // The list covers all groups, so it is narrowed to this one. An application without a
        // group ID compares as an empty string.
        for (const openim::GroupApplicationInfo& a : all)
            if (a.groupID.value_or(QString()) == groupID_)
                mine.append(a);
        applications_ = std::move(mine);
    } catch (const std::exception&) {
        if (!self)
            co_return;
    }
    loaded_ = true;
    rebuild();
}

void GroupApplicationsPage::rebuild()
{
    const Tg& c = tg(this);
    QVBoxLayout* rows = nullptr;
    QScrollArea* area = rowsArea(QStringLiteral("applications"), this, &rows);
    QWidget* content = area->widget();
    // This stretch and the one at the end of the method share the free space, which centres the
    // line vertically.
    if (applications_.isEmpty()) {
        rows->addStretch(1);
        rows->addWidget(centredLine(QStringLiteral("empty"), t(QStringLiteral("app.groups.groupInfoPage.noApps")), c.textMuted, content));
    }
    for (const openim::GroupApplicationInfo& a : applications_) {
        const QString uid = a.userID.value_or(QString());
        // An empty or absent nickname is replaced by the user ID, both for the avatar and for the
        // name label.
        const QString nick = a.nickname.value_or(QString());
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("application-") + uid);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 16, 10);
        line->setSpacing(12);
        line->addWidget(new Avatar(uid, nick.isEmpty() ? uid : nick, a.userFaceURL.value_or(QString()), 44, row), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new QLabel(nick.isEmpty() ? uid : nick, row));
        const QString message = a.reqMsg.value_or(QString());
        // The label is made only for a non-empty message, so a row without one leaves no gap under
        // the name.
        if (!message.isEmpty()) {
            auto* m = new QLabel(message, row);
            m->setObjectName(QStringLiteral("message"));
            m->setWordWrap(true);
            m->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(c.textMuted.name(QColor::HexArgb)));
            texts->addWidget(m);
        }
        line->addLayout(texts, 1);
        // 1 means accepted and -1 rejected; both show a fixed text. Other values, including an
        // absent result read as 0, count as open and get the two buttons.
        const qint64 result = a.handleResult.value_or(0);
        if (result == 1 || result == -1) {
            auto* done = new QLabel((result == 1 ? t(QStringLiteral("groupApplications.accepted"))
                                                 : t(QStringLiteral("groupApplications.rejected"))),
                                    row);
            done->setObjectName(QStringLiteral("result"));
            done->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name(QColor::HexArgb)));
            line->addWidget(done);
        } else {
            // The order of the values sets the order of the buttons: reject is added first, accept
            // after it.
            for (const bool accept : {false, true}) {
                auto* b = new QPushButton((accept ? t(QStringLiteral("groupApplications.accept"))
                                                  : t(QStringLiteral("groupApplications.reject"))),
                                          row);
                b->setObjectName(accept ? QStringLiteral("accept") : QStringLiteral("reject"));
                b->setProperty("kind", accept ? kFilledButton : kTextButton);
                b->setCursor(Qt::PointingHandCursor);
                // The user ID and the decision are copied, as both are gone when the loop moves
                // on. With the page as context object, the connection ends when the page is
                // destroyed.
                connect(b, &QPushButton::clicked, this, [this, uid, accept] {
                    auto answering = answer(uid, accept);
                    Q_UNUSED(answering);
                });
                line->addWidget(b);
            }
        }
        rows->addWidget(row);
    }
    // Keeps the rows at the top when they do not fill the area.
    rows->addStretch(1);
    swapBody(this, body_, area);
}

// Sends one decision and then waits for a fresh load. On failure it shows the error, if the page
// still exists, and returns without loading, so the row keeps its buttons and the user can try
// again.
QCoro::Task<> GroupApplicationsPage::answer(QString userID, bool accept)
{
    QPointer<GroupApplicationsPage> self(this);
    try {
        auto answering = deps_.answer(groupID_, userID, accept);
        co_await std::move(answering);
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
        co_return;
    }
    if (!self)
        co_return;
    auto loading = load();
    co_await std::move(loading);
}

} // namespace kesh::ui::groups
