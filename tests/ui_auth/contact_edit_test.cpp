/*
 * Drives the contact edit page, for an e-mail address or a phone number, through its own widgets
 * while the two account calls are replaced by coroutines that record their JSON bodies. open()
 * pushes a page on a navigator, fill() types into it, pressSend() and pressSave() click, and a
 * test then reads the recorded bodies, the toast and the value the page closed with. The lambdas
 * find the running test through one static pointer, set in SetUp and cleared in TearDown.
 * setConfig() changes the configuration under an open page, which adds or drops its code field to
 * match.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "src/api/auth_api.h"
#include "src/i18n/i18n.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/me/contact_edit_page.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// The two account calls as the page sees them, scripted per test.
struct FakeContact {
    // Handed to the page by reference, so a later set() reaches a page that is already open.
    Observable<api::PublicConfig> config;
    QList<QJsonObject> codeBodies;
    QList<QJsonObject> changeBodies;
    QString sentTo = QStringLiteral("n***@example.com");
    std::optional<api::ApiException> refuse; // thrown by the change

    // Returns a reference to the pointer so that SetUp and TearDown can assign through it. It is
    // null outside a test, and the lambdas below dereference it without a check.
    static FakeContact*& I()
    {
        static FakeContact* f = nullptr;
        return f;
    }
};

// Pushes page and keeps what it closes with.
QCoro::Task<> pushFor(Navigator* nav, QWidget* page, std::shared_ptr<std::optional<QVariant>> result)
{
    // result is a by-value shared pointer and so lives in the coroutine frame: a push that ends
    // late writes to its own slot, not to the one a later open() has put in the fixture.
    auto pushing = nav->push(page);
    // Resumes when the push completes. Until then *result stays empty, which is how a test tells
    // that the page has not closed.
    const QVariant closed = co_await std::move(pushing);
    *result = closed;
}

// Holds one page at a time: a further open() overwrites page, result and pushing, so read what is
// needed from the first page before opening another.
class ContactEditTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // Set before the deps are installed, because their config accessor dereferences this
        // pointer.
        FakeContact::I() = &fake;
        AuthDeps d;
        d.config = []() -> Observable<api::PublicConfig>& { return FakeContact::I()->config; };
        setAuthDeps(d);
        nav = new Navigator(new QWidget, window);
        nav->resize(window->size());
        show();
    }
    void TearDown() override
    {
        UiTest::TearDown();
        // The pointer behind the config accessor is cleared last, after the accessor itself has
        // been replaced.
        setAuthDeps(AuthDeps{});
        FakeContact::I() = nullptr;
    }

    // value is the address or number bound at present, empty for none.
    void open(bool phone, const QString& value)
    {
        ContactEditPage::Deps deps;
        // The lambda captures nothing, which matters for a coroutine: captures live in the closure
        // object, not in the coroutine frame, and would dangle if the closure went first. The body
        // is a by-value parameter and is kept in the frame.
        deps.sendCode = [](QJsonObject body) -> QCoro::Task<QString> {
            FakeContact::I()->codeBodies.append(body);
            const QString to = FakeContact::I()->sentTo; // a copy: co_return may move from its operand
            co_return to;
        };
        deps.change = [](QJsonObject body) -> QCoro::Task<MyIdentity> {
            auto* f = FakeContact::I();
            f->changeBodies.append(body);
            // The body is already recorded here, so a refused change counts in changeBodies too. A
            // copy is thrown, and refuse stays set for the test to compare with.
            if (f->refuse)
                throw *f->refuse;
            // Echoes what was sent. A key missing from the body gives an empty string, so an
            // e-mail change comes back without a phone number. The fixed username shows that the
            // whole identity reaches the caller.
            MyIdentity id;
            id.email = body.value("email").toString();
            id.areaCode = body.value("areaCode").toString();
            id.phoneNumber = body.value("phoneNumber").toString();
            id.username = QStringLiteral("alice");
            co_return id;
        };
        page = new ContactEditPage(phone, value, deps);
        result = std::make_shared<std::optional<QVariant>>();
        pushing = std::make_unique<QCoro::Task<>>(pushFor(nav, page, result));
        settle();
    }

    void setConfig(bool emailCode, bool smsCode)
    {
        // Starts from the current configuration so that its other settings keep their values.
        api::PublicConfig c = fake.config();
        c.emailCode = emailCode;
        c.smsCode = smsCode;
        fake.config.set(c);
        settle();
    }

    QLineEdit* field(const char* name) const { return page->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QLineEdit* newValue() const
    {
        // The kind of page is told by the widget found: a PhoneField gives its inner edit,
        // otherwise the field named "email" is used.
        auto* phone = page->findChild<PhoneField*>(QStringLiteral("phone"));
        return phone ? phone->edit() : field("email");
    }
    // Null when the configuration asks for no code; pressSend() needs it to be there.
    CodeField* codeField() const { return page->findChild<CodeField*>(QStringLiteral("code")); }
    // Without a code field on the page the code argument is dropped.
    void fill(const QString& value, const QString& password, const QString& code = {})
    {
        newValue()->setText(value);
        field("password")->setText(password);
        if (codeField())
            codeField()->edit()->setText(code);
    }
    // After a successful change the page is gone, so check the QPointer before using it again.
    void pressSave()
    {
        page->findChild<QPushButton*>(QStringLiteral("save"))->click();
        settle();
    }
    void pressSend()
    {
        codeField()->button()->click();
        settle();
    }
    bool hasLabel(const QString& text) const
    {
        for (auto* label : page->findChildren<QLabel*>())
            if (label->text() == text)
                return true;
        return false;
    }
    static QString lastToast() { return currentToast() ? currentToast()->text() : QString(); }

    FakeContact fake;
    Navigator* nav = nullptr;
    // Turns null when the page is deleted, which is how the tests see that it closed.
    QPointer<ContactEditPage> page;
    std::shared_ptr<std::optional<QVariant>> result;
    std::unique_ptr<QCoro::Task<>> pushing;
};

// An empty value gives the bind title and no current line. A bound one gives the change title and
// a line that holds the value whole, area code included.
TEST_F(ContactEditTest, TitleAndCurrentLineFollowTheKindAndTheBoundValue)
{
    struct Case {
        bool phone;
        const char* value;
        const char* title;
        const char* current; // none: no current line
    };
    const Case cases[] = {
        {false, "", "contactEdit.bindEmail", nullptr},
        {false, "old@example.com", "contactEdit.changeEmail", "contactEdit.currentEmail"},
        {true, "", "contactEdit.bindPhone", nullptr},
        {true, "+86 13800138000", "contactEdit.changePhone", "contactEdit.currentPhone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        open(c.phone, QString::fromLatin1(c.value));
        EXPECT_TRUE(hasLabel(t(QString::fromLatin1(c.title))));
        auto* current = page->findChild<QLabel*>(QStringLiteral("current"));
        if (c.current) {
            ASSERT_NE(current, nullptr);
            EXPECT_EQ(current->text(), t(QString::fromLatin1(c.current), {{"value", QString::fromLatin1(c.value)}}));
        } else {
            EXPECT_EQ(current, nullptr);
        }
        EXPECT_TRUE(hasLabel(t(c.phone ? "contactEdit.footPhone" : "contactEdit.footEmail")));
        EXPECT_EQ(field("password")->echoMode(), QLineEdit::Password);
        nav->pop();
        settle();
    }
}

// The checks run in the order new value, password, code: the phone case "138" lacks both password
// and code and gets the password toast. Blanks count as empty, for the address as for the code.
TEST_F(ContactEditTest, SaveChecksComeInOrderAndSendNothing)
{
    // Both codes are on so that either kind of page has a code field; without one the last two
    // cases could not be reached.
    setConfig(true, true);
    struct Case {
        bool phone;
        const char* value;
        const char* password;
        const char* code;
        const char* toastKey;
    };
    const Case cases[] = {
        {false, "  ", "pw", "123456", "contactEdit.enterNewEmail"},
        {true, "", "pw", "123456", "contactEdit.enterNewPhone"},
        {false, "a@b.com", "", "123456", "contactEdit.enterPassword"},
        {true, "138", "", "", "contactEdit.enterPassword"},
        {false, "a@b.com", "pw", " ", "contactEdit.enterCode"},
        {true, "138", "pw", "", "contactEdit.enterCode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.toastKey) + (c.phone ? " phone" : " email"));
        open(c.phone, QString());
        fill(QString::fromLatin1(c.value), QString::fromLatin1(c.password), QString::fromLatin1(c.code));
        pressSave();
        EXPECT_EQ(lastToast(), t(QString::fromLatin1(c.toastKey)));
        EXPECT_FALSE(page->busy());
        nav->pop();
        settle();
    }
    EXPECT_TRUE(fake.changeBodies.isEmpty());
}

// The address is trimmed and lower-cased, but the password is hashed as typed, with its outer
// spaces. The change repeats the body of the code request and adds the trimmed code, so " 1234 "
// goes out as "1234".
TEST_F(ContactEditTest, AnEmailIsProvenByACodeAndThePageClosesWithTheNewIdentity)
{
    setConfig(true, false);
    open(false, QStringLiteral("old@example.com"));
    ASSERT_NE(codeField(), nullptr);
    fill(QStringLiteral("  New@Example.COM "), QStringLiteral(" pass word "));
    pressSend();
    ASSERT_EQ(fake.codeBodies.size(), 1);
    const QJsonObject expected{{"email", "new@example.com"}, {"password", api::md5Hex(QStringLiteral(" pass word "))}};
    EXPECT_EQ(fake.codeBodies[0], expected);
    EXPECT_EQ(lastToast(), t(QStringLiteral("components.codeButton.sentTo"), TArgs{{QStringLiteral("to"), QVariant(fake.sentTo)}}));
    // May already be below 60 if a second has passed, so only a running countdown is asked for.
    EXPECT_GT(codeField()->button()->secondsLeft(), 0);

    codeField()->edit()->setText(QStringLiteral(" 1234 "));
    pressSave();
    ASSERT_EQ(fake.changeBodies.size(), 1);
    QJsonObject withCode = expected;
    withCode.insert("verifyCode", "1234");
    EXPECT_EQ(fake.changeBodies[0], withCode);
    EXPECT_EQ(lastToast(), t(QStringLiteral("contactEdit.changedEmail")));
    EXPECT_TRUE(page.isNull()) << "the page closes after the change";
    ASSERT_TRUE(result->has_value());
    // value<MyIdentity>() would give a default identity for a variant of another type, so the type
    // is checked first.
    ASSERT_TRUE((*result)->canConvert<MyIdentity>());
    const MyIdentity identity = (*result)->value<MyIdentity>();
    EXPECT_EQ(identity.email, QStringLiteral("new@example.com"));
    EXPECT_EQ(identity.username, QStringLiteral("alice"));
}

// Spaces and hyphens leave the number, so " 138-0013 8000 " becomes "13800138000", and the area
// code travels under its own key. With nothing bound the page starts at +86.
TEST_F(ContactEditTest, APhoneIsSentCleanedBesideItsAreaCodeAndTheCodeFieldFollowsTheConfiguration)
{
    open(true, QString());
    EXPECT_EQ(codeField(), nullptr) << "no code needed";
    fill(QStringLiteral(" 138-0013 8000 "), QStringLiteral("secret"));
    EXPECT_EQ(page->body().value("areaCode").toString(), QStringLiteral("+86"));
    pressSave();
    ASSERT_EQ(fake.changeBodies.size(), 1);
    const QJsonObject expected{
        {"areaCode", "+86"}, {"phoneNumber", "13800138000"}, {"password", api::md5Hex(QStringLiteral("secret"))}};
    EXPECT_EQ(fake.changeBodies[0], expected);
    EXPECT_EQ(lastToast(), t(QStringLiteral("contactEdit.changedPhone")));

    // Another area code is sent as chosen; a code field appears when the configuration asks for one.
    open(true, QStringLiteral("+86 13800138000"));
    auto* picker = page->findChild<QComboBox*>(QStringLiteral("area-code"));
    ASSERT_NE(picker, nullptr);
    ASSERT_GT(picker->count(), 1);
    // Takes an entry other than the current one: 0, or 1 when 0 is selected. The count check above
    // makes sure that 1 exists.
    const int other = picker->currentIndex() == 0 ? 1 : 0;
    // As the user picks it.
    picker->setCurrentIndex(other);
    // setCurrentIndex() does not emit activated(), which Qt sends for a choice by the user, so it
    // is emitted by hand.
    emit picker->activated(other);
    settle();
    const QString chosen = page->body().value("areaCode").toString();
    EXPECT_NE(chosen, QStringLiteral("+86"));
    EXPECT_EQ(chosen, picker->itemData(other).toString());
    fill(QStringLiteral("555 0100"), QStringLiteral("secret"));
    setConfig(false, true);
    ASSERT_NE(codeField(), nullptr);
    EXPECT_EQ(newValue()->text(), QStringLiteral("555 0100")) << "typed text survives the change";
    pressSave();
    EXPECT_EQ(lastToast(), t(QStringLiteral("contactEdit.enterCode")));
    // Still the one body from the first page: the second save stopped at the missing code.
    EXPECT_EQ(fake.changeBodies.size(), 1);
    setConfig(false, false);
    EXPECT_EQ(codeField(), nullptr);
}

// A missing address has its own messages here (needNew...), while saving uses enterNew...; the
// password message is shared. The code stays empty, since this button is the way to get one.
TEST_F(ContactEditTest, TheCodeButtonChecksTheFormBeforeAsking)
{
    setConfig(true, true);
    struct Case {
        bool phone;
        const char* value;
        const char* password;
        const char* toastKey;
    };
    const Case cases[] = {
        {false, " ", "pw", "contactEdit.needNewEmail"},
        {true, "", "pw", "contactEdit.needNewPhone"},
        {false, "a@b.com", "", "contactEdit.enterPassword"},
        {true, "13800138000", "", "contactEdit.enterPassword"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toastKey);
        open(c.phone, QString());
        fill(QString::fromLatin1(c.value), QString::fromLatin1(c.password));
        pressSend();
        EXPECT_EQ(lastToast(), t(QString::fromLatin1(c.toastKey)));
        EXPECT_EQ(codeField()->button()->secondsLeft(), 0) << "no countdown";
        nav->pop();
        settle();
    }
    EXPECT_TRUE(fake.codeBodies.isEmpty());
}

TEST_F(ContactEditTest, ARefusalIsShownAndTheFormStays)
{
    const struct {
        const char* message;
    } cases[] = {{"this e-mail address belongs to another account"}, {"wrong password"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fake.refuse = api::ApiException(409, QString::fromLatin1(c.message));
        open(false, QString());
        // The configuration is left as it starts, asking for no code, so the save goes straight to
        // the change.
        fill(QStringLiteral("taken@example.com"), QStringLiteral("pw"));
        pressSave();
        EXPECT_EQ(lastToast(), errText(*fake.refuse));
        ASSERT_FALSE(page.isNull());
        EXPECT_FALSE(page->busy());
        EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("save"))->isEnabled());
        EXPECT_EQ(newValue()->text(), QStringLiteral("taken@example.com"));
        EXPECT_EQ(field("password")->text(), QStringLiteral("pw"));
        EXPECT_FALSE(result->has_value());
        nav->pop();
        settle();
    }
    // One attempt for each case: the fake records before it throws, and the page does not retry by
    // itself.
    EXPECT_EQ(fake.changeBodies.size(), 2);
}

} // namespace
