/*
 * Shows one bot's settings for editing, with a second page for its ordered command list. The
 * server's record is held in settings_: load fetches it, and rebuild draws the whole body from it,
 * or a retry button while there is none. Text fields, switches and the picture go through change,
 * which sends one JSON object and takes the reply as the new record. The command page sends its
 * own update and hands the reply back as its page result, which openCommands stores before
 * redrawing. Requests and dialogs are coroutines that can outlast their page, so they hold a
 * QPointer and test it after a wait before touching members.
 */
#include "src/ui/contacts/bot_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/api/bots/bots_client.h"
#include "src/i18n/i18n.h"
#include "src/im/bots/bot_rules.h"
#include "src/im/im_upload.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/contacts/bot_pages.h"
#include "src/ui/groups/channel_picture.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::contacts {

namespace {

constexpr int kBotFaceSize = 88;
// Both limits go to setMaxLength, which cuts longer text in the field itself, whether it was
// typed, pasted or passed in.
constexpr int kCommandMax = 33;
constexpr int kCommandDescMax = 256;

// One editable text of the bot. The key does three jobs: it picks the value in botFieldValue,
// names the JSON member that editText sends, and ends the row's object name, as in "field-about".
// The title is a translation key, and the limit is handed to the prompt.
struct BotTextField {
    const char* key;
    const char* title;
    int limit;
};
constexpr BotTextField kBotTextFields[] = {
    {"name", "bots.name", 64},
    {"about", "bots.about", 120},
    {"description", "bots.description", 512},
};

// Any key other than "name" and "about" yields the description, so a new entry in kBotTextFields
// needs its own branch here or its row would show the wrong text.
QString botFieldValue(const api::BotSettings& s, const QString& key)
{
    if (key == QLatin1String("name"))
        return s.name;
    return key == QLatin1String("about") ? s.about : s.description;
}

QFrame* botDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // HexArgb keeps the alpha channel of the theme colour; the default form of QColor::name drops
    // it.
    line->setStyleSheet(QStringLiteral("color: %1;").arg(tg(parent).hairline.name(QColor::HexArgb)));
    return line;
}

