/*
 * Counts wrong tries and at the limit swaps the count for a deadline, which waitLeft() drops once
 * the clock reaches it.
 */
#include "src/im/vault/vault_tries.h"

#include <QDateTime>

namespace kesh::vault {

VaultTries::VaultTries(Clock now) : now_(std::move(now)) {}

VaultTries& VaultTries::I()
{
    static VaultTries tries([] { return QDateTime::currentMSecsSinceEpoch(); });
    return tries;
}

void VaultTries::wrong()
{
    if (++count_ < kMaxWrong)
        return;
    count_ = 0;
    until_ = now_() + kWaitMs;
}

void VaultTries::right()
{
    count_ = 0;
    until_.reset();
}

qint64 VaultTries::waitLeft()
{
    if (!until_)
        return 0;
    const qint64 left = *until_ - now_();
    if (left > 0)
        return left;
    until_.reset();
    return 0;
}

int VaultTries::waitSeconds()
{
    // Adding 999 rounds up: 1 ms and 1000 ms give 1, 1001 ms gives 2.
    return int((waitLeft() + 999) / 1000);
}

} // namespace kesh::vault
