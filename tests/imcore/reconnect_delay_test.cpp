#include <gtest/gtest.h>

#include "openim/core/reconnect_delay.h"

// The push socket retries on the client's schedule: two seconds, doubling up
// to sixty, and stays at sixty.
TEST(ReconnectDelay, TwoSecondsDoublingUpToSixty)
{
    const int expected[] = {2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (int attempt = 0; attempt < 8; ++attempt)
        EXPECT_EQ(openim::reconnectDelayMs(attempt), expected[attempt]) << attempt;
    EXPECT_EQ(openim::reconnectDelayMs(1000), 60000);
}
