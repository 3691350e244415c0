/*
 * Lists the remembered accounts other than the current one and switches to the one tapped. The
 * rows are rebuilt from scratch at construction and on every notice from the session store.
 * Switching is a static coroutine because it first pops the pages, this one included, and from
 * then on relies only on the navigator and overlay it took beforehand.
 */
#include "src/ui/me/accounts_page.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/session/session_store.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/auth/auth_page.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/overlay.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

AccountsPage::AccountsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("accounts-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new AuthScaffold(t(QStringLiteral("me.switchAccount")), this);
    outer->addWidget(scaffold);
    list_ = new QWidget(this);
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 8, 0, 0);
    rows_->setSpacing(0);
    scaffold->body()->addWidget(list_);
    scaffold->body()->addStretch(1);
    // The dependency may be unset or return null; the page then shows no accounts, just the add
    // row.
    if (auto* sessions = authDeps().sessions ? authDeps().sessions() : nullptr)
        sessions->listen(this, [this](const QList<Session>&) { rebuild(); });
    rebuild();
}

void AccountsPage::rebuild()
{
    // takeAt hands over the layout item but not its widget, so the two are released separately.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            // The old row lives on until the event loop deletes it; without its name, a lookup
            // can't find it in place of the new row for the same account.
            w->setObjectName(QString());
            w->deleteLater();  // a row may be rebuilding from its own tap
        }
        delete item;
    }
    const auto& deps = authDeps();
    auto* sessions = deps.sessions ? deps.sessions() : nullptr;
    const QList<Session> all = sessions ? sessions->value() : QList<Session>();
    const auto current = deps.currentUserID ? deps.currentUserID() : std::nullopt;
    for (const Session& s : all) {
        if (current && s.userID == *current)
            continue;
        const QString name = s.nickname.isEmpty() ? s.account : s.nickname;
        // The session is captured by value: the list it comes from ends with this method, while
        // the tap comes later.
        auto* row = new AccountRow(s.userID, name, s.account, s.faceURL, [this, s] { switchTo(this, s); }, list_);
        row->setObjectName(QStringLiteral("account-") + s.userID);
        rows_->addWidget(row);
    }
    // The limit counts all sessions, including the current one that the loop left out.
    if (all.size() < SessionStore::kMaxSessions) {
        auto* add = new AddAccountRow([this] {
            if (auto* nav = Navigator::rootOf(this))
                nav->push(new AuthPage(std::nullopt, true));
        }, list_);
        add->setObjectName(QStringLiteral("account-add"));
        rows_->addWidget(add);
    }
}

// The session is taken by value so the coroutine owns it after the row and its captured copy are
// gone.
QCoro::Task<> AccountsPage::switchTo(QWidget* context, Session session)
{
    // The page closes below: keep what outlives it.
    QPointer<Navigator> nav = Navigator::rootOf(context);
    QPointer<OverlayLayer> overlay = OverlayLayer::of(context);
    // From here on context may be dead and isn't used again; nav and overlay are tested before
    // each use, as they can vanish during the wait too.
    if (nav)
        nav->popUntilFirst();
    try {
        auto switching = authDeps().switchAccount(session.userID);
        const bool done = co_await std::move(switching);
        if (done)
            co_return;
        // A result of false is treated as an expired session: the user is told, then sent to a
        // sign-in page that is given the account. Exceptions take the other path and show only a
        // toast.
        if (overlay)
            toastOn(overlay, t(QStringLiteral("im.app.sessionExpired")));
        if (nav) {
            auto pushing = nav->push(new AuthPage(std::nullopt, true, session.account));
            co_await std::move(pushing);
        }
    } catch (const std::exception& e) {
        if (overlay)
            toastOn(overlay, t(QStringLiteral("settings.switchFailed"), {{QStringLiteral("err"), errText(e)}}));
    }
}

} // namespace kesh::ui

#include "moc_accounts_page.cpp"
