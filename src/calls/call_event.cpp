/*
 * Extracts the data object of a call notice and copies its members into an event as texts. No
 * member is required here, and an unknown kind or type passes through for the receiver to judge.
 */
#include "src/calls/call_event.h"

#include "src/im/msg/business_notice.h"
#include "src/util/json_values.h"

namespace kesh::calls {

CallEvent CallEvent::fromData(const QJsonObject& d)
{
    CallEvent e;
    e.kind = json::textForm(d, "kind");
    e.callID = json::textForm(d, "callID");
    e.from = json::textForm(d, "from");
    e.media = json::textForm(d, "media");
    e.reason = json::textForm(d, "reason");
    e.type = json::textForm(d, "type");
    e.data = json::textForm(d, "data");
    e.device = json::textForm(d, "device");
    // The member cannot share its JSON name, since "for" is a C++ keyword.
    e.forUser = json::textForm(d, "for");
    return e;
}

std::optional<CallEvent> parseCallNotice(const QJsonValue& payload)
{
    // The IM service's dispatch of notices reads them the same way.
    const auto data = im::msg::callNoticeData(payload, QStringLiteral("kesh.call"));
    if (!data)
        return std::nullopt;
    return CallEvent::fromData(*data);
}

} // namespace kesh::calls
