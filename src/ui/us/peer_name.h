#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace kesh::ui::us {

// A pair peer's display name and face address.
struct PeerLook {
    QString name;
    QString face;
    bool operator==(const PeerLook&) const = default;
};

// Names and faces of pair peers for the signed-in account.
namespace peer_info {
// Known at once: the one-to-one chat's show name and face, else what an
// earlier load found; nothing otherwise.
std::optional<PeerLook> now(const QString& userID);
// Finds them: now(), else the user's public record with the friend remark
// winning over the nickname. Never fails: nothing when no name is found.
QCoro::Task<std::optional<PeerLook>> load(QString userID);
} // namespace peer_info

// How a PeerName finds names; fromIm reads the signed-in account.
struct PeerNameSource {
    std::function<std::optional<PeerLook>(const QString&)> now;
    std::function<QCoro::Task<std::optional<PeerLook>>(QString)> load;

    static PeerNameSource fromIm();
};

// A view built by builder into a fresh host widget with the best name and
// face known for a user (the name falls back to the id, the face to empty),
// built again once a load finds them.
class PeerName : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<void(QWidget* host, const QString& name, const QString& face)>;

    PeerName(QString userID, Builder builder, PeerNameSource source = PeerNameSource::fromIm(), QWidget* parent = nullptr);

    const QString& userID() const { return userID_; }
    void setUserID(QString userID);
    // What the view shows now.
    PeerLook shown() const;

private:
    void build();
    QCoro::Task<> loadFor(QString userID);

    QString userID_;
    Builder builder_;
    PeerNameSource source_;
    std::optional<PeerLook> loaded_;
    QWidget* host_ = nullptr;
    PeerLook built_;
};

} // namespace kesh::ui::us
