#pragma once

#include "server/core/dev_server.h"

#include <QList>
#include <QString>

#include <optional>

// The sample clips and tracks made at build time, served like uploads.
namespace devserver::square {

struct SampleClip {
    QString name;   // "clip-ball", …
    QString url;    // of the WebM file
    QString poster; // of its JPEG poster
    int w = 0;
    int h = 0;
    int seconds = 0;
};

struct SampleTrack {
    QString id;       // "track-relax", …
    QString title;
    QString category; // "relax", "happy", "lyrical", "travel", "electronic" or "ambient"
    QString url;      // of the Ogg file
    int seconds = 0;
};

// The folder the build made the samples in.
QString samplesFolder();

// The clips found in the samples folder, each copied once into the server's
// media folder. A missing clip is logged and left out.
QList<SampleClip> sampleClips(DevServer& server);
QList<SampleTrack> sampleTracks(DevServer& server);
// A track of the catalogue whose file was made, without its address.
std::optional<SampleTrack> catalogueTrack(const QString& id);

} // namespace devserver::square
