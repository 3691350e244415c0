#pragma once

#include "src/api/square/feed_records.h"

#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace kesh::ui::feed {

// A list of rows paged by a server cursor: the first page when made, the
// next one near the end; its footer shows loading, an error with retry, or
// the empty text.
class PagedRows : public QWidget {
    Q_OBJECT
public:
    struct Page {
        QList<std::pair<QString, QString>> rows; // (id, text)
        std::optional<QString> next;
    };
    using Fetch = std::function<QCoro::Task<Page>(QString cursor)>;

    PagedRows(Fetch fetch, QString emptyText, std::function<void(const QString& id)> open, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    QLabel* footer() const { return footer_; }
    bool done() const { return done_; }
    QCoro::Task<> more();

private:
    Fetch fetch_;
    QString emptyText_;
    QListWidget* list_;
    QLabel* footer_;
    QPushButton* retry_;
    QString cursor_;
    bool loading_ = false;
    bool done_ = false;
};

// The square search: recent searches and hot topics before a search; notes,
// users and topics found, each paged, after one.
class SquareSearchPage : public QWidget {
    Q_OBJECT
public:
    explicit SquareSearchPage(QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* goButton() const { return go_; }
    const QString& query() const { return query_; }
    const QStringList& recent() const { return recent_; }
    QTabWidget* results() const { return results_; }
    QWidget* suggestions() const { return suggestions_; }
    // Searches for text (normalised); a blank text does nothing.
    void go(const QString& text);

private:
    void saveRecent(const QStringList& list);
    void showSuggestions();
    void showResults();
    QCoro::Task<> loadHot();

    QLineEdit* field_;
    QPushButton* go_;
    QVBoxLayout* body_;
    QWidget* suggestions_ = nullptr;
    QTabWidget* results_ = nullptr;
    QString query_;
    QStringList recent_;
    std::optional<QList<kesh::api::TopicCount>> hot_;
};

// The notes of one topic in a waterfall.
class TopicNotesPage : public QWidget {
    Q_OBJECT
public:
    explicit TopicNotesPage(QString topic, QWidget* parent = nullptr);
};

// The preferences key of the signed-in user's recent searches.
QString squareRecentKey();

} // namespace kesh::ui::feed
