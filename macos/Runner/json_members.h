#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kesh::host {

// The top-level members of a JSON object, each value kept as the text it was
// written with (so 1.0 stays 1.0 and large integers stay exact).
class JsonMembers {
public:
    struct Member {
        QString key;
        QByteArray value; // JSON text
    };

    // None when the text is not a JSON object. A repeated key keeps its last value.
    static std::optional<JsonMembers> parse(const QByteArray& text);

    bool contains(const QString& key) const;
    qsizetype size() const { return members_.size(); }
    const QList<Member>& members() const { return members_; }
    // Replaces the value of a key in place, or appends the member.
    void set(const QString& key, const QByteArray& valueText);
    QByteArray toJson() const;

    // The JSON text of a string value.
    static QByteArray stringText(const QString& value);

private:
    QList<Member> members_;
};

} // namespace kesh::host
