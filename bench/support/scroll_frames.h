#pragma once

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

// Frame timings of scrolling a list, shared by the list benchmarks. Every
// function returns the frame times in milliseconds, sorted.
namespace kesh::bench {

// The frame budget at 60 Hz.
inline constexpr double kFrameBudgetMs = 16.7;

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

// This thread's processor time in milliseconds: unlike the wall clock, it
// does not count the time the thread waited for a processor on a busy machine.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The viewport painted into an image, as the window system would get it.
inline void paintViewport(QAbstractItemView* list, QImage& image)
{
    QPainter p(&image);
    list->viewport()->render(&p);
}

// From the bottom to the top, screens of the viewport's height per frame; each
// frame is the scroll and the viewport painted into an image.
inline std::vector<double> scrollUpPaintFrames(QAbstractItemView* list, double screens)
{
    QScrollBar* bar = list->verticalScrollBar();
    std::vector<double> frames;
    QImage viewport(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (int value = bar->maximum(); value > 0;) {
        value = std::max(0, value - int(list->viewport()->height() * screens));
        QElapsedTimer frame;
        frame.start();
        bar->setValue(value);
        paintViewport(list, viewport);
        frames.push_back(frame.nsecsElapsed() / 1e6);
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

inline double quantile(const std::vector<double>& sorted, double q)
{
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * q))];
}

inline size_t overBudget(const std::vector<double>& sorted)
{
    return size_t(sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), kFrameBudgetMs));
}

// "p50, p99, max, frames over the 60 Hz budget" of sorted frame times.
inline void printFrames(const char* label, const std::vector<double>& sorted)
{
    std::printf("%sp50 %.2f ms, p99 %.2f ms, max %.2f ms, %zu of %zu frames over %.1f ms\n", label,
                quantile(sorted, 0.50), quantile(sorted, 0.99), sorted.empty() ? 0 : sorted.back(),
                overBudget(sorted), sorted.size(), kFrameBudgetMs);
}

// The process's peak resident memory so far, in KiB (VmHWM: unlike the
// maximum getrusage() reports, it starts anew at exec, so a child started by
// a large parent reads its own).
inline long peakResidentKb()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

} // namespace kesh::bench
