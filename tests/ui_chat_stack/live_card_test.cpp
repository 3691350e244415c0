// alice's chat page with bob over the real IM stack: bob's live-share
// invitation draws its card on the invitation's own row.
#include "tests/ui_chat_stack/page_stack_fixture.h"

namespace kesh::test {
namespace {

using ui::chat::ChatPage;

// The holder of the first live card the list shows; none before it has one.
QWidget* liveCardHolder(ChatPage& page)
{
    for (QWidget* w : page.layoutView().list()->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->objectName().startsWith(QStringLiteral("live-card-")))
            return w;
    return nullptr;
}

using LiveCardPlaceTest = PageStackTest;

TEST_F(LiveCardPlaceTest, TheInvitationCardSitsOnItsRow)
{
    installLiveShares();
    bobSends(6, QStringLiteral("before the invitation "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));
    std::unique_ptr<ChatPage> page = openPageWith({});
    ASSERT_TRUE(firstPageIn(*page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnIds(*page).size() == 6; }, 30000));

    const api::HttpResponse invited = bizAs(kStackBob, "POST", QStringLiteral("/live-shares"),
                                            QJsonObject{{"peer", kStackAlice}, {"minutes", 15}});
    ASSERT_EQ(invited.status, 200) << invited.body.toStdString();
    QWidget* holder = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (holder = liveCardHolder(*page)); }, 30000)) << "no card was placed";
    const QString key = holder->objectName().mid(int(qstrlen("live-card-")));

    QListView* list = page->layoutView().list();
    const ui::message::TimelineModel& model = *page->layoutView().model();
    const auto rowRect = [&] { return list->visualRect(model.index(model.indexOf(key), 0)); };
    // Given time to settle, the card covers its row and nothing else.
    (void)QTest::qWaitFor([&] { return holder->isVisible() && holder->geometry() == rowRect(); }, 5000);
    EXPECT_TRUE(holder->isVisible());
    EXPECT_EQ(holder->geometry(), rowRect()) << "the card sits apart from its row";
    const QRect lastRow = list->visualRect(model.index(model.rowCount() - 1, 0));
    EXPECT_EQ(rowRect(), lastRow) << "the invitation is not the newest row";
}

} // namespace
} // namespace kesh::test
