#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace devserver::tiles {

struct TileAddress {
    int z = 0;
    int x = 0;
    int y = 0;
};

inline constexpr int kMaxZoom = 18;

// The tile of a path's three parts ("7", "104", "52.png"): plain decimal
// numbers without leading zeros, a zoom of 0 to 18 and a column and row inside
// 0 to 2^z - 1; none for anything else.
std::optional<TileAddress> parseTile(const QString& z, const QString& x, const QString& yPng);

// A 256 by 256 PNG: a plain land colour, a grid and the tile's z/x/y.
QByteArray drawTile(const TileAddress& tile);

} // namespace devserver::tiles
