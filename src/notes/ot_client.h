#pragma once

#include "src/delta/delta.h"

#include <QString>

#include <optional>
#include <variant>

// The client side of operational transform: at most one change in flight,
// later local changes buffered, server changes rebased over both. Changes the
// server has sequenced win ties: remote text lands before local pending text.
namespace kesh::notes {

// The echo of this client's change; carries the buffered change to send next.
struct OtAck {
    std::optional<delta::Delta> next;
};
// Someone else's change, rebased to apply to the local document.
struct OtRemote {
    delta::Delta change;
};
// A version was skipped: resume from the current revision.
struct OtGap {};
// A version already applied.
struct OtStale {};

using OtStep = std::variant<OtAck, OtRemote, OtGap, OtStale>;

class OtClient {
public:
    explicit OtClient(QString cid, qint64 rev = 0) : cid_(std::move(cid)), rev_(rev) {}

    const QString& cid() const { return cid_; }
    qint64 rev() const { return rev_; }
    void setRev(qint64 rev) { rev_ = rev; }
    const std::optional<delta::Delta>& outstanding() const { return outstanding_; }
    const std::optional<delta::Delta>& buffer() const { return buffer_; }

    // The change to send now, or none when it was buffered or is empty.
    std::optional<delta::Delta> local(const delta::Delta& change);
    OtStep receive(qint64 v, const delta::Delta& change, const QString& cid);
    // A full load at version v: true when pending work was dropped.
    bool reset(qint64 v);

private:
    QString cid_;
    qint64 rev_ = 0;
    std::optional<delta::Delta> outstanding_;
    std::optional<delta::Delta> buffer_;
};

} // namespace kesh::notes
