/*
 * Pins down the saved form of the tab layout and the rules for using it. Text goes through
 * TabLayout::parse, which migrates older versions and replaces damaged parts by defaults, and
 * encode writes it back. The server form is checked separately, because it always spells out an
 * order. The remaining tests cover filling in missing tabs, choosing the start tab, telling an
 * untouched layout from a chosen one, and when the couple space is active.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "src/im/home/tab_layout.h"

using namespace kesh::home;

namespace {

// QJsonObject sorts its keys, so the expected texts for the server form list hidden, open, order.
QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

struct ParseCase {
    // Also becomes the end of the test's name, so it must be unique and use only letters, digits
    // and underscores.
    const char* name;
    std::optional<QString> text;
    // No value means that the user has no order of their own, which is not the same as the default
    // order written out.
    std::optional<QList<int>> order;
    QList<int> hidden;
    QString open;
};

class TabLayoutParse : public testing::TestWithParam<ParseCase> {};

TEST_P(TabLayoutParse, ReadsEveryVersionAndDamage)
{
    const ParseCase& c = GetParam();
    const TabLayout l = TabLayout::parse(c.text);
    EXPECT_EQ(l.order, c.order);
    EXPECT_EQ(l.hidden, c.hidden);
    EXPECT_EQ(l.open, c.open);
}

// Versions below 3 hide contacts even when their hidden list is empty, while an empty list in
// version 3 hides nothing. One bad part doesn't spoil the rest. For example, the order square,
// moments, square, chats shrinks to square, chats and is then filled up to square, contacts,
// settings, chats, us. If no known name is left, the order has no value.
INSTANTIATE_TEST_SUITE_P(
    Table, TabLayoutParse,
    testing::Values(
        ParseCase{"none", std::nullopt, std::nullopt, {kContacts}, "chats"},
        ParseCase{"empty_object_v1", "{}", std::nullopt, {kContacts}, "chats"},
        ParseCase{"not_json", "{oops", std::nullopt, {kContacts}, "chats"},
        ParseCase{"array", "[1,2]", std::nullopt, {kContacts}, "chats"},
        ParseCase{"v1_migrates_square_and_us_after_chats",
                  R"({"order":["chats","contacts","settings","square","us"],"hidden":[]})",
                  QList<int>{kChats, kUs, kSquare, kContacts, kSettings}, {kContacts}, "chats"},
        ParseCase{"v2_moves_only_us", R"({"v":2,"order":["square","contacts","chats","settings","us"],"hidden":[]})",
                  QList<int>{kSquare, kContacts, kChats, kUs, kSettings}, {kContacts}, "chats"},
        ParseCase{"v1_without_chats_moves_to_front", R"({"order":["settings","square"]})",
                  QList<int>{kChats, kUs, kSquare, kContacts, kSettings}, {kContacts}, "chats"},
        ParseCase{"v3_never_hides_chats_or_settings", R"({"v":3,"hidden":["chats","us","settings"]})",
                  std::nullopt, {kUs}, "chats"},
        ParseCase{"v3_unknown_names_and_repeats_dropped",
                  R"({"v":3,"order":["square","moments","square","chats"],"hidden":["nope"],"open":"last"})",
                  QList<int>{kSquare, kContacts, kSettings, kChats, kUs}, {}, "last"},
        ParseCase{"v3_empty_order_is_default_order", R"({"v":3,"order":["x"],"hidden":"contacts","open":"moon"})",
                  std::nullopt, {kContacts}, "chats"},
        ParseCase{"v3_missing_hidden_hides_contacts", R"({"v":3,"open":"us"})", std::nullopt, {kContacts}, "us"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing tab goes right behind the closest tab before it in the default order, or to the front
// if there is none. For square, chats: contacts follows square, settings follows contacts, and us
// follows chats.
TEST(TabLayout, WithAllTabsPlacesMissingAfterNearestPredecessor)
{
    const struct {
        QList<int> in, out;
    } cases[] = {
        {{kSquare}, {kChats, kUs, kSquare, kContacts, kSettings}},
        {{kContacts, kSettings}, {kChats, kUs, kSquare, kContacts, kSettings}},
        {{kSettings, kContacts}, {kChats, kUs, kSquare, kSettings, kContacts}},
        {{kSquare, kChats}, {kSquare, kContacts, kSettings, kChats, kUs}},
        {{}, {kChats, kUs, kSquare, kContacts, kSettings}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withAllTabs(c.in), c.out) << c.in.size();
}

TEST(TabLayout, EncodeKeepsKeyOrderAndRoundTrips)
{
    TabLayout l;
    l.order = QList<int>{kSquare, kChats, kUs, kContacts, kSettings};
    l.open = QStringLiteral("last");
    // encode puts v first and keeps a fixed key order, unlike the sorted keys of the server form.
    // Without a chosen order the key is left out, as the last check shows.
    EXPECT_EQ(l.encode(),
              R"({"v":3,"order":["square","chats","us","contacts","settings"],"hidden":["contacts"],"open":"last"})");
    EXPECT_EQ(TabLayout::parse(l.encode()), l);
    EXPECT_EQ(TabLayout().encode(), R"({"v":3,"hidden":["contacts"],"open":"chats"})");
}

TEST(TabLayout, ServerFormUsesEffectiveOrderAndAlwaysCarriesAnOrder)
{
    EXPECT_EQ(json(TabLayout().toServer()),
              R"({"hidden":["contacts"],"open":"chats","order":["chats","us","square","contacts","settings"]})");
    TabLayout l;
    l.order = QList<int>{kSettings, kContacts, kChats, kUs, kSquare};
    l.hidden = {kSquare, kContacts};
    // Hidden names follow the order, not the set's insertion order.
    EXPECT_EQ(l.toServer().value("hidden").toArray(), QJsonArray({"contacts", "square"}));

    // A trip through the server form turns the default layout into a chosen one, because the order
    // that was only implied comes back as a real value. What is visible stays the same: the
    // default order without contacts.
    const TabLayout back = TabLayout::fromServer(TabLayout().toServer());
    EXPECT_FALSE(back.isDefault());
    EXPECT_EQ(back.visible(), (QList<int>{kChats, kUs, kSquare, kSettings}));
}

TEST(TabLayout, StartTabFallsBackToChats)
{
    const auto with = [](QString open, QList<int> hidden) {
        TabLayout l;
        l.open = std::move(open);
        l.hidden = std::move(hidden);
        return l;
    };
    // The remembered tab counts only when open is "last", and it must then be a known tab that
    // isn't hidden. Contacts is refused while hidden and accepted once shown; no value, kMoments
    // and 42 all end at chats.
    const struct {
        TabLayout layout;
        std::optional<int> last;
        int expected;
    } cases[] = {
        {with("chats", {}), kSquare, kChats},
        {with("us", {}), std::nullopt, kUs},
        {with("us", {kUs}), std::nullopt, kChats},
        {with("square", {}), std::nullopt, kSquare},
        {with("last", {kContacts}), kContacts, kChats},
        {with("last", {}), kContacts, kContacts},
        {with("last", {}), std::nullopt, kChats},
        {with("last", {}), kMoments, kChats},
        {with("last", {}), 42, kChats},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startTab(c.layout, c.last), c.expected) << c.layout.open.toStdString() << " last "
                                                           << c.last.value_or(-1);
}

TEST(TabLayout, IsDefaultOnlyForTheDefaultChoice)
{
    TabLayout l;
    EXPECT_TRUE(l.isDefault());
    l.hidden = {};
    EXPECT_FALSE(l.isDefault());
    l = TabLayout();
    // Same order as before, but now chosen, so the layout no longer counts as default.
    l.order = defaultTabOrder();
    EXPECT_FALSE(l.isDefault());
}

} // namespace

namespace kesh::home {
namespace {

// Either condition is enough. Only a hidden tab with the lock off makes it inactive.
TEST(TabLayout, TheCoupleSpaceIsActiveWhenItsTabShowsOrItsLockIsOn)
{
    TabLayout shown;
    TabLayout hidden;
    hidden.hidden = {kContacts, kUs};
    const struct {
        const TabLayout* layout;
        bool lockOn;
        bool active;
    } cases[] = {{&shown, false, true}, {&shown, true, true}, {&hidden, false, false}, {&hidden, true, true}};
    for (const auto& c : cases)
        EXPECT_EQ(usActiveFor(*c.layout, c.lockOn), c.active) << c.layout->isHidden(kUs) << c.lockOn;
}

} // namespace
} // namespace kesh::home
