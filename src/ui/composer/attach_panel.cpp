/*
 * Asks in a sheet whether to take a photo or record a video, and recognises video files by their
 * extension. A clicked button closes the sheet with its mode as an int, which the waiting
 * coroutine turns back into a CameraMode.
 */
#include "src/ui/composer/attach_panel.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/ui/widgets/modal.h"

namespace kesh::ui::composer {

QCoro::Task<std::optional<CameraMode>> showCameraChoice(QWidget* context)
{
    auto* sheet = new ModalDialog(context, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("cameraChoice"));
    const auto entry = [sheet](const QString& key, const QString& glyph, const QString& name, CameraMode mode) {
        auto* b = new QPushButton(glyph + QStringLiteral("  ") + t(key), sheet->card());
        b->setObjectName(name);
        b->setProperty("kind", kTextButton);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 8px; font-size: 16px;"));
        QObject::connect(b, &QPushButton::clicked, sheet, [sheet, mode] { sheet->closeWith(int(mode)); });
        sheet->body()->addWidget(b);
    };
    entry(QStringLiteral("components.attachPanel.takePhoto"), QStringLiteral("\U0001F4F7"), QStringLiteral("camera-photo"),
          CameraMode::photo);
    entry(QStringLiteral("components.attachPanel.recordVideo"), QStringLiteral("\U0001F3A5"), QStringLiteral("camera-video"),
          CameraMode::video);
    auto running = sheet->run();
    const std::optional<QVariant> result = co_await std::move(running);
    // The optional itself is tested, not its value: photo is 0 as an int and still a real answer,
    // while a dismissed sheet gives no value.
    if (!result)
        co_return std::nullopt;
    co_return CameraMode(result->toInt());
}

bool isVideoExtension(const QString& path)
{
    // Only the part after the last dot counts: "clip.old.MP4" is compared as "mp4" and matches,
    // while "clip." gives an empty extension and does not.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("3gp"), QStringLiteral("mkv"),
                                    QStringLiteral("webm"), QStringLiteral("avi"), QStringLiteral("m4v")};
    return videos.contains(path.mid(dot + 1).toLower());
}

} // namespace kesh::ui::composer
