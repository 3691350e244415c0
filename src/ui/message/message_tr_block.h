#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace kesh::ui::message {

struct LayoutEnv;
struct Piece;
struct RowLayout;

// The translation of a message as its row shows it.
struct RowTranslation {
    enum class State { loading, done, failed };
    State state = State::loading;
    QString text;                // the translation under the text; empty when it replaced the text
    std::optional<QString> only; // shown in place of the text or caption
    bool fixLink = false;        // the correction link under a done translation
    bool operator==(const RowTranslation&) const = default;
};

// Whether the block under the text draws anything.
bool hasTranslationBlock(const std::optional<RowTranslation>& tr);

// Lays out the block under a text at pos within maxWidth: a hairline, then
// the translation, the correction link, the loading line or the failure
// with its retry. reserve: blank kept after the last line for the time.
// Returns the block's size (empty when it draws nothing).
QSizeF layoutTranslation(RowLayout& out, const std::optional<RowTranslation>& translation, const QColor& text, const QColor& meta, qreal maxWidth,
                         qreal reserve, const LayoutEnv& env, QPointF pos);
// Stretches the block's hairline to the bubble's far side, inset as on its near side.
void stretchTranslationRule(RowLayout& out, qreal bubbleLeft, qreal bubbleRight);
void paintTranslationPiece(QPainter& p, const Piece& piece, const LayoutEnv& env);

} // namespace kesh::ui::message
