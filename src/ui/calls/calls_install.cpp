/*
 * Registers the callbacks that connect the call services to sign-in, arriving notices, the
 * notifier and page navigation. At sign-in the one-to-one and the group service get their
 * dependencies and start restoring; later, notices are parsed into events and handed to the
 * service concerned. installCalls should run once: a second run would replace the hooks but add
 * another connection to the notifier, which would then hear of each change twice.
 */
#include "src/ui/calls/calls_install.h"

#include "src/calls/call_api.h"
#include "src/calls/call_event.h"
#include "src/calls/call_peer_name.h"
#include "src/calls/call_push.h"
#include "src/calls/call_service.h"
#include "src/gcalls/gcall_deps.h"
#include "src/gcalls/gcall_records.h"
#include "src/gcalls/gcall_service.h"
#include "src/im/im.h"
#include "src/im/notifier/notifier.h"
#include "src/ui/calls/ringtone_page.h"
#include "src/ui/nav/pages.h"

namespace kesh::ui::calls {

using kesh::calls::CallService;

void installCalls(im::Im& im)
{
    im.hooks.callsLogin = [](const im::CallContext& context) {
        kesh::calls::CallDeps deps;
        deps.api = kesh::calls::bizCallApi(context.biz);
        deps.me = context.userID;
        deps.device = context.deviceID;
        deps.nameOf = &kesh::calls::callPeerName;
        CallService& service = CallService::I();
        service.setDeps(std::move(deps));
        // The coroutine starts here and goes on after its Task is dropped, so sign-in does not
        // wait for it. The dependencies are therefore set before this line, and the group service
        // below follows the same order.
        QCoro::Task<> restoring = service.restore();
        kesh::gcalls::GcallService& group = kesh::gcalls::GcallService::I();
        group.attach(kesh::gcalls::gcallDepsFor(context.biz, context.userID, context.deviceID));
        QCoro::Task<> restoringGroup = group.restore();
        kesh::calls::CallPush::I().attach();
    };
    im.hooks.callsLogout = [] { kesh::calls::CallPush::I().attach(); };
    im.hooks.callNotice = [](const QJsonObject& data) {
        QCoro::Task<> handling = CallService::I().onNotice(kesh::calls::CallEvent::fromData(data));
    };
    im.hooks.gcallNotice = [](const QJsonObject& data) {
        QCoro::Task<> handling = kesh::gcalls::GcallService::I().onNotice(kesh::gcalls::GcallEvent::fromData(data));
    };
    // The notifier hears of every change: a newly ringing call while the
    // application is in the background gets a notification.
    QObject::connect(&CallService::I(), &CallService::changed, &im::Notifier::I(), [] {
        // The state is read afresh when the signal arrives. Leaving the incoming phase also comes
        // through here, with incoming false, so the notifier learns that too.
        const CallService& s = CallService::I();
        im::Notifier::CallNotice notice;
        notice.callID = s.state().callID;
        notice.incoming = s.state().phase == kesh::calls::CallPhase::incoming;
        notice.video = s.state().video();
        notice.peerName = s.peerName();
        im::Notifier::I().callChanged(notice);
    });
    nav::pages().ringtone.install([](QString user) -> QWidget* {
        return new RingtonePage(user.isEmpty() ? std::nullopt : std::optional<QString>(user));
    });
}

} // namespace kesh::ui::calls
