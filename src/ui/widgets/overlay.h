#pragma once

#include <QWidget>

namespace kesh::ui {

// The top layer of a window, above every page, for toasts and banners. It lets
// clicks through except over entries that take input.
class OverlayLayer : public QWidget {
    Q_OBJECT
public:
    // The layer of the window holding context; created on first use. Nothing
    // for no context.
    static OverlayLayer* of(QWidget* context);

    // Puts an entry on top of the layer, placed by alignment (centre, top or
    // bottom) with the margin from that edge. The layer owns it.
    void insert(QWidget* entry, Qt::Alignment alignment = Qt::AlignCenter, int margin = 0);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* e) override;

private:
    explicit OverlayLayer(QWidget* window);
    void relayout();
    void follow();
};

} // namespace kesh::ui
