/*
 * Lets the user list their bots, create one and see its token. MyBotsPage loads the list through
 * the bots client and rebuild() swaps its body for rows, an empty state or a retry button; it
 * loads again when it reappears after being covered. BotCreatePage sends its form, waits for
 * showBotToken() to close, then replaces itself with the settings page of the new bot. Requests
 * run as coroutines whose handles are dropped, so they check a QPointer to their page after an
 * await before touching members.
 */
#include "src/ui/contacts/bot_pages.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "src/api/bots/bots_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/contacts/bot_settings_page.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::contacts {

namespace {

constexpr int kBotNameMax = 64;
constexpr int kBotUsernameMax = 21;

// The kind is stored as a dynamic property, which a style sheet can select on; the object name
// identifies the button within its page.
QPushButton* botButton(const QString& name, const QString& text, const char* kind, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("kind", kind);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Swallows Escape so that only the dialog's own button closes it.
class KeepOpen : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Returning true ends the handling here, so the dialog's own key handler does not see the
        // Escape. Other keys pass through.
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
            return true;
        return QObject::eventFilter(watched, e);
    }
};

// "@" before a line edit, as a fixed prefix that is not part of the value.
QWidget* prefixedField(QLineEdit* field, const QString& prefix, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* at = new QLabel(prefix, box);
    at->setObjectName(QStringLiteral("prefix"));
    line->addWidget(at);
    // The box becomes the owner; the username field of BotCreatePage arrives without a parent.
    field->setParent(box);
    line->addWidget(field, 1);
    return box;
}

} // namespace

api::BotsClient botsClient()
{
    return im::Im::I().biz().bots();
}

// Gives the label and colour for a bot's state in the square. A string other than the three
// tested, including an empty one, gets the private look in the muted colour supplied by the
// caller.
SquareStateLook squareStateLook(const QString& state, const QColor& muted)
{
    if (state == QLatin1String("listed"))
        return {t(QStringLiteral("botSquare.listed")), QColor(0x4C, 0xAF, 0x50)};
    if (state == QLatin1String("pending"))
        return {t(QStringLiteral("botSquare.pending")), QColor(0xE0, 0x9A, 0x2A)};
    if (state == QLatin1String("hidden"))
        return {t(QStringLiteral("botSquare.hidden")), QColor(0xE5, 0x53, 0x4B)};
    return {t(QStringLiteral("botSquare.private")), muted};
}

QWidget* botSectionTitle(const QString& name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setContentsMargins(16, 14, 16, 6);
    // HexArgb keeps the alpha part of the theme colour (#AARRGGBB); the default name() would drop
    // it and draw a translucent colour as opaque.
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(tg(parent).textSecondary.name(QColor::HexArgb)));
    return l;
}

// Lays out avatar, name over username, and state. The row keeps no copy of the bot: the labels are
// filled once here, and a changed bot needs a new row, which rebuild() makes.
MyBotRow::MyBotRow(const api::SquareBot& bot, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap))
{
    setObjectName(QStringLiteral("bot-") + bot.profile.id);
    setCursor(Qt::PointingHandCursor);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(12);
    line->addWidget(new Avatar(bot.profile.id, bot.profile.name, bot.profile.face, 40, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(bot.profile.name, this);
    name->setObjectName(QStringLiteral("title"));
    // A QLabel otherwise detects rich text by itself, and a bot name containing tags would be
    // rendered as markup.
    name->setTextFormat(Qt::PlainText);
    // Lets the layout shrink the label below the width of its text, so a long name is cut off
    // instead of widening the row.
    name->setMinimumWidth(1);
    texts->addWidget(name);
    auto* user = new QLabel(QStringLiteral("@") + bot.profile.username, this);
    user->setObjectName(QStringLiteral("subtitle"));
    user->setTextFormat(Qt::PlainText);
    user->setMinimumWidth(1);
    user->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tg(parent).textSecondary.name(QColor::HexArgb)));
    texts->addWidget(user);
    // The stretch gives spare width to the texts, which keeps the state label at the far edge.
    line->addLayout(texts, 1);
    const SquareStateLook look = squareStateLook(bot.square, tg(parent).textSecondary);
    auto* state = new QLabel(look.text, this);
    state->setObjectName(QStringLiteral("state"));
    state->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(look.color.name(QColor::HexArgb)));
    line->addWidget(state, 0, Qt::AlignVCenter);
}

void MyBotRow::mouseReleaseEvent(QMouseEvent* e)
{
    QWidget::mouseReleaseEvent(e);
    // A press dragged off the row and released outside does not count as a tap. An empty onTap_
    // leaves the row without action.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
        onTap_();
}

