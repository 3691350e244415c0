/*
 * Keeps track of which joined groups are channels and caches loaded channel settings. start adds
 * the saved ids first, so answers exist before the SDK replies, then launches refresh, which
 * corrects them from the full list of joined groups. Single lookups and group changes go through
 * check and note into set, the one place that raises the tick and saves. Membership is answered
 * from a hash set, while a parallel list holds the same ids in the order they were added; both
 * must change together. The host has to be set before start, or nothing is loaded, watched or
 * refreshed.
 */
#include "src/im/channels/channel_book.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace kesh::channels {

ChannelBook& ChannelBook::I()
{
    // Never deleted, so its destructor does not run at process exit, when other statics may
    // already be gone.
    static ChannelBook* book = new ChannelBook();
    return *book;
}

ChannelBook::ChannelBook(QObject* parent) : QObject(parent) {}

void ChannelBook::setHost(std::shared_ptr<ChannelHost> host)
{
    host_ = std::move(host);
}

bool ChannelBook::isChannel(const std::optional<QString>& groupID) const
{
    return groupID && set_.contains(*groupID);
}

void ChannelBook::set(const QString& groupID, bool channel)
{
    // Returns when nothing would change, so noting the same group again neither raises the tick
    // nor writes the setting. An unknown group noted as no channel ends here too, since false
    // equals false.
    if (groupID.isEmpty() || set_.contains(groupID) == channel)
        return;
    if (channel) {
        set_.insert(groupID);
        order_.append(groupID);
    } else {
        set_.remove(groupID);
        order_.removeAll(groupID);
    }
    tick_.set(tick_.value() + 1);
    save();
}

void ChannelBook::save()
{
    // Stored as a compact JSON array such as ["g1","g2"], the form start reads back.
    if (host_)
        host_->saveSetting(kSettingKey, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(order_)).toJson(QJsonDocument::Compact)));
}

void ChannelBook::note(const openim::GroupInfo& group)
{
    set(group.groupID.value_or(QString()), isChannelGroup(group));
}

QCoro::Task<> ChannelBook::ensure(QString groupID)
{
    if (groupID.isEmpty() || set_.contains(groupID) || lookedUp_.contains(groupID))
        co_return;
    // Marked before the wait, so a second call during the lookup returns at once. A lookup that
    // fails stays marked and is not repeated by ensure, though check can still be called directly.
    lookedUp_.insert(groupID);
    co_await check(groupID);
}

QCoro::Task<bool> ChannelBook::check(QString groupID)
{
    if (groupID.isEmpty())
        co_return false;
    // The book may be destroyed during any co_await, so self is tested before members are used
    // again. The copied pointer keeps this host alive even if setHost replaces it meanwhile.
    QPointer<ChannelBook> self(this);
    std::shared_ptr<ChannelHost> host = host_;
    if (!host)
        co_return isChannel(groupID);
    try {
        co_await host->untilReady();
        if (!self)
            co_return false;
        const QStringList ids(groupID);
        const QList<openim::GroupInfo> groups = co_await host->groupsInfo(ids);
        if (!self)
            co_return false;
        // An empty answer changes nothing: the group keeps whatever state it had.
        if (!groups.isEmpty())
            note(groups.first());
    } catch (...) {
        // Answered from the set below.
    }
    if (!self)
        co_return false;
    co_return isChannel(groupID);
}

