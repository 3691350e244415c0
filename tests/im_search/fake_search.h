#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

#include "src/im/search/msg_pager.h"
#include "src/util/one_shot.h"

namespace kesh::im::search::test {

inline openim::Message hit(const QString& id)
{
    openim::Message m;
    m.clientMsgID = id;
    m.contentType = 101;
    return m;
}

inline SearchPage pageOf(const QStringList& ids, qint64 next)
{
    SearchPage page;
    for (const QString& id : ids)
        page.messages.append(hit(id));
    page.next = next;
    return page;
}

inline QCoro::Task<SearchPage> ready(SearchPage page) { co_return page; }
inline QCoro::Task<SearchPage> failing(QString why)
{
    throw std::runtime_error(why.toStdString());
    co_return SearchPage();
}

// A server of `total` hits "m<seq>", newest (seq = total) first; a cursor is the
// seq a page ends before, and a page holds `pageSize` hits.
inline SearchPage serverPage(int total, int pageSize, qint64 cursor)
{
    const qint64 top = cursor == 0 ? total : cursor - 1;
    QStringList ids;
    qint64 seq = top;
    for (; seq >= 1 && ids.size() < pageSize; --seq)
        ids << QStringLiteral("m%1").arg(seq);
    return pageOf(ids, seq >= 1 ? seq + 1 : 0);
}

// Records the cursors asked for and answers from `answer`, or holds every
// answer until the test settles it.
struct FakeSearch {
    QList<qint64> asked;
    std::function<SearchPage(qint64)> answer;
    bool hold = false;
    bool fail = false;
    QList<OneShot<SearchPage>> held;

    MsgPager::Fetch fetch()
    {
        return [this](qint64 cursor) -> QCoro::Task<SearchPage> {
            asked << cursor;
            if (fail)
                return failing(QStringLiteral("offline"));
            if (hold) {
                OneShot<SearchPage> pending;
                held << pending;
                return pending.wait();
            }
            return ready(answer(cursor));
        };
    }
};

} // namespace kesh::im::search::test
