#pragma once

#include <QColor>
#include <QString>

namespace devserver {
class DevServer;
}

namespace devserver::stories {

// Writes a generated picture (a gradient between two colours with a few
// circles, 720 x 1280) into the media folder; gives its address, empty on failure.
QString samplePicture(DevServer& server, const QColor& from, const QColor& to, int seed);

// While demo accounts exist and none of them has a story alive, gives a few
// of them fresh stories made from generated pictures.
void ensureDemoStories(DevServer& server);

} // namespace devserver::stories
