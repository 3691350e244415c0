#pragma once

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

// Frame timings of scrolling a list, shared by the list benchmarks. Every
// function returns the frame times in milliseconds, sorted.
namespace kesh::bench {

// From the top to the bottom in steps of step pixels; each frame is the
// scroll and paint().
template <typename Paint>
std::vector<double> scrollDownFrames(QScrollBar* bar, int step, Paint paint)
{
    std::vector<double> frames;
    for (int y = 0; y <= bar->maximum(); y += step) {
        QElapsedTimer t;
        t.start();
        bar->setValue(y);
        paint();
        frames.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

// From the bottom to the top, screens of the viewport's height per frame; each
// frame is the viewport painted into an image after the scroll.
inline std::vector<double> scrollUpPaintFrames(QAbstractItemView* list, double screens)
{
    QScrollBar* bar = list->verticalScrollBar();
    std::vector<double> frames;
    QImage viewport(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (int value = bar->maximum(); value > 0;) {
        value = std::max(0, value - int(list->viewport()->height() * screens));
        bar->setValue(value);
        QElapsedTimer paint;
        paint.start();
        QPainter p(&viewport);
        list->viewport()->render(&p);
        p.end();
        frames.push_back(paint.nsecsElapsed() / 1e6);
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

inline double quantile(const std::vector<double>& sorted, double q)
{
    return sorted.empty() ? 0 : sorted[size_t(double(sorted.size()) * q)];
}

// "paint per frame: mean, p95, max" against the 60 Hz budget.
inline void printPaintPerFrame(const char* label, const std::vector<double>& sorted)
{
    double sum = 0;
    for (double f : sorted)
        sum += f;
    std::printf("%smean %.2f ms, p95 %.2f ms, max %.2f ms (target <= 16.7)\n", label,
                sorted.empty() ? 0 : sum / double(sorted.size()), quantile(sorted, 0.95),
                sorted.empty() ? 0 : sorted.back());
}

} // namespace kesh::bench
