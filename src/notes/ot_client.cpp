/*
 * Keeps local and server edits of one text consistent. A local change goes out at once when none
 * is outstanding, else it is composed into the buffer, which the next own echo moves up.
 */
#include "src/notes/ot_client.h"

namespace kesh::notes {

std::optional<delta::Delta> OtClient::local(const delta::Delta& change)
{
    if (change.isEmpty())
        return std::nullopt;
    if (!outstanding_) {
        outstanding_ = change;
        return change;
    }
    buffer_ = buffer_ ? buffer_->compose(change) : change;
    return std::nullopt;
}

OtStep OtClient::receive(qint64 v, const delta::Delta& change, const QString& cid)
{
    if (v <= rev_)
        return OtStale{};
    // At revision 5, version 6 is applied, 5 is stale, and 7 is a gap that leaves the revision at
    // 5.
    if (v != rev_ + 1)
        return OtGap{};
    rev_ = v;
    if (cid == cid_ && outstanding_) {
        outstanding_ = buffer_;
        buffer_.reset();
        return OtAck{outstanding_};
    }
    if (!outstanding_)
        return OtRemote{change};
    // The remote change already has its place on the server: it wins ties.
    delta::Delta apply = outstanding_->transform(change, false);
    // Must follow the line above, which needs outstanding_ as it was before this change.
    outstanding_ = change.transform(*outstanding_, true);
    if (buffer_) {
        const delta::Delta overBuffer = buffer_->transform(apply, false);
        buffer_ = apply.transform(*buffer_, true);
        apply = overBuffer;
    }
    return OtRemote{apply};
}

bool OtClient::reset(qint64 v)
{
    const bool lost = outstanding_.has_value() || buffer_.has_value();
    outstanding_.reset();
    buffer_.reset();
    rev_ = v;
    return lost;
}

} // namespace kesh::notes
