/*
 * Builds the widgets of the chat search: the title bar with the field, the navigation bar, the hit
 * list and the two-line snippet in each hit. Clicks and edits are passed to ChatSearch, and the
 * widgets read its state and its pager back in their sync() methods, which also reapply the
 * theme's colours. The navigation bar and the hit list sync themselves on each changed(); the
 * title bar connects only to the focus signals, so its sync() has to be called from outside. Hits
 * are addressed by their index in the pager, which each list item carries.
 */
#include "src/ui/chat/chat_search_view.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/home/list_time.h"
#include "src/im/search/hit_text.h"
#include "src/theme/tg.h"
#include "src/ui/chat/chat_search.h"
#include "src/ui/widgets/elided_label.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui::chat {

namespace {

constexpr int kSearchNavHeight = 52;
// How close to the end of the list, in pixels, scrolling asks for the next page.
constexpr int kSearchMoreSlackPx = 300;

// The name serves stylesheets and lookups. The tip is a translation key, used for the accessible
// name too, because the button shows only an icon.
QToolButton* searchTool(QWidget* parent, const QString& name, const QString& icon, const QString& tip)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(lineIcon(icon, tg(parent).textPrimary, 20));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(t(tip));
    b->setAccessibleName(t(tip));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

SearchSnippet::SearchSnippet(QString text, QString query, QColor accent, QWidget* parent)
    : QLabel(parent), text_(std::move(text)), query_(std::move(query)), accent_(std::move(accent))
{
    setObjectName(QStringLiteral("chatSearchSnippet"));
    // The text is set as HTML by refit(), so the format is fixed rather than guessed from the
    // content.
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    // A small minimum lets the layout make the label narrower than its text would ask for.
    setMinimumWidth(10);
    // A provisional width, so that there is a shown text before the layout gives the real one.
    refit(200);
}

// Lays the text out line by line and remembers where the second line starts. Only when a third
// line exists is the text cut: the first line stays whole and everything after it is elided to one
// width. If the lines start at 0, 10 and 20, the result is the first 10 characters plus the elided
// rest from 10 on.
QString SearchSnippet::fitted(const QString& text, const QFont& font, int width)
{
    // Measured with the matches' weight, so the drawn lines are never longer.
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    QTextLayout layout(text, bold);
    QTextOption option;
    // A word longer than the line, such as a web address, is broken inside rather than running
    // past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int secondStart = -1, lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next line is created, since it decides how many
        // characters this line takes.
        line.setLineWidth(width);
        if (++lines == 2)
            secondStart = line.textStart();
        // A third line already proves that the text is too long, so the rest need not be laid out.
        if (lines > 2)
            break;
    }
    layout.endLayout();
    if (lines <= 2)
        return text;
    return text.left(secondStart) + QFontMetrics(bold).elidedText(text.mid(secondStart), Qt::ElideRight, width);
}

// Starts from the full text each time, so a label that grows wider gets back what was cut before.
// Widths below 10, including negative ones from a narrow list, count as 10.
void SearchSnippet::refit(int width)
{
    shown_ = fitted(text_, font(), std::max(width, 10));
    setText(snippetHtml(shown_, query_, accent_.name()));
}

void SearchSnippet::resizeEvent(QResizeEvent* event)
{
    // The contents rectangle leaves out the label's margins, so the text is fitted to the space it
    // can really use.
    refit(contentsRect().width());
    QLabel::resizeEvent(event);
}

// Matching works on the raw text and each piece is escaped afterwards, so a "<" in a message is
// shown as a character and no match can split an HTML entity.
QString snippetHtml(const QString& text, const QString& query, const QString& accent)
{
    QString out;
    for (const auto& [piece, match] : im::search::matchParts(text, query)) {
        // The two-argument arg() fills both places in one pass, so a "%1" inside the message or
        // query is not replaced by the colour.
        if (match)
            out += QStringLiteral("<span style=\"color:%1; font-weight:600\">%2</span>").arg(accent, piece.toHtmlEscaped());
        else
            out += piece.toHtmlEscaped();
    }
    return out;
}

