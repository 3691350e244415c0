// The bot square offers the server's documentation address only as a web address.
#include <gtest/gtest.h>

#include "src/ui/contacts/bot_square_page.h"

namespace kesh::test {
namespace {

TEST(BotDocsUrl, OnlyHttpAndHttpsAddressesGetAButton)
{
    struct Case {
        const char* docs;
        const char* url; // empty: no button
    };
    const Case cases[] = {
        {"https://dev.example.com/bots", "https://dev.example.com/bots"},
        {"  http://example.com/docs  ", "http://example.com/docs"},
        {"HTTPS://Example.com/", "https://example.com/"},
        {"", ""},
        {"Make your own bot under My bots", ""},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"ftp://example.com/bots", ""},
        {"https://", ""},
        {"kesh://myBots", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::contacts::botDocsUrl(QString::fromUtf8(c.docs)).toString(), QString::fromUtf8(c.url)) << c.docs;
}

} // namespace
} // namespace kesh::test
