#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace kesh::ui::notes {

// A link in a note that is a video on our own server, as the player takes it;
// none for anything else.
std::optional<QString> noteVideoLink(const QString& link);

// Opens a link the user activated in a note: a video of our own server in the
// player, an http(s) or application link through the system; anything else
// (file:, javascript:, a custom scheme) is refused with a toast.
struct NoteLinkDeps {
    std::function<void(QWidget* context, QString video)> playVideo; // none: the in-app video viewer
    std::function<void(const QUrl& url)> launch;                    // none: the system's URL launcher
};
void openNoteLink(QWidget* context, const QString& link, const NoteLinkDeps& deps = {});

} // namespace kesh::ui::notes
