/*
 * Checks how a caught failure becomes the text shown to the user. A table passes one failure of
 * each form as an exception pointer, and a second test passes exception objects directly to show
 * that the network text depends on the exception's type and not on its wording.
 */
#include <gtest/gtest.h>

#include "kesh/runtime/codec.h"
#include "src/api/biz_exception.h"
#include "src/api/http_client.h"
#include "src/i18n/i18n.h"
#include "src/ui/widgets/err_text.h"
#include "src/util/app_error.h"

using namespace kesh;
using kesh::ui::errText;

TEST(ErrText, TurnsEveryFailureFormIntoDisplayText)
{
    // A message after errMsg ends at a comma or closing brace, or at the end of the text, and is
    // trimmed: "errMsg:  token expired , x: 1" gives "token expired". A leading "Exception", with
    // or without a colon, is dropped, but the same word further in stays.
    const struct {
        const char* name;
        // An exception pointer can hold a thrown value of any type, which lets the last row use a
        // plain int that has no message to show.
        std::exception_ptr failure;
        // Built with the same translation functions the app uses, so the table holds no fixed
        // translated wording.
        QString expected;
    } cases[] = {
        {"biz message", std::make_exception_ptr(api::BizException(400, QStringLiteral("name taken"))),
         tServer(QStringLiteral("name taken"))},
        {"printed map", std::make_exception_ptr(std::runtime_error("{errCode: 1001, errMsg:  token expired , x: 1}")),
         tServer(QStringLiteral("token expired"))},
        {"map closing brace", std::make_exception_ptr(std::runtime_error("Exception: {errCode: 7, errMsg: bad}")),
         tServer(QStringLiteral("bad"))},
        {"key=value to the end", std::make_exception_ptr(std::runtime_error("call failed errMsg= no such user  ")),
         tServer(QStringLiteral("no such user"))},
        {"open im form", std::make_exception_ptr(AppError(5, QStringLiteral("m"), {}, QStringLiteral("OpenIMError(5, m)"))),
         tServer(QStringLiteral("OpenIMError(5, m)"))},
        {"generic with prefix", std::make_exception_ptr(std::runtime_error("Exception: disk full")),
         tServer(QStringLiteral("disk full"))},
        {"prefix without colon", std::make_exception_ptr(std::runtime_error("Exception   disk full")),
         tServer(QStringLiteral("disk full"))},
        {"prefix not at start", std::make_exception_ptr(std::runtime_error("An Exception: here")),
         tServer(QStringLiteral("An Exception: here"))},
        {"bare message", std::make_exception_ptr(std::runtime_error("plain")), tServer(QStringLiteral("plain"))},
        {"channel failure", std::make_exception_ptr(rt::PlatformException(QStringLiteral("E1"), QStringLiteral("no"))),
         tServer(QStringLiteral("(E1, no)"))},
        {"transport", std::make_exception_ptr(api::HttpTransportError(api::HttpTransportError::Kind::Timeout, QStringLiteral("timed out"))),
         t(QStringLiteral("common.networkError"))},
        {"not an exception", std::make_exception_ptr(42), tServer(QString())},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errText(c.failure), c.expected) << c.name;
}

TEST(ErrText, OnlyTransportFailuresGiveTheNetworkText)
{
    const QString network = t(QStringLiteral("common.networkError"));
    EXPECT_EQ(errText(api::HttpTransportError(api::HttpTransportError::Kind::Network, QStringLiteral("refused"))),
              network);
    // Naming the transport class inside a server message must not be enough to get the network
    // text.
    EXPECT_NE(errText(api::BizException(0, QStringLiteral("HttpTransportError"))), network);
    EXPECT_NE(errText(std::runtime_error("network down")), network);
}
