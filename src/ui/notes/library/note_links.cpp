/*
 * Sends an activated note link to the video player, to the system or to a refusing toast, testing
 * for a video first.
 */
#include "src/ui/notes/library/note_links.h"

#include "src/api/server_address.h"
#include "src/im/notes/note_rules.h"
#include "src/media/media_url.h"
#include "src/ui/viewer/media_pages.h"
#include "src/ui/widgets/toast.h"

#include <QDesktopServices>

namespace kesh::ui::notes {

std::optional<QString> noteVideoLink(const QString& link)
{
    const std::optional<QString> safe = media::safeMediaUrl(link);
    if (!safe || safe->isEmpty())
        return std::nullopt;
    const QString path = QUrl(*safe).path();
    // Compares the lower-cased text after the last dot: "/a/clip.v2.MP4" gives "mp4". Only the
    // URL's path is looked at, so a query after the file name does not matter.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                                    QStringLiteral("webm"), QStringLiteral("3gp"), QStringLiteral("mkv")};
    if (dot < 0 || !videos.contains(path.mid(dot + 1).toLower()))
        return std::nullopt;
    return api::origin().startsWith(QLatin1String("http:")) ? link : *safe;
}

void openNoteLink(QWidget* context, const QString& link, const NoteLinkDeps& deps)
{
    if (const std::optional<QString> video = noteVideoLink(link)) {
        if (deps.playVideo)
            deps.playVideo(context, *video);
        else
            [[maybe_unused]] auto playing = viewer::openVideo(context, *video);
        // A video link ends here and does not go through checkNoteLink.
        return;
    }
    // Only what the note rules allow reaches the system.
    const kesh::notes::LinkCheck check = kesh::notes::checkNoteLink(link);
    if (!check.open) {
        toast(context, check.refusal);
        return;
    }
    // StrictMode parses without correcting mistakes, so surrounding spaces are removed first.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (deps.launch)
        deps.launch(url);
    else
        QDesktopServices::openUrl(url);
}

} // namespace kesh::ui::notes
