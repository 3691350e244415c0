#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>

#include "openim/client/message_records.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kesh::ui::chat {

class ChatSearch;

// Who a hit is shown as: the channel for its posts, else the sender.
struct SearchFace {
    bool asChannel = false;
    QString id;
    QString name;
    QString face;
};

// The title bar in search mode: back, the field and, while it holds text, a clear button.
class ChatSearchBar : public QWidget {
    Q_OBJECT
public:
    ChatSearchBar(ChatSearch& search, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    void sync();

private:
    ChatSearch& search_;
    QLineEdit* field_ = nullptr;
    QToolButton* clear_ = nullptr;
};

// The navigation bar in the composer's place: the list toggle, the position
// label and the older and newer buttons.
class ChatSearchNav : public QWidget {
    Q_OBJECT
public:
    ChatSearchNav(ChatSearch& search, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    QToolButton* olderButton() const { return older_; }
    QToolButton* newerButton() const { return newer_; }
    void sync();

private:
    ChatSearch& search_;
    QToolButton* list_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* older_ = nullptr;
    QToolButton* newer_ = nullptr;
};

// The hit list over the timeline: hits with their snippets, or the
// searching, no-results and retry states.
class ChatSearchResults : public QWidget {
    Q_OBJECT
public:
    using FaceOf = std::function<SearchFace(const openim::Message&)>;
    using TextOf = std::function<QString(const openim::Message&)>;
    ChatSearchResults(ChatSearch& search, FaceOf face, TextOf text, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    void sync();

private:
    ChatSearch& search_;
    FaceOf face_;
    TextOf text_;
    QStackedWidget* stack_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* retry_ = nullptr;
    QListWidget* list_ = nullptr;
};

// A hit's text with the matches in the accent colour (rich text for a label).
QString snippetHtml(const QString& text, const QString& query, const QString& accent);

// A hit's text with its matches marked, on at most two lines: a longer text
// is cut on the second line with an ellipsis.
class SearchSnippet : public QLabel {
    Q_OBJECT
public:
    SearchSnippet(QString text, QString query, QColor accent, QWidget* parent = nullptr);
    // The text as shown, cut or whole.
    const QString& shownText() const { return shown_; }
    void refit(int width);
    // The text cut to two lines of width in font (matches measured bold).
    static QString fitted(const QString& text, const QFont& font, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString text_;
    QString query_;
    QColor accent_;
    QString shown_;
};

} // namespace kesh::ui::chat
