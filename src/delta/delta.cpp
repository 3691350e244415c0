/*
 * Holds a document or a change as a list of insert, retain and delete operations and combines such
 * lists. append keeps a list normalised: it drops empty operations, merges neighbours and puts an
 * insert before an adjacent delete. compose and transform walk two lists in step, cutting
 * operations to the shorter length, and invert walks one list against its base. These three
 * collect their result in a new Delta and finish with chop.
 */
#include "src/delta/delta.h"

#include "src/delta/attribute_map.h"
#include "src/delta/op_iterator.h"

#include <algorithm>

namespace kesh::delta {

Op Op::insertText(QString text, QJsonObject attributes)
{
    Op op;
    op.type = Type::Insert;
    op.text = std::move(text);
    op.attributes = std::move(attributes);
    return op;
}

Op Op::insertEmbed(QJsonObject embed, QJsonObject attributes)
{
    Op op;
    op.type = Type::Insert;
    op.isEmbed = true;
    op.embed = std::move(embed);
    op.attributes = std::move(attributes);
    return op;
}

Op Op::retainOp(qint64 n, QJsonObject attributes)
{
    Op op;
    op.type = Type::Retain;
    op.count = n;
    op.attributes = std::move(attributes);
    return op;
}

Op Op::deleteOp(qint64 n)
{
    Op op;
    op.type = Type::Delete;
    op.count = n;
    return op;
}

// Text is measured in QString's UTF-16 units, so a character outside the basic plane counts as
// two; an embed counts as one.
qint64 Op::length() const
{
    if (type != Type::Insert)
        return count;
    return isEmbed ? 1 : text.size();
}

// Compares only the fields that the type uses, so leftovers in the others do not matter.
bool Op::operator==(const Op& o) const
{
    if (type != o.type || attributes != o.attributes)
        return false;
    if (type != Type::Insert)
        return count == o.count;
    if (isEmbed != o.isEmbed)
        return false;
    return isEmbed ? embed == o.embed : text == o.text;
}

QJsonObject Op::toJson() const
{
    QJsonObject o;
    switch (type) {
    case Type::Insert:
        o.insert(QStringLiteral("insert"), isEmbed ? QJsonValue(embed) : QJsonValue(text));
        break;
    case Type::Retain:
        o.insert(QStringLiteral("retain"), count);
        break;
    case Type::Delete:
        o.insert(QStringLiteral("delete"), count);
        break;
    }
    if (!attributes.isEmpty())
        o.insert(QStringLiteral("attributes"), attributes);
    return o;
}

Delta::Delta(const QList<Op>& ops)
{
    for (const Op& op : ops)
        push(op);
}

Delta& Delta::insert(const QString& text, const QJsonObject& attributes)
{
    if (text.isEmpty())
        return *this;
    return push(Op::insertText(text, attributes));
}

Delta& Delta::insert(const QJsonObject& embed, const QJsonObject& attributes)
{
    return push(Op::insertEmbed(embed, attributes));
}

Delta& Delta::retain(qint64 n, const QJsonObject& attributes)
{
    if (n <= 0)
        return *this;
    return push(Op::retainOp(n, attributes));
}

Delta& Delta::remove(qint64 n)
{
    if (n <= 0)
        return *this;
    return push(Op::deleteOp(n));
}

Delta& Delta::push(const Op& newOp)
{
    append(newOp);
    return *this;
}

// Returns true only when newOp became the last element as its own operation. It is false when
// newOp was dropped, merged or placed before a delete; appendAll relies on this.
bool Delta::append(const Op& newOp)
{
    if (newOp.length() <= 0)
        return false;
    qsizetype index = ops_.size();
    if (index > 0) {
        Op* last = &ops_[index - 1];
        if (newOp.isDelete() && last->isDelete()) {
            last->count += newOp.count;
            return false;
        }
        // An insert and a delete at one place: the insert goes first.
        if (last->isDelete() && newOp.isInsert()) {
            // Steps back over the delete so that the insert can merge with what stands before it:
            // insert "a", delete 2, then insert "b" becomes insert "ab", delete 2.
            index -= 1;
            if (index == 0) {
                ops_.prepend(newOp);
                return false;
            }
            last = &ops_[index - 1];
        }
        // Text and retains merge only under equal attributes, or formatting would spread to the
        // neighbour. Embeds stay separate, each having length 1.
        if (newOp.attributes == last->attributes) {
            if (newOp.isInsert() && !newOp.isEmbed && last->isInsert() && !last->isEmbed) {
                last->text += newOp.text;
                return false;
            }
            if (newOp.isRetain() && last->isRetain()) {
                last->count += newOp.count;
                return false;
            }
        }
    }
    ops_.insert(index, newOp);
    return index == ops_.size() - 1;
}

Delta& Delta::chop()
{
    // A plain retain at the end changes nothing, so dropping it gives equal changes the same form.
    // One with attributes still formats text and stays.
    if (!ops_.isEmpty() && ops_.last().isRetain() && ops_.last().attributes.isEmpty())
        ops_.removeLast();
    return *this;
}

bool Delta::isDocument() const
{
    // An empty list counts as a document.
    return std::all_of(ops_.begin(), ops_.end(), [](const Op& op) { return op.isInsert(); });
}

qint64 Delta::length() const
{
    qint64 n = 0;
    for (const Op& op : ops_)
        n += op.length();
    return n;
}

qint64 Delta::changeLength() const
{
    qint64 n = 0;
    for (const Op& op : ops_) {
        if (op.isInsert())
            n += op.length();
        else if (op.isDelete())
            n -= op.count;
    }
    return n;
}

Delta Delta::slice(qint64 start, qint64 end) const
{
    Delta out;
    OpIterator it(ops_);
    qint64 index = 0;
    // Reads and discards up to start, then collects up to end. For "abcdef" from 2 to 4, the first
    // step skips "ab" and the second keeps "cd". An end beyond the content just stops at the last
    // operation.
    while (index < end && it.hasNext()) {
        Op op;
        if (index < start) {
            op = it.next(start - index);
        } else {
            op = it.next(end - index);
            out.ops_.append(op);
        }
        index += op.length();
    }
    return out;
}

Delta Delta::concat(const Delta& other) const
{
    Delta out;
    out.ops_.reserve(ops_.size() + other.ops_.size());
    // This list is already normalised and is taken over as a block; only the seam with other needs
    // merging.
    out.ops_.append(ops_);
    out.appendAll(other.ops_, 0);
    return out;
}

void Delta::appendAll(const QList<Op>& ops, qsizetype from)
{
    // Push until one operation lands at the end as it is; the rest of a
    // normalised list can then follow unchanged.
    qsizetype i = from;
    // If this ends in plain "ab" and other is plain "cd", bold "e" and more, "cd" merges, "e"
    // lands on its own, and the rest is copied without further checks.
    while (i < ops.size()) {
        if (append(ops[i++]))
            break;
    }
    if (i < ops.size())
        ops_.append(QList<Op>(ops.begin() + i, ops.end()));
}

Delta Delta::compose(const Delta& other) const
{
    OpIterator a(ops_);
    OpIterator b(other.ops_);
    Delta out;
    // A leading plain retain keeps whole inserts of this as they are.
    if (!other.ops_.isEmpty()) {
        const Op& first = other.ops_.first();
        if (first.isRetain() && first.attributes.isEmpty()) {
            // With a retain of 5 over inserts of 3 and 4, the first insert fits and is taken
            // whole, leaving 2. The second is left to the main loop, and b moves on by the 3
            // already used.
            qint64 left = first.count;
            qsizetype whole = 0;
            while (a.peekType() == Op::Type::Insert && a.peekLength() <= left) {
                left -= a.peekLength();
                a.skip();
                ++whole;
            }
            out.ops_.reserve(ops_.size() + other.ops_.size());
            out.ops_.append(QList<Op>(ops_.begin(), ops_.begin() + whole));
            if (first.count - left > 0)
                b.next(first.count - left);
        }
    }
    // The check of the tail scans the rest of this list, so it is made at most once; repeating it
    // for each remaining operation would take quadratic time.
    bool restTried = false;
    while (a.hasNext() || b.hasNext()) {
        // An insert of other uses up nothing of this, and a delete of this uses up nothing of
        // other, which never saw the deleted text. Both therefore pass through before any lengths
        // are matched.
        if (b.peekType() == Op::Type::Insert) {
            out.push(b.next());
        } else if (a.peekType() == Op::Type::Delete) {
            out.push(a.next());
        } else {
            const qint64 length = std::min(a.peekLength(), b.peekLength());
            const Op thisOp = a.next(length);
            const Op otherOp = b.next(length);
            if (otherOp.isRetain()) {
                // A retain over a retain stays a retain and keeps nulls for the text beneath. A
                // retain over an insert gives that insert with the new attributes, its nulls
                // dropped.
                Op op = thisOp.isRetain() ? Op::retainOp(length) : thisOp;
                op.attributes = attributes::compose(thisOp.attributes, otherOp.attributes, thisOp.isRetain());
                out.push(op);
                // The rest of other only retains: the rest of this stays as it is.
                if (!b.hasNext() && !restTried) {
                    // Other only retains from here: the rest of this stays as it
                    // is, unless an insert carries a null to drop.
                    restTried = true;
                    const qsizetype at = a.index();
                    const bool plain = std::none_of(ops_.begin() + at, ops_.end(), [](const Op& o) {
                        return o.isInsert() && std::any_of(o.attributes.begin(), o.attributes.end(),
                                                           [](const QJsonValueConstRef v) { return v.isNull(); });
                    });
                    if (plain) {
                        // A tail of normalised operations is normalised.
                        if (a.offset() > 0)
                            out.push(a.next());
                        // If the current operation was partly used, its remainder has just been
                        // pushed, so the index now points at the first whole one.
                        out.appendAll(ops_, a.index());
                        return out.chop();
                    }
                }
            } else if (otherOp.isDelete() && thisOp.isRetain()) {
                // The deleted text belongs to the base and not to an insert of this, so the delete
                // has to stay in the result.
                out.push(otherOp);
            }
            // An insert of this deleted by other: both go.
        }
    }
    return out.chop();
}

Delta Delta::transform(const Delta& other, bool priority) const
{
    OpIterator a(ops_);
    OpIterator b(other.ops_);
    Delta out;
    while (a.hasNext() || b.hasNext()) {
        // Other must step over text that this inserted. When both insert at one place, priority
        // decides: with "A" here and "B" in other, priority gives retain 1, insert "B", so A comes
        // first. Without it the result is insert "B" alone, as the retain that follows is chopped.
        if (a.peekType() == Op::Type::Insert && (priority || b.peekType() != Op::Type::Insert)) {
            out.retain(a.next().length());
        } else if (b.peekType() == Op::Type::Insert) {
            out.push(b.next());
        } else {
            const qint64 length = std::min(a.peekLength(), b.peekLength());
            const Op thisOp = a.next(length);
            const Op otherOp = b.next(length);
            if (thisOp.isDelete())
                continue; // ours already removed what theirs deletes or keeps
            if (otherOp.isDelete())
                out.push(otherOp);
            else
                out.retain(length, attributes::transform(thisOp.attributes, otherOp.attributes, priority));
        }
    }
    return out.chop();
}

qint64 Delta::transformPosition(qint64 index, bool priority) const
{
    OpIterator it(ops_);
    qint64 offset = 0;
    // offset counts in the changed text, and index is corrected along the way. Inserting "abc" at
    // 0 moves index 5 to 8. An insert exactly at index moves it only without priority.
    while (it.hasNext() && offset <= index) {
        const qint64 length = it.peekLength();
        const Op::Type type = it.peekType();
        it.next();
        if (type == Op::Type::Delete) {
            // The minimum keeps the index from falling before the start of the delete: a delete of
            // 4 at offset 3 moves index 5 back by 2, to 3. offset stays, as deleted text takes no
            // room in the result.
            index -= std::min(length, index - offset);
            continue;
        }
        if (type == Op::Type::Insert && (offset < index || !priority))
            index += length;
        offset += length;
    }
    return index;
}

// base must be the document this change was made for. Its deleted text and old attributes are read
// from there: for base "abc", retain 1, delete 1 inverts to retain 1, insert "b". Inserts do not
// advance baseIndex, as they are not part of base.
Delta Delta::invert(const Delta& base) const
{
    Delta out;
    qint64 baseIndex = 0;
    for (const Op& op : ops_) {
        if (op.isInsert()) {
            out.remove(op.length());
        } else if (op.isRetain() && op.attributes.isEmpty()) {
            out.retain(op.count);
            baseIndex += op.count;
        } else {
            // The covered stretch may hold several operations with different attributes, so each
            // piece is restored on its own.
            const Delta part = base.slice(baseIndex, baseIndex + op.count);
            for (const Op& baseOp : part.ops_) {
                if (op.isDelete())
                    out.push(baseOp);
                else
                    out.retain(baseOp.length(), attributes::invert(op.attributes, baseOp.attributes));
            }
            baseIndex += op.count;
        }
    }
    return out.chop();
}

// Calls f with a line's content without its newline, the attributes of that newline and the line's
// number from 0. The walk ends when f returns false or at the first operation that is not an
// insert.
void Delta::eachLine(const std::function<bool(const Delta&, const QJsonObject&, int)>& f, const QString& newline) const
{
    OpIterator it(ops_);
    Delta line;
    int i = 0;
    while (it.hasNext()) {
        if (it.peekType() != Op::Type::Insert)
            return;
        const Op* op = it.peek();
        // peek gives the whole operation and peekLength what is left of it, so the difference is
        // the part already read. In "ab\ncd", after "ab", start is 2 and index 0. When no newline
        // follows, indexOf gives -1 and index is negative.
        const qint64 start = op->length() - it.peekLength();
        const qint64 index = op->isEmbed ? -1 : op->text.indexOf(newline, start) - start;
        if (index < 0) {
            line.push(it.next());
        } else if (index > 0) {
            line.push(it.next(index));
        } else {
            // Takes one unit as the newline, so the newline argument must be a single character.
            const QJsonObject attrs = it.next(1).attributes;
            if (!f(line, attrs, i))
                return;
            ++i;
            line = Delta();
        }
    }
    // Text after the last newline is reported with empty attributes. Content that ends in a
    // newline gives no extra empty line.
    if (line.length() > 0)
        f(line, {}, i);
}

QJsonArray Delta::toJsonOps() const
{
    QJsonArray out;
    for (const Op& op : ops_)
        out.append(op.toJson());
    return out;
}

QJsonObject Delta::toJson() const
{
    return QJsonObject{{QStringLiteral("ops"), toJsonOps()}};
}

} // namespace kesh::delta
