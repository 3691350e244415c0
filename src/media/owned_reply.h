#pragma once

#include <QNetworkReply>
#include <QPointer>

namespace kesh::media {

// A reply of a shared network manager owned by one request: aborted and freed
// when the owner is done with it. The manager's shut-down (exit, sign-out)
// frees it first; alive() then turns false and the owner must stop reading.
class OwnedReply {
public:
    explicit OwnedReply(QNetworkReply* reply) : reply_(reply) {}
    ~OwnedReply()
    {
        if (!reply_)
            return;
        if (!reply_->isFinished())
            reply_->abort();
        reply_->deleteLater();
    }
    OwnedReply(const OwnedReply&) = delete;
    OwnedReply& operator=(const OwnedReply&) = delete;

    bool alive() const { return !reply_.isNull(); }
    QNetworkReply* get() const { return reply_.data(); }
    QNetworkReply* operator->() const { return reply_.data(); }

private:
    QPointer<QNetworkReply> reply_;
};

} // namespace kesh::media
