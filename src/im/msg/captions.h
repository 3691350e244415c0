#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"

// Captions of pictures, videos and files: the extension field "caption",
// trimmed and at most 1024 runes (code points).
namespace kesh::im::msg {

inline constexpr qsizetype kCaptionRunes = 1024;

// Code points of the text.
qsizetype runeCount(const QString& text);
// The first n code points of the text.
QString firstRunes(const QString& text, qsizetype n);

bool captionKind(const openim::Message& message);
// The trimmed caption of a caption kind that is not view-once; else empty.
QString captionOf(const openim::Message& message);
// ex with the trimmed caption set (cut to 1024 runes), or removed when the
// caption is empty; ex unchanged when there is nothing to set or remove.
std::optional<QString> exWithCaption(const std::optional<QString>& ex, const QString& caption);
// exWithCaption of ex with the message's caption, when it has one.
std::optional<QString> withCaptionOf(const std::optional<QString>& ex, const openim::Message& message);
// Runes left before the limit; negative when the text is too long.
qsizetype captionLeft(const QString& text);

// Sends items in order, each with the trimmed caption until one send reports
// success; later items go without it. A failing send's error passes.
template <typename Item>
QCoro::Task<> sendEach(QList<Item> items, QString caption, std::function<QCoro::Task<bool>(Item, QString)> send)
{
    caption = caption.trimmed();
    for (Item& item : items) {
        QCoro::Task<bool> sending = send(item, caption);
        const bool sent = co_await std::move(sending);
        if (sent)
            caption.clear();
    }
}

// An editing value of a text field: the text and the caret (UTF-16 index).
struct EditValue {
    QString text;
    qsizetype caret = 0;
    friend bool operator==(const EditValue&, const EditValue&) = default;
};

// The caption field's filter: a new value of at most 1024 runes is taken; a
// field already at the limit keeps its old value; a longer new value is cut
// to 1024 runes with the caret at its end.
struct CaptionLimit {
    EditValue formatEditUpdate(const EditValue& oldValue, const EditValue& newValue) const;
};

} // namespace kesh::im::msg
