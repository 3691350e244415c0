/*
 * Holds the rules of the story editor as functions that keep no state between calls: filters,
 * overlays, render scale, upload limits and audience. The overlay functions leave their input
 * untouched and give a changed copy, which the caller has to store. Filter positions share one
 * numbering, in which 0 means no filter and the names from storyFilterNames() begin at 1;
 * counting, labelling and flinging all depend on it.
 */
#include "src/stories/story_editing.h"

#include "src/i18n/i18n.h"
#include "src/media/upload_limits.h"
#include "src/stories/story_filter.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace kesh::stories {

int storyFilterCount()
{
    return int(storyFilterNames().size()) + 1;
}

QString storyFilterAt(int index)
{
    // Position 1 is the first name, hence the shift. Zero, negative and too large positions all
    // give an empty name.
    return index <= 0 ? QString() : storyFilterNames().value(index - 1);
}

QString storyFilterLabel(int index)
{
    const QString name = storyFilterAt(index);
    if (name == QLatin1String("mono"))
        return t(QStringLiteral("story.filter.mono"));
    if (name == QLatin1String("warm"))
        return t(QStringLiteral("story.filter.warm"));
    if (name == QLatin1String("cool"))
        return t(QStringLiteral("story.filter.cool"));
    if (name == QLatin1String("vintage"))
        return t(QStringLiteral("story.filter.vintage"));
    if (name == QLatin1String("vivid"))
        return t(QStringLiteral("story.filter.vivid"));
    if (name == QLatin1String("fade"))
        return t(QStringLiteral("story.filter.fade"));
    // Also reached by a filter name that has no case above, so a new filter needs its own label
    // here.
    return t(QStringLiteral("story.filter.none"));
}

QString storyAudienceLabel(const QString& mode)
{
    if (mode == QLatin1String("square"))
        return t(QStringLiteral("story.who.square"));
    if (mode == QLatin1String("include"))
        return t(QStringLiteral("story.who.include"));
    if (mode == QLatin1String("exclude"))
        return t(QStringLiteral("story.who.exclude"));
    // An unknown mode is labelled as public too.
    return t(QStringLiteral("story.who.public"));
}

const QStringList& storyStickers()
{
    // Split at single spaces, so a doubled space would add an empty sticker. The space that ends
    // the first literal separates its last sticker from the first of the second.
    static const QStringList stickers = QStringLiteral(
        "😀 😂 🥰 😍 😎 🤩 😜 🥳 😭 😡 😱 🤔 👍 👏 🙏 💪 ✌️ 👌 ❤️ 💔 💯 🔥 ✨ ⭐ 🎉 🎂 🎁 🌹 🌸 🌈 ☀️ 🌙 ⚡ ❄️ ☕ 🍺 🍕 🍰 "
        "🐶 🐱 🐼 🦄 ⚽ 🏀 🎵 📷 ✈️ 🏖️").split(QLatin1Char(' '));
    return stickers;
}

const QStringList& storyTextColors()
{
    static const QStringList colors{QStringLiteral("#FFFFFF"), QStringLiteral("#000000"), QStringLiteral("#FF3B30"),
                                    QStringLiteral("#FF9500"), QStringLiteral("#FFCC00"), QStringLiteral("#34C759"),
                                    QStringLiteral("#007AFF"), QStringLiteral("#AF52DE")};
    return colors;
}

int flingFilter(int filter, double velocity)
{
    // Slower movements leave the filter as it is.
    if (std::abs(velocity) < 200)
        return filter;
    const int last = storyFilterCount() - 1;
    // A positive velocity goes to the previous filter, a negative one to the next, without
    // wrapping: from 2, a velocity of 500 gives 1, and from 0 it stays at 0.
    return std::clamp(velocity >= 0 ? filter - 1 : filter + 1, 0, last);
}

std::optional<QList<api::StoryOverlay>> appendOverlay(const QList<api::StoryOverlay>& overlays,
                                                      const api::StoryOverlay& overlay)
{
    // None tells the caller that the list is full, which an unchanged copy could not.
    if (overlays.size() >= kStoryOverlayLimit)
        return std::nullopt;
    QList<api::StoryOverlay> next = overlays;
    next.append(overlay);
    return next;
}