ChatSearchBar::ChatSearchBar(ChatSearch& search, QWidget* parent) : QWidget(parent), search_(search)
{
    setObjectName(QStringLiteral("chatSearchBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 12, 6);
    row->setSpacing(0);
    auto* back = searchTool(this, QStringLiteral("chatSearchBack"), QStringLiteral("back"), QStringLiteral("common.close"));
    connect(back, &QToolButton::clicked, this, [this] { search_.closeSearch(); });
    row->addWidget(back);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("chatSearchField"));
    field_->setFrame(false);
    field_->setPlaceholderText(t(QStringLiteral("chatSearch.placeholder")));
    field_->setAccessibleName(t(QStringLiteral("chatSearch.placeholder")));
    QFont f = field_->font();
    f.setPixelSize(17);
    field_->setFont(f);
    row->addWidget(field_, 1);
    clear_ = searchTool(this, QStringLiteral("chatSearchClear"), QStringLiteral("close"), QStringLiteral("chatSearch.clear"));
    clear_->hide();
    row->addWidget(clear_);
    // textEdited reports only the user's typing, so the setText() in sync() does not start another
    // search.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        search_.textChanged(text);
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { search_.submit(); });
    // Clearing by code does not emit textEdited, so this handler hides the button and reports the
    // empty text itself. The old results go once the debounce has run.
    connect(clear_, &QToolButton::clicked, this, [this] {
        field_->clear();
        clear_->hide();
        search_.textChanged(QString());
        field_->setFocus();
    });
    connect(&search_, &ChatSearch::focusField, this, [this] { field_->setFocus(); });
    connect(&search_, &ChatSearch::dropFocus, this, [this] { field_->clearFocus(); });
}

void ChatSearchBar::sync()
{
    // Setting an equal text would still move the cursor to the end, which would disturb someone
    // typing in the middle.
    if (field_->text() != search_.fieldText())
        field_->setText(search_.fieldText());
    clear_->setVisible(!field_->text().isEmpty());
    setStyleSheet(QStringLiteral("#chatSearchBar { background: %1; } #chatSearchField { background: transparent; color: %2; }")
                      .arg(tg(this).paper.name(), tg(this).textPrimary.name()));
}

ChatSearchNav::ChatSearchNav(ChatSearch& search, QWidget* parent) : QWidget(parent), search_(search)
{
    setObjectName(QStringLiteral("chatSearchNav"));
    setFixedHeight(kSearchNavHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    list_ = searchTool(this, QStringLiteral("chatSearchList"), QStringLiteral("menu"), QStringLiteral("chatSearch.results"));
    connect(list_, &QToolButton::clicked, this, [this] { search_.toggleResults(); });
    row->addWidget(list_);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("chatSearchLabel"));
    label_->setAlignment(Qt::AlignCenter);
    row->addWidget(label_, 1);
    older_ = searchTool(this, QStringLiteral("chatSearchOlder"), QStringLiteral("chevronUp"), QStringLiteral("chatSearch.older"));
    // The returned task can be dropped: QCoro tasks start at once and run on without their handle,
    // and stepOlder() checks for itself that the search still exists.
    connect(older_, &QToolButton::clicked, this, [this] { search_.stepOlder(); });
    row->addWidget(older_);
    newer_ = searchTool(this, QStringLiteral("chatSearchNewer"), QStringLiteral("chevronDown"), QStringLiteral("chatSearch.newer"));
    connect(newer_, &QToolButton::clicked, this, [this] { search_.stepNewer(); });
    row->addWidget(newer_);
    connect(&search_, &ChatSearch::changed, this, &ChatSearchNav::sync);
    // The first state is drawn here, since no changed() has reached the bar yet.
    sync();
}

void ChatSearchNav::sync()
{
    const im::search::MsgPager& p = search_.finder();
    label_->setText(p.empty() ? t(QStringLiteral("chatSearch.noResults")) : p.label());
    const bool finished = p.started() && p.done();
    // Older stays available at the last loaded hit while further pages may exist. With all 3 hits
    // loaded it is enabled at index 1 and disabled at index 2, as 2 + 1 reaches 3.
    older_->setEnabled(!(finished && p.selected() + 1 >= p.hitCount()));
    // Index 0 is the newest hit, so there is nothing newer there, nor when no hit is selected.
    newer_->setEnabled(p.selected() > 0);
    setStyleSheet(QStringLiteral("#chatSearchNav { background: %1; } #chatSearchLabel { color: %2; }")
                      .arg(tg(this).paper.name(), tg(this).textSecondary.name()));
}