// The bot's face; a click asks what to do with it.
class BotFace : public Avatar {
public:
    BotFace(const api::BotSettings& s, std::function<void()> tap, QWidget* parent)
        : Avatar(s.id, s.name, s.face, kBotFaceSize, parent), tap_(std::move(tap))
    {
        setObjectName(QStringLiteral("face"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // A press that began on the face but is released outside it does nothing, so the user can
    // still back out by dragging away. The callback is called without a test and must not be
    // empty.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            tap_();
    }

private:
    std::function<void()> tap_;
};

// The object name matters beyond styling: relayout finds the arrow buttons by "moveUp" and
// "moveDown". The tip doubles as the accessible name because the button shows just a glyph or an
// icon.
QToolButton* commandRowButton(const QString& name, const QString& glyph, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(glyph);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// Puts up a loading indicator and starts load at once. Dropping the returned task does not stop
// it, since a QCoro coroutine runs on without its task object; load replaces the indicator when it
// ends.
BotSettingsPage::BotSettingsPage(QString botID, QWidget* parent) : QWidget(parent), id_(std::move(botID))
{
    QVBoxLayout* col = groups::pageColumn(this, QStringLiteral("page-botSettings"), t(QStringLiteral("botSquare.mine")));
    setProperty("pageName", QStringLiteral("botSettings"));
    body_ = groups::loadingIndicator(this);
    col->addWidget(body_, 1, Qt::AlignCenter);
    auto loading = load();
    Q_UNUSED(loading);
}

// Also serves the retry button. A failure leaves settings_ as it was, so after a failed first load
// rebuild finds it empty and offers the retry.
QCoro::Task<> BotSettingsPage::load()
{
    QPointer<BotSettingsPage> self(this);
    try {
        auto asking = botsClient().botSettings(id_);
        api::BotSettings s = co_await std::move(asking);
        if (!self)
            co_return;
        settings_ = std::move(s);
    } catch (const std::exception& e) {
        // The message is shown just while this page is in view, but the redraw below needs no more
        // than that the page still exists.
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
    }
    if (!self)
        co_return;
    // Set after a failure too: it says that an attempt has finished, not that there are settings.
    loaded_ = true;
    rebuild();
}

// Sends a partial update holding just the members to alter. The reply is a full record that
// replaces settings_, so the page shows what the server accepted rather than what was typed. If
// the page is no longer shown when the answer comes, neither settings_ nor the body is touched.
QCoro::Task<> BotSettingsPage::change(QJsonObject change)
{
    QPointer<BotSettingsPage> self(this);
    try {
        auto sending = botsClient().updateBot(id_, std::move(change));
        api::BotSettings s = co_await std::move(sending);
        if (!self || !Navigator::isStillShown(self))
            co_return;
        settings_ = std::move(s);
    } catch (const std::exception& e) {
        if (!self || !Navigator::isStillShown(self))
            co_return;
        toast(this, errText(e));
    }
    // Also after a failure: a switch springs back to what the server said.
    rebuild();
}

// Builds a new body from settings_ on each call and swaps it for the old one, so no row has to be
// updated in place. Row callbacks run later, when settings_ may hold another record, so they
// capture copies or this, never the reference s.
void BotSettingsPage::rebuild()
{
    if (auto* header = findChild<PageHeader*>())
        header->setTitle(settings_ ? settings_->name : t(QStringLiteral("botSquare.mine")));
    if (!settings_) {
        auto* retry = new QPushButton(t(QStringLiteral("common.retry")), this);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setProperty("kind", kTextButton);
        connect(retry, &QPushButton::clicked, this, [this] {
            auto loading = load();
            Q_UNUSED(loading);
        });
        groups::swapBody(this, body_, retry);
        retry->show();
        return;
    }
    const api::BotSettings& s = *settings_;
    const Tg& c = tg(this);
    QVBoxLayout* column = nullptr;
    QScrollArea* area = groups::rowsArea(QStringLiteral("rows"), this, &column);
    QWidget* content = area->widget();
    // Lets a plain callback start a coroutine: the task handle is dropped and the coroutine
    // carries on. Errors must therefore be handled inside the coroutine, as nobody awaits its
    // result here.
    auto run = [](QCoro::Task<> task) { Q_UNUSED(task); };
    if (s.disabled) {
        auto* banner = new QLabel(t(QStringLiteral("bots.stopped")), content);
        banner->setObjectName(QStringLiteral("stopped"));
        banner->setAlignment(Qt::AlignCenter);
        QColor wash = c.negative;
        // The banner's background is its text colour at 12 percent opacity, which is why the style
        // sheet below needs the HexArgb form.
        wash.setAlphaF(0.12f);
        banner->setStyleSheet(QStringLiteral("color: %1; background: %2; padding: 10px;")
                                  .arg(c.negative.name(QColor::HexArgb), wash.name(QColor::HexArgb)));
        column->addWidget(banner);
    }
    column->addSpacing(16);
    column->addWidget(new BotFace(s, [this, run] { run(choosePicture()); }, content), 0, Qt::AlignHCenter);
    auto* user = new QLabel(QStringLiteral("@") + s.username, content);
    user->setObjectName(QStringLiteral("username"));
    user->setAlignment(Qt::AlignCenter);
    user->setStyleSheet(QStringLiteral("color: %1;").arg(c.accent.name(QColor::HexArgb)));
    column->addWidget(user);
    column->addSpacing(8);
    for (const BotTextField& f : kBotTextFields) {
        const QString key = QString::fromLatin1(f.key);
        const QString title = t(QString::fromLatin1(f.title));
        const int limit = f.limit;
        auto* row = new groups::InfoRow(QStringLiteral("field-") + key, title,
                                        [this, run, key, title, limit] { run(editText(key, title, limit)); }, content);
        const QString value = botFieldValue(s, key);
        row->setValue(value.isEmpty() ? t(QStringLiteral("userProfile.notSet")) : value, c.textSecondary);
        column->addWidget(row);
    }
    auto* commands = new groups::InfoRow(QStringLiteral("commands"), t(QStringLiteral("bots.commands")),
                                         [this, run] { run(openCommands()); }, content);
    commands->setValue(t(QStringLiteral("bots.commandCount"), {{QStringLiteral("n"), QString::number(s.commands.size())}}) +
                           QStringLiteral("  ›"),
                       c.textSecondary);
    column->addWidget(commands);
    column->addWidget(botDivider(content));
    // One switch row: its object name, the translation keys of title and hint, its position now,
    // and a function that turns the new position into the JSON for change.
    struct BotSwitch {
        const char* name;
        const char* title;
        const char* hint;
        bool on;
        std::function<QJsonObject(bool)> change;
    };
    const BotSwitch switches[] = {
        {"allowGroups", "bots.allowGroups", "bots.allowGroupsHint", !s.noGroups, &bots::allowGroupsChange},
        {"privacy", "bots.privacy", "bots.privacyHint", !s.allMessages, &bots::privacyChange},
        {"public", "bots.public", "bots.publicHint", s.isPublic, [](bool v) { return QJsonObject{{"public", v}}; }},
    };
    for (const BotSwitch& sw : switches) {
        auto* row = new groups::SwitchRow(QString::fromLatin1(sw.name), t(QString::fromLatin1(sw.title)), sw.on,
                                          [this, run, make = sw.change](bool v) { run(change(make(v))); }, content);
        row->setSubtitle(t(QString::fromLatin1(sw.hint)));
        column->addWidget(row);
    }
    // The empty callback makes this row display only; the others open something or start an
    // action.
    auto* state = new groups::InfoRow(QStringLiteral("squareState"), t(QStringLiteral("bots.squareState")), {}, content);
    state->setValue(squareStateLook(s.square, c.textSecondary).text, c.textSecondary);
    column->addWidget(state);
    column->addWidget(botDivider(content));
    // Copied out because the tap comes after rebuild has returned, when s may no longer refer to
    // the same record.
    const QString username = s.username;
    column->addWidget(new groups::InfoRow(QStringLiteral("addToChat"), t(QStringLiteral("bots.addToChat")), [this, username] {
        auto pushing = push(this, nav::pages().botAddToChat(username, QString()));
        Q_UNUSED(pushing);
    }, content));
    column->addWidget(new groups::InfoRow(QStringLiteral("resetToken"), t(QStringLiteral("bots.resetToken")),
                                          [this, run] { run(resetToken()); }, content));
    auto* del = new groups::InfoRow(QStringLiteral("delete"), t(QStringLiteral("bots.delete")), [this, run] { run(deleteBot()); },
                                    content);
    del->setTone(groups::InfoRow::Tone::Danger);
    column->addWidget(del);
    column->addStretch(1);
    groups::swapBody(this, body_, area);
    area->show();
}

// Key and title are taken by value so that they live in the coroutine while the prompt is open,
// whatever happens to the row that started it.
QCoro::Task<> BotSettingsPage::editText(QString key, QString title, int limit)
{
    if (!settings_)
        co_return;
    QPointer<BotSettingsPage> self(this);
    const QString current = botFieldValue(*settings_, key);
    auto asking = prompt(this, title, limit, PromptOptions{{}, current});
    const std::optional<QString> answer = co_await std::move(asking);
    // Nothing is sent when the prompt was dismissed, the text is unchanged or the name was
    // emptied. The other two texts may be emptied: clearing "about" sends it as an empty string,
    // and its row then reads as not set.
    if (!self || !answer || *answer == current || (key == QLatin1String("name") && answer->isEmpty()))
        co_return;
    auto changing = change(QJsonObject{{key, *answer}});
    co_await std::move(changing);
}

// Runs in stages, and giving up at any of them leaves the bot as it is: choose an action on the
// sheet, pick a picture, upload it, then send the resulting URL through change.
QCoro::Task<> BotSettingsPage::choosePicture()
{
    if (!settings_)
        co_return;
    QPointer<BotSettingsPage> self(this);
    auto* sheet = new ModalDialog(this, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("botFaceSheet"));
    // Each button closes the sheet with its own object name, and that name is the result compared
    // after the wait.
    auto entry = [sheet](const QString& name, const QString& text) {
        auto* b = dialogTextButton(text, name, sheet);
        sheet->body()->addWidget(b);
        QObject::connect(b, &QPushButton::clicked, sheet, [sheet, name] { sheet->closeWith(name); });
    };
    entry(QStringLiteral("changeFace"), t(QStringLiteral("bots.changeFace")));
    // Going back to the default is offered only when the bot has a face of its own.
    if (!settings_->face.isEmpty())
        entry(QStringLiteral("defaultFace"), t(QStringLiteral("bots.defaultFace")));
    auto running = sheet->run();
    const std::optional<QVariant> picked = co_await std::move(running);
    if (!self || !picked)
        co_return;
    if (picked->toString() == QLatin1String("defaultFace")) {
        auto changing = change(QJsonObject{{"face", QString()}});
        co_await std::move(changing);
        co_return;
    }
    auto picking = groups::pickChannelPicture(this);
    const QString path = co_await std::move(picking);
    if (!self || path.isEmpty())
        co_return;
    QString url;
    // Covers just the upload. The update that follows needs no handler here because change reports
    // its own failures.
    try {
        auto uploading = im::uploadMomentFile(path);
        url = co_await std::move(uploading);
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
        co_return;
    }
    if (!self)
        co_return;
    auto changing = change(QJsonObject{{"face", url}});
    co_await std::move(changing);
}

// The command page gets a copy of the list and works on that, so leaving it without saving alters
// nothing here.
QCoro::Task<> BotSettingsPage::openCommands()
{
    if (!settings_)
        co_return;
    QPointer<BotSettingsPage> self(this);
    auto pushing = push(this, new BotCommandsPage(id_, settings_->commands));
    const QVariant result = co_await std::move(pushing);
    // Only a successful save closes that page with a BotSettings value; on any other result the
    // current settings stay. The value is the server's full record, so no second load is needed.
    if (!self || !Navigator::isStillShown(self) || !result.canConvert<api::BotSettings>())
        co_return;
    settings_ = result.value<api::BotSettings>();
    rebuild();
}

// Needs only id_, so unlike its neighbours it does not ask for loaded settings. The token is not
// kept in a member: it passes from the reply straight to the dialog.
QCoro::Task<> BotSettingsPage::resetToken()
{
    QPointer<BotSettingsPage> self(this);
    auto asking = confirm(this, t(QStringLiteral("bots.resetToken")),
                          ConfirmOptions{t(QStringLiteral("bots.resetAsk")), true, t(QStringLiteral("bots.resetBtn"))});
    // The wait stands on the left so that self is tested after the dialog has closed, not before
    // it opens.
    if (!co_await std::move(asking) || !self)
        co_return;
    try {
        auto resetting = botsClient().resetBotToken(id_);
        const QString token = co_await std::move(resetting);
        if (!self || !Navigator::isStillShown(self))
            co_return;
        auto showing = showBotToken(this, token);
        co_await std::move(showing);
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
    }
}

// Requires loaded settings because the question names the bot. Success closes the page, while a
// failure leaves it open with a message.
QCoro::Task<> BotSettingsPage::deleteBot()
{
    if (!settings_)
        co_return;
    QPointer<BotSettingsPage> self(this);
    auto asking = confirm(this, t(QStringLiteral("bots.delete")),
                          ConfirmOptions{t(QStringLiteral("bots.deleteAsk"), {{QStringLiteral("name"), settings_->name}}), true,
                                         t(QStringLiteral("common.delete"))});
    if (!co_await std::move(asking) || !self)
        co_return;
    try {
        auto deleting = botsClient().deleteBot(id_);
        co_await std::move(deleting);
        if (self && Navigator::isStillShown(self))
            groups::closePage(this);
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
    }
}

BotCommandsPage::BotCommandsPage(QString botID, const QList<api::BotCommand>& commands, QWidget* parent)
    : QWidget(parent), id_(std::move(botID))
{
    QVBoxLayout* col = groups::pageColumn(this, QStringLiteral("page-botCommands"), t(QStringLiteral("bots.commands")));
    setProperty("pageName", QStringLiteral("botCommands"));
    saveButton_ = new QPushButton(t(QStringLiteral("common.save")), this);
    saveButton_->setObjectName(QStringLiteral("save"));
    saveButton_->setProperty("kind", kTextButton);
    saveButton_->setCursor(Qt::PointingHandCursor);
    // Relies on pageColumn having put a PageHeader into this page; the result of findChild is not
    // tested.
    findChild<PageHeader*>()->addAction(saveButton_);
    connect(saveButton_, &QPushButton::clicked, this, [this] {
        auto saving = save();
        Q_UNUSED(saving);
    });
    QScrollArea* area = groups::rowsArea(QStringLiteral("rows"), this, &column_);
    // The add button must exist before the first addRow, because that ends in relayout, which
    // enables or disables it. It goes into the column ahead of the rows, which are later inserted
    // above it.
    add_ = new QPushButton(QStringLiteral("+  ") + t(QStringLiteral("bots.addCommand")), area->widget());
    add_->setObjectName(QStringLiteral("addCommand"));
    add_->setProperty("kind", kTextButton);
    add_->setCursor(Qt::PointingHandCursor);
    column_->addWidget(add_, 0, Qt::AlignLeft);
    column_->addStretch(1);
    connect(add_, &QPushButton::clicked, this, [this] { addRow(); });
    col->addWidget(area, 1);
    for (const api::BotCommand& cmd : commands)
        addRow(cmd.command, cmd.description);
    relayout();
}

// Builds the widgets of one command and appends them to rows_, leaving their place in the column
// to relayout. At kMaxRows the call does nothing.
void BotCommandsPage::addRow(const QString& command, const QString& description)
{
    if (rows_.size() >= kMaxRows)
        return;
    auto* box = new QWidget(column_->parentWidget());
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(16, 6, 8, 6);
    auto* inputs = new QVBoxLayout;
    inputs->setSpacing(4);
    auto* commandLine = new QHBoxLayout;
    commandLine->addWidget(new QLabel(QStringLiteral("/"), box));
    Row row{box, new QLineEdit(command, box), new QLineEdit(description, box)};
    row.command->setObjectName(QStringLiteral("command"));
    row.command->setMaxLength(kCommandMax);
    row.command->setPlaceholderText(t(QStringLiteral("bots.commandNamePh")));
    row.command->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    commandLine->addWidget(row.command, 1);
    inputs->addLayout(commandLine);
    row.description->setObjectName(QStringLiteral("description"));
    row.description->setMaxLength(kCommandDescMax);
    row.description->setPlaceholderText(t(QStringLiteral("bots.commandDescPh")));
    inputs->addWidget(row.description);
    line->addLayout(inputs, 1);
    auto* up = commandRowButton(QStringLiteral("moveUp"), QStringLiteral("↑"), t(QStringLiteral("bots.moveUp")), box);
    auto* down = commandRowButton(QStringLiteral("moveDown"), QStringLiteral("↓"), t(QStringLiteral("bots.moveDown")), box);
    auto* del = commandRowButton(QStringLiteral("delete"), QString(), t(QStringLiteral("common.delete")), box);
    del->setIcon(lineIcon(QStringLiteral("close"), tg(this).textSecondary, 18));
    line->addWidget(up);
    line->addWidget(down);
    line->addWidget(del);
    // The handlers capture the box rather than an index, since a row's index shifts whenever
    // others are moved or removed.
    connect(up, &QToolButton::clicked, this, [this, box] { move(box, -1); });
    connect(down, &QToolButton::clicked, this, [this, box] { move(box, 1); });
    connect(del, &QToolButton::clicked, this, [this, box] { remove(box); });
    rows_.append(row);
    relayout();
}

// Looks up the row's present index and lets bots::moved give the new order. For the up arrow of
// the third row the call is moved(rows_, 2, -1). Only the list changes here; relayout then brings
// the widgets into line.
void BotCommandsPage::move(QWidget* box, int by)
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_.at(i).box == box) {
            rows_ = bots::moved(rows_, i, by);
            break;
        }
    }
    relayout();
}