TextEdit applyStoryText(const QList<api::StoryOverlay>& overlays, std::optional<qsizetype> index, const QString& text,
                        const QString& color)
{
    const QString trimmed = text.trimmed();
    TextEdit out{overlays, false};
    // An index that no longer fits changes nothing and is not reported as refused; this must come
    // before the index is used.
    if (index && (*index < 0 || *index >= overlays.size()))
        return out;
    if (index) {
        // Clearing the text of an existing overlay deletes it, while blank text for a new one adds
        // nothing.
        if (trimmed.isEmpty())
            out.overlays.removeAt(*index);
        else
            out.overlays[*index] = overlays.at(*index).copyWith(trimmed, {}, {}, {}, {}, color);
        return out;
    }
    if (trimmed.isEmpty())
        return out;
    api::StoryOverlay added;
    added.kind = QStringLiteral("text");
    added.text = trimmed;
    added.color = color;
    // The limit matters only when adding; an existing text can still be edited in a full list.
    if (auto next = appendOverlay(overlays, added))
        out.overlays = *next;
    else
        out.refused = true;
    return out;
}

api::StoryOverlay wheelOverlay(const api::StoryOverlay& overlay, double dy, bool shift)
{
    // With shift the wheel turns the overlay by a fixed 0.1 per call, otherwise it scales it.
    if (shift)
        return overlay.copyWith({}, {}, {}, {}, overlay.rot + (dy >= 0 ? 0.1 : -0.1));
    // Growing multiplies and shrinking divides by the same factor, so one notch each way returns
    // to the old size, apart from rounding.
    return overlay.copyWith({}, {}, {}, dy < 0 ? overlay.scale * 1.1 : overlay.scale / 1.1);
}

double storyRenderRatio(double boxWidth, double mediaWidth, double mediaHeight)
{
    if (boxWidth <= 0)
        return 1;
    const double longer = std::max(mediaWidth, mediaHeight);
    // Caps the longer side at 2560 without enlarging smaller media. A 4000 by 3000 picture gets a
    // cut of 0.64, so in a box 400 wide the ratio is 4000 * 0.64 / 400 = 6.4.
    const double cut = longer > 0 ? std::min(1.0, 2560.0 / longer) : 1.0;
    // A box 200 wide would give 12.8 for the same picture and is held at 8; media narrower than
    // its box is held at 1.
    return std::clamp(mediaWidth * cut / boxWidth, 1.0, 8.0);
}

QString storyVideoType(const QString& path)
{
    // Only the file name is searched, so a dot in a folder name is not taken for the extension.
    // "clip.MOV" gives video/quicktime and "a.b.mp4" gives video/mp4.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    return ext == QLatin1String("mov") ? QStringLiteral("video/quicktime") : QStringLiteral("video/") + ext;
}

std::optional<QString> storyPublishRefusal(bool video, qint64 bytes, qint64 seconds)
{
    // For an image the length in seconds is ignored.
    if (!video)
        return media::checkSize(QStringLiteral("image"), bytes);
    // Size is tested before length, so a video that breaks both limits is refused for its size. A
    // value exactly at a limit passes.
    if (bytes > kStoryVideoMaxBytes)
        return t(QStringLiteral("story.videoTooBig"), {{QStringLiteral("n"), QStringLiteral("100")}});
    if (seconds > kStoryVideoMaxSeconds)
        return t(QStringLiteral("story.videoTooLong"), {{QStringLiteral("n"), QString::number(kStoryVideoMaxSeconds)}});
    return std::nullopt;
}

QString storyVisibilityLabel(const api::StoryVisibility& visibility)
{
    const QString& mode = visibility.mode;
    const TArgs n{{QStringLiteral("n"), QString::number(visibility.users.size())}};
    if (mode == QLatin1String("include"))
        return t(QStringLiteral("story.who.includeN"), n);
    if (mode == QLatin1String("exclude"))
        return t(QStringLiteral("story.who.excludeN"), n);
    // These two modes have no list of people, so the count goes unused and the general title
    // stands in front.
    const QString what = mode == QLatin1String("square") ? QStringLiteral("story.who.square") : QStringLiteral("story.who.public");
    return t(QStringLiteral("story.who.title")) + QStringLiteral(" · ") + t(what);
}

api::StoryVisibility chosenVisibility(const QString& mode, const QStringList& picked)
{
    api::StoryVisibility v;
    const bool listed = mode == QLatin1String("include") || mode == QLatin1String("exclude");
    // A list mode with nobody picked is not kept: "include" with an empty list gives the default
    // visibility, while "include" with two people keeps the mode and both of them. "square" needs
    // no list and ignores any that was picked.
    if (mode == QLatin1String("square") || (listed && !picked.isEmpty()))
        v.mode = mode;
    if (listed && !picked.isEmpty())
        v.users = picked;
    return v;
}

} // namespace kesh::stories