ChatSearchResults::ChatSearchResults(ChatSearch& search, FaceOf face, TextOf text, QWidget* parent)
    : QWidget(parent), search_(search), face_(std::move(face)), text_(std::move(text))
{
    setObjectName(QStringLiteral("chatSearchResults"));
    // Lets this plain widget paint the stylesheet background that sync() sets.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    auto* state = new QWidget(stack_);
    auto* stateColumn = new QVBoxLayout(state);
    stateColumn->addStretch(1);
    message_ = new QLabel(state);
    message_->setObjectName(QStringLiteral("chatSearchState"));
    message_->setAlignment(Qt::AlignCenter);
    stateColumn->addWidget(message_);
    retry_ = new QPushButton(t(QStringLiteral("chatSearch.retry")), state);
    retry_->setObjectName(QStringLiteral("chatSearchRetry"));
    connect(retry_, &QPushButton::clicked, this, [this] { search_.finder().more(); });
    stateColumn->addWidget(retry_, 0, Qt::AlignHCenter);
    stateColumn->addStretch(1);
    list_ = new QListWidget(stack_);
    list_->setObjectName(QStringLiteral("chatSearchHits"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The order of adding fixes the page numbers sync() uses: 0 for the state page, 1 for the
    // hits.
    stack_->addWidget(state);
    stack_->addWidget(list_);
    column->addWidget(stack_);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The row at the end carries -1 instead of a hit index. Clicking it retries after a
        // failure and does nothing while it only says loading.
        const int index = item->data(Qt::UserRole).toInt();
        if (index >= 0)
            search_.pickResult(index);
        else if (search_.finder().failed())
            search_.finder().more();
    });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const im::search::MsgPager& p = search_.finder();
        // With a maximum of 2000, scrolling to 1700 leaves 300 and asks for more. A failed pager
        // is left out, so scrolling does not repeat the request; the retry row does that.
        if (list_->verticalScrollBar()->maximum() - value <= kSearchMoreSlackPx && !p.loading() && !p.failed()
            && !(p.started() && p.done()))
            search_.finder().more();
    });
    connect(&search_, &ChatSearch::changed, this, &ChatSearchResults::sync);
    sync();
}

// Rebuilds the list from the pager on each change instead of patching it, so the indexes stored in
// the items match the pager's current hits.
void ChatSearchResults::sync()
{
    const Tg& c = tg(this);
    setStyleSheet(QStringLiteral("#chatSearchResults, #chatSearchHits { background: %1; } #chatSearchState { color: %2; }")
                      .arg(c.paper.name(), c.textSecondary.name()));
    const im::search::MsgPager& p = search_.finder();
    const bool finished = p.started() && p.done();
    // Without hits there are three cases: a failure shows only the retry button, a finished search
    // says there are no results, and anything else counts as still searching.
    if (p.hitCount() == 0) {
        stack_->setCurrentIndex(0);
        retry_->setVisible(p.failed());
        message_->setVisible(!p.failed());
        message_->setText(finished ? t(QStringLiteral("chatSearch.noResults")) : t(QStringLiteral("chatSearch.searching")));
        return;
    }
    stack_->setCurrentIndex(1);
    // Clearing the list loses the scroll position, so it is noted first and set again once the
    // rows are back.
    const int keep = list_->verticalScrollBar()->value();
    list_->clear();
    const auto& hits = p.hits();
    for (int i = 0; i < int(hits.size()); ++i) {
        const openim::Message& m = hits[std::size_t(i)];
        const SearchFace face = face_ ? face_(m) : SearchFace{};
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, i);
        // Made without a parent; setItemWidget() below hands it over to the list, which then owns
        // it.
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("chatSearchHit"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 6, 12, 6);
        h->addWidget(new Avatar(face.id, face.name, face.face, 40, row), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        auto* top = new QHBoxLayout;
        auto* name = new ElidedLabel(face.name, row);
        name->setObjectName(QStringLiteral("chatSearchHitName"));
        top->addWidget(name, 1);
        auto* when = new QLabel(kesh::home::listTime(m.sendTime.value_or(0), QDateTime::currentDateTime(),
                                               [](const QString& key) { return t(key); }),
                                row);
        when->setObjectName(QStringLiteral("chatSearchHitTime"));
        when->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c.textSecondary.name()));
        top->addWidget(when);
        texts->addLayout(top);
        const QString text = im::search::searchSnippet(text_ ? text_(m) : QString(), search_.query());
        auto* snippet = new SearchSnippet(text, search_.query(), c.accent, row);
        texts->addWidget(snippet);
        h->addLayout(texts, 1);
        // The row takes the list's width: the name and the text are cut, never the time.
        const int width = list_->viewport()->width();
        // Subtracts both side margins, the 40-pixel avatar and the gap after it: a 400-pixel list
        // with a spacing of 6 leaves 330. This comes before the size hint, because the row's
        // height depends on whether the snippet takes one line or two.
        snippet->refit(width - 12 - 12 - 40 - h->spacing());
        item->setSizeHint(QSize(width, row->sizeHint().height()));
        list_->setItemWidget(item, row);
        // Selecting by code does not emit itemClicked, so marking the current hit does not pick it
        // again.
        if (i == p.selected())
            item->setSelected(true);
    }
    // Until the pager is finished the list ends in an extra row, which says loading or, after a
    // failure, offers the retry.
    if (!finished) {
        auto* tail = new QListWidgetItem(p.failed() ? t(QStringLiteral("chatSearch.retry")) : t(QStringLiteral("common.loading")),
                                         list_);
        tail->setData(Qt::UserRole, -1);
        tail->setTextAlignment(Qt::AlignCenter);
    }
    list_->verticalScrollBar()->setValue(keep);
}

} // namespace kesh::ui::chat

#include "moc_chat_search_view.cpp"
