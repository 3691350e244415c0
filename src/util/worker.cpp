/*
 * Reads a file by giving a callable that owns its path to onWorker, then awaiting the bytes.
 */
#include "src/util/worker.h"

#include <QFile>

namespace kesh {

QCoro::Task<std::optional<QByteArray>> readFileOnWorker(QString path)
{
    auto read = [path = std::move(path)]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = file.readAll();
        // readAll can return part of a file after a failed read, so the error state decides.
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        return bytes;
    };
    auto reading = onWorker(std::move(read));
    co_return co_await std::move(reading);
}

} // namespace kesh