// Shows the token in a modal dialog and suspends the caller until that dialog's run() has
// finished. The dialog's result is ignored, so the caller carries on in the same way however it
// was closed.
QCoro::Task<> showBotToken(QWidget* context, QString token)
{
    auto* dialog = new ModalDialog(context);
    dialog->setObjectName(QStringLiteral("botToken"));
    // The filter is a child of the dialog and is deleted with it; installing a filter does not
    // pass ownership.
    dialog->installEventFilter(new KeepOpen(dialog));
    QVBoxLayout* body = dialog->body();
    body->addWidget(dialogTitle(t(QStringLiteral("bots.tokenTitle")), dialog));
    auto* warning = new QLabel(t(QStringLiteral("bots.tokenOnce")), dialog);
    warning->setObjectName(QStringLiteral("warning"));
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: %1;").arg(tg(context).negative.name(QColor::HexArgb)));
    body->addWidget(warning);
    auto* shown = new QLabel(token, dialog);
    shown->setObjectName(QStringLiteral("token"));
    shown->setTextFormat(Qt::PlainText);
    shown->setWordWrap(true);
    // Selectable text lets the user copy the token by hand as well as with the button.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    shown->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    body->addWidget(shown);
    auto* copy = dialogTextButton(t(QStringLiteral("bots.copyToken")), QStringLiteral("copyToken"), dialog);
    auto* done = botButton(QStringLiteral("tokenDone"), t(QStringLiteral("bots.tokenDone")), kFilledButton, dialog);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(copy);
    row->addWidget(done);
    body->addLayout(row);
    QPointer<ModalDialog> guard(dialog);
    // The token is captured by value, since the click comes after this function has suspended.
    // Copying leaves the dialog open.
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, token] {
        QApplication::clipboard()->setText(token);
        toast(dialog, t(QStringLiteral("common.copied")));
    });
    QObject::connect(done, &QPushButton::clicked, dialog, [dialog] { dialog->closeWith(true); });
    auto running = dialog->run();
    co_await std::move(running);
}

MyBotsPage::MyBotsPage(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* col = groups::pageColumn(this, QStringLiteral("page-myBots"), t(QStringLiteral("botSquare.mine")));
    setProperty("pageName", QStringLiteral("myBots"));
    // Finds the header that pageColumn() has just built, so this has to come after that call.
    auto* header = findChild<PageHeader*>();
    auto* add = new QPushButton(QStringLiteral("+"), header);
    add->setObjectName(QStringLiteral("create"));
    add->setProperty("kind", kTextButton);
    add->setToolTip(t(QStringLiteral("bots.create")));
    add->setAccessibleName(add->toolTip());
    add->setCursor(Qt::PointingHandCursor);
    header->addAction(add);
    connect(add, &QPushButton::clicked, this, [this] { open(new BotCreatePage); });
    // Stands in as the body until the first load() ends and rebuild() replaces it.
    body_ = groups::loadingIndicator(this);
    col->addWidget(body_, 1, Qt::AlignCenter);
    auto loading = load();
    Q_UNUSED(loading);
}

void MyBotsPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Back on top after a page it opened: the list may have changed there.
    if (hidden_ && !e->spontaneous()) {
        // Cleared before loading, so one hide leads to one reload.
        hidden_ = false;
        auto loading = load();
        Q_UNUSED(loading);
    }
}

void MyBotsPage::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (!e->spontaneous())
        hidden_ = true;
}

// Pages arrive here without a parent and are handed to the navigator; the push runs on after its
// handle is dropped.
void MyBotsPage::open(QWidget* page)
{
    auto pushing = push(this, page);
    Q_UNUSED(pushing);
}

// Fetches the list and redraws in both outcomes. A failure sets failed_ but leaves bots_ alone, so
// a reload that fails after a good one keeps the earlier rows on screen.
QCoro::Task<> MyBotsPage::load()
{
    QPointer<MyBotsPage> self(this);
    try {
        auto asking = botsClient().myBots();
        api::BotList list = co_await std::move(asking);
        if (!self)
            co_return;
        bots_ = std::move(list.bots);
        failed_ = false;
    } catch (const std::exception& e) {
        qWarning("my bots not loaded: %s", e.what());
        // The page may have gone while the request ran; the failure is then logged and nothing
        // else is touched.
        if (!self)
            co_return;
        failed_ = true;
    }
    loaded_ = true;
    rebuild();
}

