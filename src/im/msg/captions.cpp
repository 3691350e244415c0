/*
 * Reads and writes the caption kept in a message's ex JSON, and limits its length while it is
 * typed. Lengths count code points, whereas QString indexes UTF-16 units, so text passes through
 * UCS-4 to be counted or cut. Changes go through readEx and writeEx, which keeps the other fields
 * of a readable ex.
 */
#include "src/im/msg/captions.h"

#include "src/im/burn/burn_messages.h"
#include "src/im/msg/ex_json.h"
#include "src/im/msg/message_kinds.h"

namespace kesh::im::msg {

qsizetype runeCount(const QString& text)
{
    return text.toUcs4().size();
}

QString firstRunes(const QString& text, qsizetype n)
{
    const QList<uint> runes = text.toUcs4();
    if (runes.size() <= n)
        return text;
    // Cutting in UCS-4 keeps surrogate pairs whole: an emoji beyond U+FFFF is one rune but two
    // QString units.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(runes.constData()), n);
}

bool captionKind(const openim::Message& message)
{
    return isCaptionKind(message.contentType.value_or(0));
}

QString captionOf(const openim::Message& message)
{
    if (!captionKind(message) || !message.ex || !message.ex->contains(QLatin1String("caption")) || isOnce(message))
        return {};
    const QJsonValue caption = readEx(*message.ex).value(QLatin1String("caption"));
    return caption.isString() ? caption.toString().trimmed() : QString();
}

std::optional<QString> exWithCaption(const std::optional<QString>& ex, const QString& caption)
{
    // The cut may end just after a blank, hence the second trim.
    const QString text = firstRunes(caption.trimmed(), kCaptionRunes).trimmed();
    QJsonObject object = readEx(ex.value_or(QString()));
    if (!text.isEmpty()) {
        object.insert(QStringLiteral("caption"), text);
        return writeEx(object);
    }
    if (object.contains(QLatin1String("caption"))) {
        object.remove(QLatin1String("caption"));
        return writeEx(object);
    }
    // Returned as it came, so an absent ex stays absent and its text is not rewritten.
    return ex;
}

std::optional<QString> withCaptionOf(const std::optional<QString>& ex, const openim::Message& message)
{
    const QString caption = captionOf(message);
    return caption.isEmpty() ? ex : exWithCaption(ex, caption);
}

qsizetype captionLeft(const QString& text)
{
    return kCaptionRunes - runeCount(text);
}

EditValue CaptionLimit::formatEditUpdate(const EditValue& oldValue, const EditValue& newValue) const
{
    if (runeCount(newValue.text) <= kCaptionRunes)
        return newValue;
    if (runeCount(oldValue.text) >= kCaptionRunes)
        return oldValue;
    const QString cut = firstRunes(newValue.text, kCaptionRunes);
    // The caret counts UTF-16 units: 1024 such emoji put it at 2048.
    return EditValue{cut, cut.size()};
}

} // namespace kesh::im::msg
