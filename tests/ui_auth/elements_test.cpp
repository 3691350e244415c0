/*
 * Exercises the building blocks of the sign-in forms: the code button with its countdown, the code
 * and password fields, and the phone field with its area code picker. The widgets are made
 * directly in the fixture's window, with small coroutines in place of a server. The countdown is
 * driven by calling tick() by hand, so no test waits out a minute. The picker is read through its
 * entries, its closed text and the palette of its list.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QStyle>
#include <QPointer>
#include <QTimer>

#include "src/api/auth_api.h"
#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

class CodeButtonTest : public test::UiTest {};

// The address is a by-value parameter and so is kept in the coroutine frame until it is returned.
QCoro::Task<QString> sendsTo(QString to)
{
    co_return to;
}

// One press of the button: what the send does, the toast expected and whether the countdown
// starts.
struct Outcome {
    const char* name;
    std::function<QCoro::Task<QString>()> send;
    QString toast;
    bool counting;
};

} // namespace

// An empty address is still a success: it gets the general toast and the countdown. An
// AuthStateError or ApiException shows its own message, while another exception gives a fixed
// text, so "down" does not reach the user. After a failure the button can be pressed again at
// once.
TEST_F(CodeButtonTest, PressShowsWhereTheCodeWentOrTheFailureAndCountsOnlyOnSuccess)
{
    show();
    const Outcome cases[] = {
        {"sent to", [] { return sendsTo(QStringLiteral("a***@x.com")); },
         t(QStringLiteral("components.codeButton.sentTo"), {{QStringLiteral("to"), QStringLiteral("a***@x.com")}}),
         true},
        {"no address", [] { return sendsTo(QString()); }, t(QStringLiteral("components.codeButton.sentGeneric")), true},
        {"state error",
         []() -> QCoro::Task<QString> {
             // The co_return after the throw is never reached, but it makes the lambda a
             // coroutine, so the exception arrives through the awaited task.
             throw AuthStateError(t(QStringLiteral("forgot.needAccount")));
             co_return QString();
         },
         t(QStringLiteral("forgot.needAccount")), false},
        {"api refusal",
         []() -> QCoro::Task<QString> {
             throw api::ApiException(20001, QStringLiteral("too often"));
             co_return QString();
         },
         QStringLiteral("too often"), false},
        {"other failure",
         []() -> QCoro::Task<QString> {
             throw std::runtime_error("down");
             co_return QString();
         },
         t(QStringLiteral("components.codeButton.failed")), false},
    };
    for (const auto& c : cases) {
        auto* button = new CodeButton(c.send, false, window);
        button->show();
        EXPECT_TRUE(button->isEnabled()) << c.name;
        EXPECT_EQ(button->text(), t(QStringLiteral("components.codeButton.get"))) << c.name;
        button->click();
        settle();
        ASSERT_NE(currentToast(), nullptr) << c.name;
        EXPECT_EQ(currentToast()->text(), c.toast) << c.name;
        EXPECT_FALSE(button->sending()) << c.name;
        EXPECT_EQ(button->secondsLeft(), c.counting ? 60 : 0) << c.name;
        EXPECT_EQ(button->isEnabled(), !c.counting) << c.name;
        // The timer exists only during a countdown, so its presence must agree with the seconds
        // left.
        EXPECT_EQ(button->timer() != nullptr, c.counting) << c.name;
        delete button;
    }
}

// The second constructor argument starts the countdown without a send. After 59 ticks 60 - 59 = 1
// second is left; the 60th tick enables the button and drops the timer.
TEST_F(CodeButtonTest, StartCountingDisablesForSixtyTicksThenOffersTheCodeAgain)
{
    show();
    auto* button = new CodeButton([] { return sendsTo(QString()); }, true, window);
    button->show();
    ASSERT_NE(button->timer(), nullptr);
    EXPECT_EQ(button->timer()->interval(), 1000);
    EXPECT_TRUE(button->timer()->isActive());
    EXPECT_EQ(button->text(), t(QStringLiteral("components.codeButton.seconds"), {{QStringLiteral("n"), 60}}));
    // The loop does not run the event loop, so the live timer adds no ticks to these.
    for (int i = 0; i < 59; ++i) {
        EXPECT_FALSE(button->isEnabled()) << i;
        button->tick();
    }
    EXPECT_EQ(button->text(), t(QStringLiteral("components.codeButton.seconds"), {{QStringLiteral("n"), 1}}));
    button->tick();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->timer(), nullptr);
    EXPECT_EQ(button->text(), t(QStringLiteral("components.codeButton.get")));
}

TEST_F(CodeButtonTest, ClosingTheOwnerWhileCountingLeavesNoTimer)
{
    show();
    auto* page = new QWidget(window);
    auto* field = new CodeField([] { return sendsTo(QString()); }, true, page);
    // The QPointer turns null when the timer is destroyed. The test deletes only the page, so a
    // null afterwards shows that the timer goes with the widgets.
    QPointer<QTimer> timer = field->button()->timer();
    ASSERT_TRUE(timer);
    delete page;
    EXPECT_TRUE(timer.isNull());
}

TEST_F(CodeButtonTest, CodeFieldTakesAtMostSixCharactersAndPasswordFieldsMaskWithDots)
{
    auto* field = new CodeField([] { return sendsTo(QString()); }, false, window);
    // Typed key by key; the last two of the eight are refused.
    QTest::keyClicks(field->edit(), QStringLiteral("12345678"));
    EXPECT_EQ(field->edit()->text(), QStringLiteral("123456"));
    auto* password = authField(QStringLiteral("pw"), QStringLiteral("password"), true, window);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    password->setText(QStringLiteral("ab"));
    // The field has not been shown, so its style is applied here by force: the mask character in
    // displayText() comes from the style.
    password->ensurePolished();
    EXPECT_EQ(password->displayText(), QStringLiteral("\u2022\u2022"));
    EXPECT_TRUE(password->inputMethodHints() & Qt::ImhSensitiveData);
}

// A pick is reported through the callback, and the owner puts it into the field with
// setAreaCode(), as the test does here.
TEST_F(CodeButtonTest, PhoneFieldShowsTheOwnersAreaCodeAndReportsPicks)
{
    QString picked;
    auto* field = new PhoneField(QStringLiteral("+86"), [&](QString code) { picked = code; }, window);
    EXPECT_EQ(field->areaCode(), QStringLiteral("+86"));
    const int other = field->picker()->findData(QStringLiteral("+1"));
    ASSERT_GE(other, 0);
    // Qt emits activated() for a choice by the user, so the test has to send it itself.
    emit field->picker()->activated(other);
    EXPECT_EQ(picked, QStringLiteral("+1"));
    field->setAreaCode(QStringLiteral("+1"));
    EXPECT_EQ(field->areaCode(), QStringLiteral("+1"));
}

// The list reads each code with its country from the packs; the closed box shows
// the code alone.
TEST_F(CodeButtonTest, AreaCodeListReadsCountriesAndTheBoxShowsTheCode)
{
    auto* field = new PhoneField(QStringLiteral("+852"), {}, window);
    AreaCodePicker* picker = field->picker();
    // Change this number together with the list of area codes.
    ASSERT_EQ(picker->count(), 23);
    const struct {
        const char* code;
        const char* key;
    } rows[] = {{"+86", "components.phoneInput.a86"}, {"+1", "components.phoneInput.a1"},
                {"+971", "components.phoneInput.a971"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const int i = picker->findData(QString::fromLatin1(row.code));
        ASSERT_GE(i, 0);
        const QString label = t(QString::fromLatin1(row.key));
        // Guards against a bare key standing in for the country name.
        EXPECT_NE(label, QString::fromLatin1(row.key));
        EXPECT_EQ(picker->itemText(i), QString::fromLatin1(row.code) + QLatin1Char(' ') + label);
        // The country label does not repeat the code.
        EXPECT_FALSE(label.contains(QString::fromLatin1(row.code)));
    }
    // The closed box has its own text, shorter than the entry's itemText().
    EXPECT_EQ(picker->shownText(), QStringLiteral("+852"));
    field->setAreaCode(QStringLiteral("+971"));
    EXPECT_EQ(picker->shownText(), QStringLiteral("+971"));
}

// The drop-down is a window of its own, outside the page's palette: it takes
// the theme's colours itself.
TEST_F(CodeButtonTest, AreaCodeListFollowsTheTheme)
{
    for (Brightness b : {Brightness::Light, Brightness::Dark}) {
        SCOPED_TRACE(b == Brightness::Dark ? "dark" : "light");
        // Applied before the field is made, so this covers a field built under a theme, not one
        // that lives through a change of theme.
        applyTheme(window, buildTheme(b));
        auto* field = new PhoneField(QStringLiteral("+86"), {}, window);
        const QPalette pal = field->picker()->view()->palette();
        EXPECT_EQ(pal.color(QPalette::Base), Tg::of(b).paper);
        EXPECT_EQ(pal.color(QPalette::Text), Tg::of(b).textPrimary);
        delete field;
    }
}
