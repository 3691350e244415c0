#pragma once

#include "server/core/dev_server.h"

#include <QList>
#include <QString>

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
    QString name;
    QString url; // of the Ogg file
    int seconds = 0;
};

// The folder the build made the samples in.
QString samplesFolder();

// The clips found in the samples folder, each copied once into the server's
// media folder. A missing clip is logged and left out.
QList<SampleClip> sampleClips(DevServer& server);
QList<SampleTrack> sampleTracks(DevServer& server);

} // namespace devserver::square