void BotCommandsPage::remove(QWidget* box)
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_.at(i).box == box) {
            rows_.removeAt(i);
            // The call comes from a button inside this box, so deleting it at once would destroy
            // the sender during its own signal. Hiding it makes the row vanish now, before the
            // deferred deletion.
            box->deleteLater();
            box->hide();
            break;
        }
    }
    relayout();
}

// Puts the rows in their order above the add row and sets what each may do.
void BotCommandsPage::relayout()
{
    // Working upwards from 0, each box is taken out and put back at its index, so places below i
    // are already final. With rows_ A, C and a column still holding A, B, C, add, the result is A,
    // C, B, add: a removed, hidden box drifts behind the live rows until it is deleted. For a new
    // box, taking it out first has no effect.
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        QWidget* box = rows_.at(i).box;
        column_->removeWidget(box);
        column_->insertWidget(int(i), box);
        box->setObjectName(QStringLiteral("commandRow-%1").arg(i));
        // The first row cannot go up nor the last down, so a single row has both arrows disabled.
        // This keeps move from being asked to step past either end.
        box->findChild<QToolButton*>(QStringLiteral("moveUp"))->setEnabled(i > 0);
        box->findChild<QToolButton*>(QStringLiteral("moveDown"))->setEnabled(i + 1 < rows_.size());
        box->show();
    }
    add_->setEnabled(rows_.size() < kMaxRows);
}