void ChannelBook::start()
{
    // Makes a refresh begun by an earlier start stop at its next check, so its older list cannot
    // overwrite newer records.
    ++generation_;
    bool changed = false;
    if (host_) {
        const QJsonDocument doc = QJsonDocument::fromJson(host_->loadSetting(kSettingKey).toUtf8());
        if (doc.isArray()) {
            for (const QJsonValue& v : doc.array()) {
                const QString id = v.toString();
                // Saved ids are added to those already known, skipping repeats and non-text
                // entries. They bypass set, so the whole load raises the tick once at most and
                // does not write back what was just read.
                if (v.isString() && !id.isEmpty() && !set_.contains(id)) {
                    set_.insert(id);
                    order_.append(id);
                    changed = true;
                }
            }
        }
        // A second start with the same host must not subscribe again, or every group change would
        // be looked up twice.
        if (listening_ != host_.get()) {
            listening_ = host_.get();
            QPointer<ChannelBook> self(this);
            host_->listenGroupChanges(this, [self](const QString& groupID) {
                // The returned task is dropped, but a QCoro task starts at once and runs on
                // without being awaited. check catches failures itself, so none is lost here.
                if (self)
                    self->check(groupID);
            });
        }
    }
    if (changed)
        tick_.set(tick_.value() + 1);
    refresh();
}

QCoro::Task<> ChannelBook::refresh()
{
    QPointer<ChannelBook> self(this);
    std::shared_ptr<ChannelHost> host = host_;
    const quint64 generation = generation_;
    if (!host)
        co_return;
    auto current = [&] { return self && self->generation_ == generation; };
    try {
        co_await host->untilReady();
        if (!current())
            co_return;
        QSet<QString> seen;
        for (qint64 offset = 0;; offset += kPageSize) {
            const QList<openim::GroupInfo> page = co_await host->joinedGroupListPage(offset, kPageSize);
            if (!current())
                co_return;
            for (const openim::GroupInfo& g : page) {
                note(g);
                if (isChannelGroup(g))
                    seen.insert(g.groupID.value_or(QString()));
            }
            // A short page is the last one: 450 groups arrive as 200, 200 and 50, while exactly
            // 400 take a third, empty page to finish.
            if (page.size() < kPageSize)
                break;
        }
        // Loops over a copy because set removes ids from order_ on the way. This is reached only
        // after every page has arrived; a failure jumps to the catch, so a partial list never
        // drops a channel.
        for (const QString& id : QStringList(order_)) {
            if (!seen.contains(id))
                set(id, false);
        }
    } catch (...) {
        // What was recorded stays.
    }
}

QCoro::Task<api::ChannelInfo> ChannelBook::load(QString groupID)
{
    QPointer<ChannelBook> self(this);
    std::shared_ptr<ChannelHost> host = host_;
    // Thrown inside the coroutine, so the caller meets it when awaiting the task.
    if (!host)
        throw std::runtime_error("the channel book has no host");
    api::ChannelInfo info = co_await host->channelInfo(groupID);
    // Only the caching depends on the book still existing; the caller gets the settings either
    // way.
    if (self)
        self->infos_.insert(groupID, info);
    co_return info;
}

std::optional<api::ChannelInfo> ChannelBook::infoOf(const QString& groupID) const
{
    const auto it = infos_.constFind(groupID);
    if (it == infos_.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<> ChannelBook::waitJoined(QString groupID)
{
    QPointer<ChannelBook> self(this);
    std::shared_ptr<ChannelHost> host = host_;
    if (!host || groupID.isEmpty())
        co_return;
    const QStringList ids(groupID);
    // Twelve tries with a pause of 400 ms after each come to about 4.8 seconds plus the time of
    // the calls. After that it ends without an error and without recording anything.
    for (int attempt = 0; attempt < kJoinTries; ++attempt) {
        try {
            const QList<openim::GroupInfo> groups = co_await host->groupsInfo(ids);
            const QStringList me(host->myUserID());
            const QList<openim::GroupMembersInfo> members = co_await host->groupMembersInfo(groupID, me);
            if (!self)
                co_return;
            // Both answers are needed, as the group may be visible before my own member record is.
            if (!groups.isEmpty() && !members.isEmpty()) {
                note(groups.first());
                co_return;
            }
        } catch (...) {
            // Tried again after the pause.
        }
        if (!self)
            co_return;
        co_await host->pause(kJoinPauseMs);
        if (!self)
            co_return;
    }
}

} // namespace kesh::channels

#include "moc_channel_book.cpp"
