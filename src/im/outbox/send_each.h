#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh::im {

// Sends the items one after another with one caption: the trimmed caption
// goes with each item until a send reports success, and every later item gets
// none. A failing send's error passes and stops the batch there.
template <typename Item>
QCoro::Task<> sendEach(QList<Item> items, QString caption, std::function<QCoro::Task<bool>(Item, QString)> send)
{
    QString current = caption.trimmed();
    for (const Item& item : items) {
        QCoro::Task<bool> sending = send(item, current);
        const bool sent = co_await std::move(sending);
        if (sent)
            current.clear();
    }
}

} // namespace kesh::im
