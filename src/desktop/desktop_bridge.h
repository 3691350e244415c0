#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kesh {

// The application side of the "kesh/desktop" channel to the host program.
// Wrappers catch nothing: an error reply, a missing host handler or a reply of
// the wrong type fails their task. A null reply maps to false, an empty list or
// no image.
class DesktopBridge {
public:
    static constexpr const char* kChannel = "kesh/desktop";

    static QCoro::Task<bool> requestNotify();
    static QCoro::Task<> notify(QString id, QString title, QString body);
    static QCoro::Task<> clearNotifications(std::optional<QString> id = std::nullopt);
    static QCoro::Task<> chime();
    static QCoro::Task<> attention(bool call = false);
    static QCoro::Task<> setBadge(qint64 n);
    static QCoro::Task<bool> setHotKey(QString combo);
    // PNG bytes, or empty when the pasteboard holds no image.
    static QCoro::Task<QByteArray> clipboardImage();
    static QCoro::Task<QStringList> clipboardFiles();
    static QCoro::Task<bool> setClipboardImage(QByteArray png);
    static QCoro::Task<bool> setClipboardFiles(QStringList paths);
    static QCoro::Task<bool> screenAccess();
    static QCoro::Task<> openScreenSettings();
    static QCoro::Task<> activate();
    static QCoro::Task<bool> hideWindow();

    // Run when the host reports the global hot key; a later fill replaces it.
    static void setOnHotKey(std::function<void()> routine);
    // Run with the conversation identifier of a clicked notification.
    static void setOnOpenChat(std::function<void(const QString&)> routine);

    // Installs the handler of the host's calls; calling it again changes nothing.
    static void listen();
};

} // namespace kesh
