#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

namespace kesh::vault {

// Wrong vault passwords in a row: the fifth starts a wait of 60 seconds and
// the count begins again. One per process, shared by every vault view and
// account; never stored.
class VaultTries {
public:
    static constexpr int kMaxWrong = 5;
    static constexpr qint64 kWaitMs = 60000;
    using Clock = std::function<qint64()>; // milliseconds

    explicit VaultTries(Clock now);

    // The process-wide counter on the system clock.
    static VaultTries& I();

    void wrong();
    void right();
    // Milliseconds left of the wait, 0 when none (which ends a finished wait).
    qint64 waitLeft();
    // The wait left in whole seconds, rounded up.
    int waitSeconds();
    // Wrong passwords since the last reset.
    int count() const { return count_; }

private:
    Clock now_;
    int count_ = 0;
    std::optional<qint64> until_;
};

} // namespace kesh::vault
