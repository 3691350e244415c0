/*
 * Offers group calls from a chat and one group setting about them: startGroupCall asks the service
 * to start a call, GcallButton triggers this from its menu, and GcallAdminOnlySwitch reads and
 * writes the setting through the service's API. The requests run as coroutines, so the calling
 * methods return before the answer is there. Widgets are held through a QPointer: one closed
 * meanwhile misses the toast or update, but the request itself goes on.
 */
#include "src/ui/calls/gcall_entry.h"

#include <QCheckBox>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include "src/gcalls/gcall_errors.h"
#include "src/gcalls/gcall_service.h"
#include "src/i18n/i18n.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/widgets/call_icons.h"
#include "src/ui/widgets/toast.h"
#include "src/util/caught.h"

namespace kesh::ui::calls {

using kesh::gcalls::GcallService;

void startGroupCall(QWidget* context, const QString& groupID, const QString& media,
                    std::optional<QString> groupFace, const QString& groupName)
{
    if (groupID.isEmpty())
        return;
    [](QPointer<QWidget> context, QString groupID, QString media, std::optional<QString> face,
       QString name) -> QCoro::Task<> {
        // The result holds a text when the call was refused and is empty on success, when nothing
        // more is done here.
        const std::optional<QString> error =
            co_await GcallService::I().start(std::move(groupID), std::move(media), std::move(face), std::move(name));
        if (error && context)
            toast(context, *error);
    }(QPointer<QWidget>(context), groupID, media, std::move(groupFace), groupName);
}

GcallButton::GcallButton(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("chatGroupCall"));
    setToolTip(t(QStringLiteral("gcall.menu.title")));
    setAccessibleName(t(QStringLiteral("gcall.menu.title")));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setIconSize(QSize(22, 22));
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("gcall-menu"));
    voice_ = menu->addAction(t(QStringLiteral("gcall.voice")));
    voice_->setObjectName(QStringLiteral("gcall-voice"));
    video_ = menu->addAction(t(QStringLiteral("gcall.video")));
    video_->setObjectName(QStringLiteral("gcall-video"));
    // The media is fixed for each action, but group, name and face are read when it fires, so
    // setGroup() needs no new connections. The window serves as the toast's context, so a refusal
    // can still be shown after the button is gone.
    for (QAction* action : {voice_, video_})
        connect(action, &QAction::triggered, this, [this, media = action == video_ ? "video" : "voice"] {
            startGroupCall(window(), groupID_, QString::fromLatin1(media),
                           face_.isEmpty() ? std::nullopt : std::optional(face_), name_);
        });
    paintIcons();
    setMenu(menu);
}

void GcallButton::paintIcons()
{
    // Setting the style sheet in the constructor can lead here through changeEvent() before the
    // menu's actions exist. The constructor calls this again once they do.
    if (!voice_)
        return;  // not built yet
    const QColor ink = palette().color(QPalette::ButtonText);
    setIcon(QIcon(callIcon(QStringLiteral("handset"), ink, 22, 2.0)));
    voice_->setIcon(QIcon(callIcon(QStringLiteral("handset"), ink, 18, 2.0)));
    video_->setIcon(QIcon(callIcon(QStringLiteral("camera"), ink, 18, 2.0)));
}

void GcallButton::changeEvent(QEvent* e)
{
    QToolButton::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        paintIcons();
}

void GcallButton::setGroup(const QString& groupID, const QString& name, const QString& face)
{
    groupID_ = groupID;
    name_ = name;
    face_ = face;
}

GcallAdminOnlySwitch::GcallAdminOnlySwitch(QString groupID, QWidget* parent)
    : QWidget(parent), groupID_(std::move(groupID))
{
    setObjectName(QStringLiteral("gcall-admin-only"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Hidden explicitly, so showing the parent does not reveal an empty widget; present() shows it
    // again.
    hide();
    load();
}

void GcallAdminOnlySwitch::load()
{
    const kesh::gcalls::GcallDeps* deps = GcallService::I().deps();
    if (!deps || !deps->api)
        return;
    [](QPointer<GcallAdminOnlySwitch> self, std::shared_ptr<kesh::gcalls::GcallApi> api, QString groupID) -> QCoro::Task<> {
        try {
            const kesh::gcalls::GcallGroup group = co_await api->group(groupID);
            if (self)
                self->present(group.adminOnly);
        } catch (const std::exception&) {
            // present() is not reached, so the switch stays hidden. load() runs just once, from
            // the constructor.
            logCaught(lcImCaught(), "the group-call setting");
        }
    }(QPointer<GcallAdminOnlySwitch>(this), deps->api, groupID_);
}

void GcallAdminOnlySwitch::present(bool on)
{
    // The first call builds the row with the right position, and later calls update that same row.
    // The row is a child of this widget, so its callback may hold this.
    if (!row_) {
        row_ = new groups::SwitchRow(QStringLiteral("gcallAdminOnly"), t(QStringLiteral("gcall.setting.adminOnly")), on,
                                     [this](bool value) { set(value); }, this);
        layout()->addWidget(row_);
    }
    row_->box()->setChecked(on);
    row_->setSubtitle(t(on ? QStringLiteral("gcall.setting.adminOnlyOn") : QStringLiteral("gcall.setting.adminOnlyOff")));
    QWidget::show();
}

void GcallAdminOnlySwitch::set(bool on)
{
    // The new position is shown before the server has agreed. Turning the setting on gives
    // present(true) and then the request; if that throws, present(false) moves the switch back and
    // the toast tells why. Success needs no further step.
    present(on);
    const kesh::gcalls::GcallDeps* deps = GcallService::I().deps();
    if (!deps || !deps->api)
        return;
    [](QPointer<GcallAdminOnlySwitch> self, std::shared_ptr<kesh::gcalls::GcallApi> api, QString groupID,
       bool on) -> QCoro::Task<> {
        try {
            co_await api->setAdminOnly(groupID, on);
        } catch (const std::exception& e) {
            if (!self)
                co_return;
            self->present(!on);
            toast(self, kesh::gcalls::gcallErrText(e, 0, 0));
        }
    }(QPointer<GcallAdminOnlySwitch>(this), deps->api, groupID_, on);
}

} // namespace kesh::ui::calls
