/*
 * Builds a page of settings rows and lets the user choose a mascot, whose name is kept in the
 * session store. The constructor fills in default actions, takes over the scaffold's layout and
 * calls rebuild(), which empties that layout and lays the rows anew. A click on the mascot row
 * starts pickMascot(), which awaits the dialog, writes the choice and rebuilds. The row reads the
 * name back through mascot(), so the write must finish before that rebuild.
 */
#include "src/ui/me/chat_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/stickers/stickers.h"
#include "src/session/session_store.h"
#include "src/theme/tg.h"
#include "src/ui/composer/desktop_toolbar_dialog.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/menu_settings_page.h"
#include "src/ui/me/settings_scaffold.h"
#include "src/ui/message/sticker_views.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui {

namespace {

const QString kMascotKey = QStringLiteral("stickerMascot");
constexpr int kMascotRowPicture = 36;

QLabel* mascotPicture(const QString& mascot, int size, QWidget* parent)
{
    auto* picture = new QLabel(parent);
    picture->setFixedSize(size, size);
    picture->setPixmap(message::stickerPixmap(im::Sticker{mascot, QStringLiteral("hello")}, size));
    picture->setScaledContents(true);
    return picture;
}

// One option of the mascot dialog: the picture, the name and a check mark.
class MascotOption : public QWidget {
public:
    // The option sits on the dialog's card and keeps a plain pointer to the dialog, to close it
    // with its own mascot. The label for the check mark is added for the other mascots too, left
    // empty, so that its 20 pixels are kept and the rows line up.
    MascotOption(const QString& mascot, bool current, ModalDialog* dialog)
        : QWidget(dialog->card()), mascot_(mascot), dialog_(dialog)
    {
        setObjectName(QStringLiteral("mascot-") + mascot);
        setAccessibleName(im::mascotName(mascot));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(4, 6, 4, 6);
        h->addWidget(mascotPicture(mascot, 48, this));
        h->addWidget(new QLabel(im::mascotName(mascot), this), 1);
        auto* mark = new QLabel(this);
        mark->setFixedSize(20, 20);
        if (current)
            mark->setPixmap(linePixmap(QStringLiteral("check"), tg(dialog).accent, 20, devicePixelRatioF()));
        h->addWidget(mark);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The widget that took the press also gets the release, wherever the pointer is by then.
        // The test of the position lets the user back out by dragging off the option.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            dialog_->closeWith(mascot_);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)
            dialog_->closeWith(mascot_);
        else
            QWidget::keyPressEvent(e);
    }

private:
    QString mascot_;
    ModalDialog* dialog_;
};

} // namespace

QCoro::Task<std::optional<QString>> askMascot(QWidget* context, QString current)
{
    auto* dlg = new ModalDialog(context);
    dlg->setObjectName(QStringLiteral("mascotDialog"));
    dlg->setMinimumWidth(320);
    dlg->body()->addWidget(dialogTitle(t(QStringLiteral("sticker.setting")), dlg->card()));
    for (const QString& mascot : im::stickerMascots())
        dlg->body()->addWidget(new MascotOption(mascot, mascot == current, dlg));
    const auto value = co_await dlg->run();
    if (!value)
        co_return std::nullopt;
    co_return value->toString();
}

ChatSettingsPage::ChatSettingsPage(Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("chatSettingsPage"));
    // From here on deps_.askMascot and deps_.toolbar can be called without a test. deps_.page gets
    // no default, so the row actions test it themselves.
    if (!deps_.askMascot)
        deps_.askMascot = &askMascot;
    if (!deps_.toolbar)
        deps_.toolbar = [](QWidget* screen) { return composer::showToolbarCustomize(screen); };
    body_ = settingsScaffold(this, t(QStringLiteral("me.chat")));
    // The cast is unchecked: the scaffold's body must carry a QVBoxLayout, or the calls through
    // rows_ are undefined.
    rows_ = static_cast<QVBoxLayout*>(body_->layout());
    rebuild();
}

