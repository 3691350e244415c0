#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

#include "src/api/articles/article_records.h"
#include "src/ui/article/article_calls.h"

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace kesh::ui::article {

// The byline under an article's title: the author (or the default name) and
// the day it was written when known.
QString articleByline(const QString& authorName, const std::optional<QDateTime>& createdAt);

// Reads one article; its author may delete it.
class ArticlePage : public QWidget {
    Q_OBJECT
public:
    ArticlePage(QString id, ArticleCalls calls, QWidget* parent = nullptr);

    enum class View { Loading, Failed, Shown };
    View view() const;
    QString errorText() const { return error_; }
    QString authorName() const { return authorName_; }
    const std::optional<api::Article>& article() const { return article_; }
    // Shown only to the author.
    QPushButton* deleteButton() const { return delete_; }
    // The texts of the shown article, top to bottom (title, byline, paragraphs).
    QStringList texts() const;
    // How many picture blocks are shown.
    int pictureCount() const;
    QList<QWidget*> pictures() const;

    QCoro::Task<> remove();

private:
    QCoro::Task<> load();
    void rebuild();
    bool onScreen() const;

    QString id_;
    ArticleCalls calls_;
    std::optional<api::Article> article_;
    QString authorName_;
    QString error_;
    QStackedLayout* stack_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* spinner_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLay_ = nullptr;
    QPushButton* delete_ = nullptr;
};

// Pushes the reader of article id from context.
QCoro::Task<> openArticle(QWidget* context, QString id, ArticleCalls calls);

} // namespace kesh::ui::article