// Checks the rows, sends them as one update and closes the page with the reply, which openCommands
// takes over. On failure the page stays open with the typed text intact.
QCoro::Task<> BotCommandsPage::save()
{
    if (saving_)
        co_return;
    // The texts are copied before the request, so edits made while it is under way are not part of
    // it.
    QList<std::pair<QString, QString>> typed;
    for (const Row& r : std::as_const(rows_))
        typed.append({r.command->text(), r.description->text()});
    const bots::CommandCheck check = bots::checkCommands(typed);
    // The error pair holds a translation key and the command to name in the message. Returning
    // here comes before saving_ is set, so the user can correct the row and save again.
    if (check.error) {
        toast(this, t(check.error->first, {{QStringLiteral("cmd"), check.error->second}}));
        co_return;
    }
    QPointer<BotCommandsPage> self(this);
    // The flag turns away a second save while one is running, and the disabled button shows it.
    saving_ = true;
    saveButton_->setEnabled(false);
    try {
        auto sending = botsClient().updateBot(id_, bots::commandsChange(check.commands));
        const api::BotSettings s = co_await std::move(sending);
        if (self && Navigator::isStillShown(self)) {
            groups::closePage(this, QVariant::fromValue(s));
            co_return;
        }
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
    }
    if (!self)
        co_return;
    // Reached after a failure, or after a success that found the page alive but not shown; either
    // way saving must become possible again.
    saving_ = false;
    saveButton_->setEnabled(true);
}

} // namespace kesh::ui::contacts

#include "moc_bot_settings_page.cpp"
