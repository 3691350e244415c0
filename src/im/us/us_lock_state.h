#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kesh::im {

// The couple-space lock's settings as the server keeps them.
struct UsLockState {
    bool on = false;
    bool hidden = false; // read only while on
    qint64 autoLock = 60; // 0, 60 or 300 seconds
    qint64 updatedAt = 0;

    // Anything but an object reads as the default state.
    static UsLockState fromJson(const QJsonValue& v);
    QJsonObject toJson() const;
    bool operator==(const UsLockState&) const = default;
};

// The outcome of a PIN operation.
struct PinResult {
    enum class Kind { ok, wrong, wait, error };
    Kind kind = Kind::error;
    std::optional<qint64> left; // wrong: tries left when the server says
    qint64 wait = 0;            // wait: seconds
    QString message;            // error: display text

    static PinResult ok() { return {Kind::ok, std::nullopt, 0, {}}; }
    static PinResult wrong(std::optional<qint64> left = std::nullopt) { return {Kind::wrong, left, 0, {}}; }
    static PinResult waitFor(qint64 seconds) { return {Kind::wait, std::nullopt, seconds, {}}; }
    static PinResult error(QString message) { return {Kind::error, std::nullopt, 0, std::move(message)}; }
    bool isOk() const { return kind == Kind::ok; }
    bool operator==(const PinResult&) const = default;
};

// A PIN operation's result with the lock state the server answered.
struct PinReply {
    PinResult result;
    std::optional<QJsonValue> reply;
};

// Four to six ASCII digits.
bool validUsPin(const QString& text);
// A failed business call: 403 wrong ("left"), 429 wait ("wait", else 60), else an error.
PinResult pinResultOf(int status, const QJsonValue& data, const QString& message);

} // namespace kesh::im
