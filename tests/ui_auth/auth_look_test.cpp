#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "src/im/lock/app_lock.h"
#include "src/platform/preferences.h"
#include "src/theme/type_scale.h"
#include "src/ui/auth/auth_page.h"
#include "src/ui/auth/forgot_page.h"
#include "src/ui/auth/register_page.h"
#include "src/ui/lock/app_lock_page.h"
#include "src/ui/lock/app_lock_screen.h"
#include "src/ui/widgets/navigator.h"
#include "tests/ui/a11y_walk.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui_auth/auth_fake.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// Every shown widget under root whose text size was set and is not a size of
// the type scale in pixels (a point size included), as "class name size".
QStringList authOffScaleFonts(QWidget* root)
{
    QStringList out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        // The back glyph is an icon, sized as one (the drawn icon set replaces it).
        if (!w->isVisibleTo(root) || w->objectName() == QLatin1String("back"))
            continue;
        w->ensurePolished();
        const QFont f = w->font();
        if (!(f.resolveMask() & QFont::SizeResolved))
            continue;
        const int px = f.pixelSize();
        if (px > 0 && std::find(std::begin(type::kAll), std::end(type::kAll), px) != std::end(type::kAll))
            continue;
        out << QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                             px > 0 ? QString::number(px) + QStringLiteral("px")
                                                    : QString::number(f.pointSizeF()) + QStringLiteral("pt"));
    }
    return out;
}

class AuthLookTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        fake.install();
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json")));
        im::AppLock::Deps deps;
        deps.derive = [](QString password, QString salt) -> QCoro::Task<QString> {
            co_return salt + QLatin1Char(':') + password;
        };
        lock = std::make_unique<im::AppLock>(*prefs, signedIn, deps);
    }
    void TearDown() override
    {
        UiTest::TearDown();
        lock.reset();
    }
    // Opens page as the only page of a navigator filling the shown window.
    template <typename Page>
    Page* open(Page* page)
    {
        auto* nav = new Navigator(page);
        auto* lay = new QVBoxLayout(window);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(nav);
        show();
        QApplication::setActiveWindow(window);
        settle();
        return page;
    }

    test::FakeAuth fake;
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    Observable<bool> signedIn{true};
    std::unique_ptr<im::AppLock> lock;
};

} // namespace

// The sign-in, registration, reset and lock pages size every text from the
// type scale, in pixels.
TEST_F(AuthLookTest, PagesTakeTheirSizesFromTheTypeScale)
{
    const struct {
        const char* page;
        std::function<QWidget*()> make;
    } cases[] = {
        {"sign-in", [] { return new AuthPage(std::nullopt); }},
        {"register", [] { return new RegisterPage; }},
        {"forgot", [] { return new ForgotPage(QStringLiteral("ann")); }},
        {"lock settings", [this] { return new AppLockPage(*lock); }},
        {"lock screen", [this] { return new AppLockScreen(*lock, {}); }},
    };
    for (const auto& c : cases) {
        QWidget* page = c.make();
        page->setParent(window);
        page->resize(480, 640);
        page->show();
        settle();
        EXPECT_EQ(authOffScaleFonts(page).join(QStringLiteral(", ")).toStdString(), std::string()) << c.page;
        delete page;
    }
}

// At launch the sign-in page's account field has the keyboard focus, and a
// keyboard user reaches every control by a name.
TEST_F(AuthLookTest, SignInStartsInTheAccountFieldWithEveryControlNamed)
{
    auto* page = open(new AuthPage(std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->accountField()->hasFocus(); }, 2000));
    EXPECT_EQ(test::a11yUnnamedControls(page), std::vector<std::string>());
}

TEST_F(AuthLookTest, RegistrationStartsInItsFirstField)
{
    auto* reg = open(new RegisterPage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }, 2000));
    EXPECT_TRUE(reg->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(test::a11yUnnamedControls(reg), std::vector<std::string>());
}
