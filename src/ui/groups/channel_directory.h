/*
 * Declares a widget that lists channel cards and receives both its data source and its response to
 * a tap as callbacks. The fetch callback is a coroutine that takes the search text and an offset,
 * and fromIm makes such a pair for the IM service.
 */
#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/api/channels/channel_records.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kesh::im {
class Im;
}

namespace kesh::ui::groups {

class PersonListView;

struct ChannelDirectoryDeps {
    std::function<QCoro::Task<QList<api::ChannelCard>>(QString query, qint64 offset)> fetch;
    // A tapped row (openChannelCard).
    std::function<void(QWidget* context, api::ChannelCard card)> open;

    static ChannelDirectoryDeps fromIm(im::Im* im);
};

// The searchable, paged list of public channels. It loads when first shown
// and keeps its state while hidden.
class ChannelDirectory : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPage = 20;

    explicit ChannelDirectory(ChannelDirectoryDeps deps, QWidget* parent = nullptr);

    // Refers to the widget's own list, so a caller that needs the cards beyond a later load must
    // copy them.
    const QList<api::ChannelCard>& cards() const { return cards_; }
    bool loading() const { return loading_; }
    bool atEnd() const { return atEnd_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QCoro::Task<> load(bool more);
    void show();

    ChannelDirectoryDeps deps_;
    QList<api::ChannelCard> cards_;
    QString query_;
    bool started_ = false;
    // True from the start, so that loading() does not report an idle, empty list before the first
    // fetch.
    bool loading_ = true;
    bool atEnd_ = false;
    bool failed_ = false;
    quint64 generation_ = 0;
    QLineEdit* search_ = nullptr;
    QWidget* spinner_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* none_ = nullptr;
    PersonListView* list_ = nullptr;
    QWidget* footer_ = nullptr;
    QWidget* footerSpinner_ = nullptr;
    QPushButton* more_ = nullptr;
};

} // namespace kesh::ui::groups
