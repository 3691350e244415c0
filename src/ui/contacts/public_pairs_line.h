#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/ui/contacts/profile_source.h"

class QVBoxLayout;

namespace kesh::ui::contacts {

// A user's public pairs, one card per pair in the server's order; a tap
// gives the peer's id. Empty (and taking no room) until pairs arrive.
class PublicPairsLine : public QWidget {
    Q_OBJECT
public:
    PublicPairsLine(QString userID, ProfileSource source, std::function<void(const QString& peer)> onTap,
                    QWidget* parent = nullptr);

    const QList<api::PublicPair>& pairs() const { return pairs_; }

private:
    QCoro::Task<> fetch();
    void build(const QHash<QString, openim::UserInfo>& people);

    QString userID_;
    ProfileSource s_;
    std::function<void(const QString&)> onTap_;
    QList<api::PublicPair> pairs_;
    QVBoxLayout* col_;
};

} // namespace kesh::ui::contacts
