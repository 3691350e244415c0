#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <limits>

// A rich-text document or a change to one: a list of insert, retain and delete
// operations, kept normalised as it is built.
namespace kesh::delta {

// Lengths are in UTF-16 code units; an embed counts 1.
inline constexpr qint64 kInfinity = std::numeric_limits<qint64>::max();

struct Op {
    enum class Type : quint8 { Insert, Retain, Delete };
    Type type = Type::Retain;
    qint64 count = 0;       // retain or delete length
    QString text;           // text insert
    QJsonObject embed;      // embed insert, when isEmbed
    bool isEmbed = false;
    QJsonObject attributes; // empty: none

    static Op insertText(QString text, QJsonObject attributes = {});
    static Op insertEmbed(QJsonObject embed, QJsonObject attributes = {});
    static Op retainOp(qint64 n, QJsonObject attributes = {});
    static Op deleteOp(qint64 n);

    bool isInsert() const { return type == Type::Insert; }
    bool isRetain() const { return type == Type::Retain; }
    bool isDelete() const { return type == Type::Delete; }
    qint64 length() const;
    // Same operation; inserts compare their content.
    bool operator==(const Op& o) const;

    // {"insert"|"retain"|"delete", "attributes"?}
    QJsonObject toJson() const;
};

class Delta {
public:
    Delta() = default;
    // Builds through push, so the operations come out normalised.
    explicit Delta(const QList<Op>& ops);

    Delta& insert(const QString& text, const QJsonObject& attributes = {});
    Delta& insert(const QJsonObject& embed, const QJsonObject& attributes = {});
    Delta& retain(qint64 n, const QJsonObject& attributes = {});
    Delta& remove(qint64 n);
    // Appends, merging with the last operation where possible and putting an
    // insert before a delete at the same place.
    Delta& push(const Op& op);
    // Drops a trailing plain retain.
    Delta& chop();

    const QList<Op>& ops() const { return ops_; }
    bool isEmpty() const { return ops_.isEmpty(); }
    // Only inserts: a whole document.
    bool isDocument() const;

    qint64 length() const;
    qint64 changeLength() const;
    Delta slice(qint64 start = 0, qint64 end = kInfinity) const;
    Delta concat(const Delta& other) const;
    // This change, then other.
    Delta compose(const Delta& other) const;
    // other rewritten to apply after this; with priority this one came first.
    Delta transform(const Delta& other, bool priority) const;
    qint64 transformPosition(qint64 index, bool priority) const;
    // The change turning this document into other. Throws
    // std::invalid_argument when either is not a document.
    Delta diff(const Delta& other) const;
    // The change undoing this one, applied to base.
    Delta invert(const Delta& base) const;
    // Calls f(line, line attributes, index) for each line of a document; f
    // returns false to stop. A change's first non-insert ends the walk.
    void eachLine(const std::function<bool(const Delta&, const QJsonObject&, int)>& f,
                  const QString& newline = QStringLiteral("\n")) const;

    QJsonArray toJsonOps() const;
    // {"ops": [...]}
    QJsonObject toJson() const;

    bool operator==(const Delta& o) const { return ops_ == o.ops_; }

private:
    // push; true when the operation went to the end unmerged.
    bool append(const Op& op);
    // Pushes ops[from..] onto this, normalised.
    void appendAll(const QList<Op>& ops, qsizetype from);

    QList<Op> ops_;
};

} // namespace kesh::delta