QString ChatSettingsPage::mascot() const
{
    const SessionStore* store = im::Im::I().store();
    return im::validMascot(store ? store->getString(kMascotKey) : QString());
}

// Null when no row has that name. A row found before a rebuild() is deleted after it, so look it
// up again rather than keep the pointer.
MeRow* ChatSettingsPage::row(const QString& name) const { return body_->findChild<MeRow*>(name); }

void ChatSettingsPage::rebuild()
{
    // takeAt() hands over the layout item, which is deleted here. The widget goes through
    // deleteLater() instead, so that a row whose click led here is not destroyed inside its own
    // handler.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the page at once: look-ups by name find the new rows only.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // The action holds its own copy of the name, as it runs after rebuild() has returned. Without
    // deps_.page a click does nothing. Row and page names may differ: the "shortcuts" row opens
    // "shortcutSettings".
    auto open = [this](const QString& name) {
        return [this, name] {
            if (deps_.page)
                push(this, deps_.page(name));
        };
    };
    auto addRow = [&](const QString& name, const QString& icon, const QString& title, std::function<void()> action) {
        auto* r = new MeRow(meIcon(icon, this), t(title), std::move(action), body_);
        r->setObjectName(name);
        rows_->addWidget(r);
        return r;
    };
    addRow(QStringLiteral("folders"), QStringLiteral("folder"), QStringLiteral("settings.folders"), open(QStringLiteral("folders")));
    addRow(QStringLiteral("messageMenu"), QStringLiteral("menu"), QStringLiteral("msgMenu.title"), [this] {
        push(this, deps_.page ? deps_.page(QStringLiteral("messageMenuSettings")) : new MessageMenuSettingsPage);
    });

    // The mascot row: its hello sticker, title and subtitle, its name at the end.
    const QString current = mascot();
    const QIcon hello(message::stickerPixmap(im::Sticker{current, QStringLiteral("hello")}, kMascotRowPicture));
    auto* mascotRow = new MeRow(hello, t(QStringLiteral("sticker.setting")), [this] {
        // A QCoro task starts at the call and runs on when its Task object is dropped, so the
        // handler need not wait for the dialog.
        auto picking = pickMascot();
        Q_UNUSED(picking);
    }, body_);
    mascotRow->setObjectName(QStringLiteral("mascot"));
    mascotRow->setSubtitle(t(QStringLiteral("sticker.settingSub")));
    mascotRow->setValue(im::mascotName(current));
    mascotValue_ = mascotRow->valueLabel();
    rows_->addWidget(mascotRow);

    rows_->addWidget(new SectionHeader(t(QStringLiteral("settings.desktopSection")), body_));
    auto* toolbar = addRow(QStringLiteral("toolbar"), QStringLiteral("toolbar"), QStringLiteral("me.toolbar"), [this] {
        auto showing = deps_.toolbar(this);
        Q_UNUSED(showing);
    });
    toolbar->setSubtitle(t(QStringLiteral("me.toolbarSub")));
    addRow(QStringLiteral("shortcuts"), QStringLiteral("keyboard"), QStringLiteral("settings.shortcuts"),
           open(QStringLiteral("shortcutSettings")));
    finishScaffold(body_);
}

QCoro::Task<> ChatSettingsPage::pickMascot()
{
    QPointer<ChatSettingsPage> self(this);
    const QString current = mascot();
    auto asking = deps_.askMascot(this, current);
    const std::optional<QString> chosen = co_await std::move(asking);
    // The page may have been deleted while the dialog was open, so self is tested before any
    // member is used. Picking the checked mascot again writes nothing.
    if (!self || !chosen || *chosen == current)
        co_return;
    SessionStore* store = im::Im::I().store();
    if (!store)
        co_return;
    auto writing = store->setString(kMascotKey, im::validMascot(*chosen));
    co_await std::move(writing);
    // The write is a second wait, so the page is tested again.
    if (self && Navigator::isStillShown(self))
        self->rebuild();
}

} // namespace kesh::ui

#include "moc_chat_settings_page.cpp"
