#!/bin/bash
# Makes the development server's sample media once, at build time, into the
# folder given: short VP8/Opus clips in WebM with a JPEG poster each, and
# Opus tracks in Ogg. A sample that fails is reported and left out; the
# server serves whatever is there.
set -u
out=$1
mkdir -p "$out"
if ! command -v gst-launch-1.0 >/dev/null 2>&1; then
    echo "make_samples: gst-launch-1.0 is missing; no sample media" >&2
    touch "$out/stamp"
    exit 0
fi

# name pattern width height frames bitrate wave (every pattern scrolls; the
# zone plate also changes over time)
clip() {
    local name=$1 pattern=$2 w=$3 h=$4 frames=$5 rate=$6 wave=$7
    local audio=$((frames * 50 / 30))
    if gst-launch-1.0 -q -e \
        videotestsrc num-buffers="$frames" pattern="$pattern" horizontal-speed=4 kx2=20 ky2=20 kt=1 ! "video/x-raw,width=$w,height=$h,framerate=30/1" \
        ! vp8enc deadline=1 target-bitrate="$rate" end-usage=cbr ! webmmux name=mux ! filesink location="$out/$name.webm.part" \
        audiotestsrc num-buffers="$audio" samplesperbuffer=960 wave="$wave" ! audio/x-raw,rate=48000 ! opusenc ! mux. &&
       gst-launch-1.0 -q videotestsrc num-buffers=1 pattern="$pattern" ! "video/x-raw,width=$w,height=$h" \
        ! jpegenc ! filesink location="$out/$name.jpg"; then
        mv "$out/$name.webm.part" "$out/$name.webm"
    else
        echo "make_samples: clip $name failed" >&2
        rm -f "$out/$name.webm.part" "$out/$name.jpg"
    fi
}

# name seconds frequency wave
track() {
    local name=$1 seconds=$2 freq=$3 wave=$4
    if ! gst-launch-1.0 -q -e audiotestsrc num-buffers=$((seconds * 48000 / 1024)) samplesperbuffer=1024 wave="$wave" freq="$freq" \
        ! audio/x-raw,rate=48000 ! opusenc ! oggmux ! filesink location="$out/$name.ogg"; then
        echo "make_samples: track $name failed" >&2
        rm -f "$out/$name.ogg"
    fi
}

clip clip-ball ball 540 960 150 600000 sine
clip clip-bars smpte 540 960 150 4000000 ticks
clip clip-wheel pinwheel 960 540 120 1500000 sine
clip clip-circles circular 640 360 90 800000 pink-noise
clip clip-gradient gradient 540 960 240 1000000 sine
clip clip-zones zone-plate 960 540 180 2500000 ticks
track track-relax 12 262 sine
track track-happy 12 392 triangle
track track-lyrical 12 330 sine
track track-travel 12 440 triangle
track track-electronic 12 220 square
track track-ambient 125 196 sine
touch "$out/stamp"
