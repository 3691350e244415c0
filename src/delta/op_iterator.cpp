/*
 * Hands out a list of operations in pieces, tracking an operation index and an offset into it, and
 * acts as an endless plain retain past the end so that lists of unequal length can be walked
 * together.
 */
#include "src/delta/op_iterator.h"

namespace kesh::delta {

Op OpIterator::next(qint64 length)
{
    if (length <= 0)
        length = kInfinity;
    if (index_ >= ops_.size())
        return Op::retainOp(kInfinity);
    const Op& op = ops_[index_];
    const qint64 offset = offset_;
    const qint64 opLength = op.length();
    // With a text "hello", next(2) gives "he" and leaves offset 2; next(0) then gives "llo" and
    // moves to the next operation.
    if (length >= opLength - offset) {
        length = opLength - offset;
        ++index_;
        offset_ = 0;
    } else {
        offset_ += length;
    }
    switch (op.type) {
    case Op::Type::Delete:
        return Op::deleteOp(length);
    case Op::Type::Retain:
        return Op::retainOp(length, op.attributes);
    case Op::Type::Insert:
        if (op.isEmbed)
            return op;
        return Op::insertText(op.text.mid(offset, length), op.attributes);
    }
    return Op::retainOp(kInfinity);
}

qint64 OpIterator::peekLength() const
{
    if (index_ >= ops_.size())
        return kInfinity;
    return ops_[index_].length() - offset_;
}

Op::Type OpIterator::peekType() const
{
    if (index_ >= ops_.size())
        return Op::Type::Retain;
    return ops_[index_].type;
}

QList<Op> OpIterator::rest()
{
    if (!hasNext())
        return {};
    if (offset_ == 0)
        return ops_.mid(index_);
    // next() moves the position, so it is saved here and put back.
    const qsizetype index = index_;
    const qint64 offset = offset_;
    QList<Op> out;
    out.append(next());
    out.append(ops_.mid(index_));
    index_ = index;
    offset_ = offset;
    return out;
}

} // namespace kesh::delta
