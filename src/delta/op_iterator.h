#pragma once

#include "src/delta/delta.h"

namespace kesh::delta {

// Walks a list of operations in pieces of a requested length.
class OpIterator {
public:
    explicit OpIterator(const QList<Op>& ops) : ops_(ops) {}

    bool hasNext() const { return peekLength() < kInfinity; }
    // The next piece of at most length (0: the rest of the current operation);
    // past the end an endless retain.
    Op next(qint64 length = 0);
    // Steps over the rest of the current operation.
    void skip()
    {
        ++index_;
        offset_ = 0;
    }
    const Op* peek() const { return index_ < ops_.size() ? &ops_[index_] : nullptr; }
    qint64 peekLength() const;
    Op::Type peekType() const;
    // Whole operations left from the current one on, the current one cut at the offset.
    QList<Op> rest();
    qsizetype index() const { return index_; }
    qint64 offset() const { return offset_; }

private:
    const QList<Op>& ops_;
    qsizetype index_ = 0;
    qint64 offset_ = 0;
};

} // namespace kesh::delta