// Picks one of three bodies from failed_ and bots_, and builds it anew rather than updating the
// old one.
void MyBotsPage::rebuild()
{
    QWidget* next = nullptr;
    // Retry appears just when there is nothing to show. With, say, three bots from an earlier
    // load, a failure falls through to the rows.
    if (failed_ && bots_.isEmpty()) {
        auto* retry = botButton(QStringLiteral("retry"), t(QStringLiteral("common.retry")), kTextButton, this);
        connect(retry, &QPushButton::clicked, this, [this] {
            auto loading = load();
            Q_UNUSED(loading);
        });
        next = retry;
    } else if (bots_.isEmpty()) {
        next = new QWidget(this);
        next->setObjectName(QStringLiteral("empty"));
        auto* col = new QVBoxLayout(next);
        col->addStretch(1);
        col->addWidget(groups::centredLine(QStringLiteral("emptyText"), t(QStringLiteral("bots.mineEmpty")), tg(this).textSecondary, next));
        auto* create = botButton(QStringLiteral("createEmpty"), t(QStringLiteral("bots.create")), kFilledButton, next);
        connect(create, &QPushButton::clicked, this, [this] { open(new BotCreatePage); });
        col->addWidget(create, 0, Qt::AlignHCenter);
        col->addStretch(1);
    } else {
        QVBoxLayout* column = nullptr;
        QScrollArea* area = groups::rowsArea(QStringLiteral("rows"), this, &column);
        for (const api::SquareBot& bot : std::as_const(bots_)) {
            // The id is copied for the tap handler, because bot refers into bots_, which the next
            // successful load replaces.
            const QString id = bot.profile.id;
            column->addWidget(new MyBotRow(bot, [this, id] { open(new BotSettingsPage(id)); }, area->widget()));
        }
        // Takes up the spare height, so a short list stays at the top.
        column->addStretch(1);
        next = area;
    }
    groups::swapBody(this, body_, next);
    // A child created after its parent became visible stays hidden until it is shown.
    next->show();
}

BotCreatePage::BotCreatePage(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* col = groups::pageColumn(this, QStringLiteral("page-botCreate"), t(QStringLiteral("bots.create")));
    setProperty("pageName", QStringLiteral("botCreate"));
    auto* form = new QWidget(this);
    auto* fl = new QVBoxLayout(form);
    fl->setContentsMargins(16, 16, 16, 16);
    fl->setSpacing(8);
    fl->addWidget(new QLabel(t(QStringLiteral("bots.name")), form));
    name_ = new QLineEdit(form);
    name_->setObjectName(QStringLiteral("name"));
    name_->setMaxLength(kBotNameMax);
    fl->addWidget(name_);
    fl->addSpacing(8);
    fl->addWidget(new QLabel(t(QStringLiteral("bots.username")), form));
    // Made without a parent because prefixedField() adopts it.
    username_ = new QLineEdit;
    username_->setObjectName(QStringLiteral("username"));
    // The limit applies to the name alone, as the "@" is a separate label and not part of text().
    username_->setMaxLength(kBotUsernameMax);
    username_->setPlaceholderText(t(QStringLiteral("bots.usernamePh")));
    // These are hints to an input method and do not restrict what can be typed.
    username_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLatin);
    fl->addWidget(prefixedField(username_, QStringLiteral("@"), form));
    fl->addSpacing(16);
    button_ = botButton(QStringLiteral("createBtn"), t(QStringLiteral("bots.createBtn")), kFilledButton, form);
    fl->addWidget(button_);
    fl->addStretch(1);
    col->addWidget(form, 1);
    connect(button_, &QPushButton::clicked, this, [this] {
        auto creating = create();
        Q_UNUSED(creating);
    });
}

// Sends the form and, on success, goes from token dialog to settings page. busy_ stays set while
// the dialog is open, so a second call returns at once instead of creating another bot.
QCoro::Task<> BotCreatePage::create()
{
    if (busy_)
        co_return;
    QPointer<BotCreatePage> self(this);
    busy_ = true;
    button_->setEnabled(false);
    try {
        // Trimming cuts blanks at both ends and keeps inner ones: "  My Bot " is sent as "My Bot".
        auto asking = botsClient().createBot(name_->text().trimmed(), username_->text().trimmed());
        const api::BotCreated created = co_await std::move(asking);
        if (!self || !Navigator::isStillShown(self))
            co_return;
        // Awaited before the navigation below, since the dialog has this page as its context.
        auto showing = showBotToken(this, created.token);
        co_await std::move(showing);
        if (!self || !Navigator::isStillShown(self))
            co_return;
        // The form gives way to the new bot's settings page.
        const QString id = created.bot.id;
        if (Navigator* nav = Navigator::of(this)) {
            // pop() may destroy this page, so what follows relies on the local id and on a guarded
            // navigator, not on members.
            QPointer<Navigator> navGuard(nav);
            nav->pop();
            if (navGuard) {
                auto pushing = navGuard->push(new BotSettingsPage(id));
                Q_UNUSED(pushing);
            }
            // Returns here because the lines at the end touch members of a page that has just been
            // popped.
            co_return;
        }
    } catch (const std::exception& e) {
        // An error is toasted while the form is still on show; after the user has left it is
        // dropped.
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
    }
    if (!self)
        co_return;
    // Reached after an error, or when the page has no navigator: the form takes input again with
    // its text kept, so the user can correct it and retry.
    busy_ = false;
    button_->setEnabled(true);
}

} // namespace kesh::ui::contacts

#include "moc_bot_pages.cpp"
