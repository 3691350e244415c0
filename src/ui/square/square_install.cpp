#include "src/api/square/square_client.h"
#include "src/im/im.h"
#include "src/square/feed_events.h"
#include "src/ui/home/home_pages.h"
#include "src/ui/square/square_tab.h"
#include "src/ui/widgets/lifecycle.h"

namespace kesh::ui::square {

namespace {

QCoro::Task<> sendSquareEvents(kesh::api::BizApi biz, QList<OrderedJsonObject> events)
{
    co_await biz.square().feedEvents(std::move(events));
}

// The signed-in account's sender, its tokens fixed now: events it recorded
// never go out under a later account's token.
std::optional<kesh::square::FeedSender> squareSender()
{
    auto& im = kesh::im::Im::I();
    const auto user = im.userID();
    const QString imToken = im.biz().imToken();
    if (!user || imToken.isEmpty())
        return std::nullopt;
    const QString chatToken = im.biz().chatToken();
    kesh::api::BizApi fixed([imToken] { return imToken; }, [chatToken] { return chatToken; });
    return kesh::square::FeedSender{*user, [fixed](QList<OrderedJsonObject> events) { return sendSquareEvents(fixed, std::move(events)); }};
}

} // namespace

void installSquarePages()
{
    home::setPageFactory(QStringLiteral("squareTab"), [](const QVariantMap&) -> QWidget* { return new SquareTab; });

    auto& events = kesh::square::FeedEvents::I();
    kesh::square::FeedEvents::Seams seams;
    seams.sender = &squareSender;
    seams.personalized = [] { return kesh::im::Im::I().biz().square().feedPersonalized(); };
    events.setSeams(std::move(seams));
    // A switch or sign-out sends what the previous account recorded under its own token.
    kesh::im::Im::I().userID.listen(&events, [](const auto&) { kesh::square::FeedEvents::I().accountChanged(); });
    AppLifecycle::I().listen(&events, [](const Lifecycle& state) {
        if (!onScreen(state))
            kesh::square::FeedEvents::I().flush();
    });
}

} // namespace kesh::ui::square
