#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

#include "src/theme/build_theme.h"
#include "src/ui/app/renka_app.h"
#include "src/ui/auth/auth_page.h"
#include "tests/support/im_stack.h"

namespace kesh::test {

// The root view over the stack's IM service in window, as start-up builds it:
// the sign-in page while no account is in, then a label named "home".
// wrapRoot wraps the root navigator (a lock gate); none when empty. Shows the
// window; the caller waits until it is exposed.
inline ui::RenkaApp* openSignInRoot(QWidget* window, ImStack& stack, Observable<QString>& userID,
                                    std::function<QWidget*(QWidget*)> wrapRoot = {})
{
    applyTheme(window, buildTheme(Brightness::Light));
    window->resize(480, 800);
    ui::AppServices s;
    s.signedIn = &stack.im->signedIn;
    s.userID = &userID;
    s.authPage = [](std::optional<QString> reason, QWidget* parent) -> QWidget* {
        return new ui::AuthPage(std::move(reason), false, {}, parent);
    };
    s.homePage = [](QString, QWidget* parent) -> QWidget* {
        auto* home = new QLabel(QStringLiteral("home"), parent);
        home->setObjectName(QStringLiteral("home"));
        return home;
    };
    s.wrapRoot = std::move(wrapRoot);
    auto* app = new ui::RenkaApp(std::move(s), *stack.prefs, [] { return qint64(100000000000); }, window);
    app->resize(window->size());
    window->show();
    return app;
}

} // namespace kesh::test
