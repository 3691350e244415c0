/*
 * Loads the log of a note page by page and shows it as a scrolling list. loadMore asks for the
 * entries after those the model already holds, showEntries appends the answer, and show_ picks
 * which widget of the stack is seen: list, spinner or message. The page owns the loading and more
 * flags; show_ copies them to the model, whose extra last row is the footer. The delegate reads
 * the roles of the model to draw a footer or an entry. Scrolling near the end or clicking the
 * footer leads back to loadMore.
 */
#include "src/ui/notes/access/note_log_page.h"

#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/notes/note_access.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/busy_ring.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/page_header.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kesh::ui::notes {

namespace {

constexpr int kLogRowHeight = 56;
// Closer than this to the end of the list, the next page is asked for.
constexpr int kLogMoreMargin = 200;

// A log row: a globe (public views) or the user's avatar, the line, and an
// icon of what was done; the last row loads more.
class NoteLogDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The footer gets the same height as an entry: the list has uniform item sizes on, so it
    // measures one row and applies that to the rest.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), kLogRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Tg& c = tg(option.widget);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect.adjusted(16, 8, -16, -8);
        QFont f = option.font;
        f.setPixelSize(15);
        p->setFont(f);
        // The footer has no entry behind it, so it is drawn and left before the entry roles are
        // read; the painter still has to be restored on this way out.
        if (index.data(NoteLogModel::FooterRole).toBool()) {
            p->setPen(c.accent);
            p->drawText(r, Qt::AlignCenter,
                        index.data(Qt::DisplayRole).toString());
            p->restore();
            return;
        }
        const QString kind = index.data(NoteLogModel::KindRole).toString();
        const QRectF face(r.left(), r.center().y() - 20, 40, 40);
        const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        if (kind == QLatin1String("public")) {
            QColor tint = c.accent;
            tint.setAlphaF(0.12);
            p->setPen(Qt::NoPen);
            p->setBrush(tint);
            p->drawEllipse(face);
            p->drawPixmap(QPointF(face.center().x() - 11, face.center().y() - 11), linePixmap(QStringLiteral("globe"), c.accent, 22, dpr));
        } else {
            paintAvatar(*p, face, index.data(NoteLogModel::UserRole).toString(), index.data(NoteLogModel::NameRole).toString(), {},
                        brightnessOf(option.widget));
        }
        // Starts 52 px in: 40 for the face and a gap of 12. The 32 px on the right keep an elided
        // line clear of the 18 px icon.
        const QRect text = r.adjusted(52, 0, -32, 0);
        p->setPen(c.textPrimary);
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(index.data(NoteLogModel::LineRole).toString(), Qt::ElideRight, text.width()));
        const QString icon = kind == QLatin1String("edit")     ? QStringLiteral("edit")
                             : kind == QLatin1String("public") ? QStringLiteral("link")
                                                               : QStringLiteral("eye");
        p->drawPixmap(QPointF(r.right() - 21, r.center().y() - 9), linePixmap(icon, c.textSecondary, 18, dpr));
        p->restore();
    }
};

} // namespace

int NoteLogModel::rowCount(const QModelIndex& parent) const
{
    // With 50 entries and more to load there are 51 rows, and row 50 is the footer.
    return parent.isValid() ? 0 : int(entries_.size()) + (more_ ? 1 : 0);
}

QVariant NoteLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Reached only while the footer exists, since otherwise this row has already failed the
    // rowCount check above.
    if (index.row() == entries_.size()) {
        if (role == FooterRole)
            return true;
        if (role == Qt::DisplayRole)
            return loading_ ? QStringLiteral("…") : t(QStringLiteral("channels.loadMore"));
        return {};
    }
    const api::NoteLogEntry& e = entries_.at(index.row());
    switch (role) {
    case FooterRole: return false;
    case KindRole: return e.kind;
    case UserRole: return e.user;
    // Without a name callback the user ID itself is shown.
    case NameRole: return name ? name(e.user) : e.user;
    case Qt::DisplayRole:
    case LineRole: {
        const bool pub = e.kind == QLatin1String("public");
        return kesh::notes::noteLogLine(e, pub ? QString() : (name ? name(e.user) : e.user));
    }
    default: return {};
    }
}

// New rows start where the footer stands and push it down: with 50 entries, 20 more take rows 50
// to 69 and the footer moves to row 70. An empty page returns early because an insert of no rows
// is not a valid range for beginInsertRows.
void NoteLogModel::append(const QList<api::NoteLogEntry>& more)
{
    if (more.isEmpty())
        return;
    const int first = int(entries_.size());
    beginInsertRows({}, first, first + int(more.size()) - 1);
    entries_ += more;
    endInsertRows();
}

// Adds or removes the footer row when more changes. more_ is switched between the begin and end
// calls, so that rowCount agrees with what the views are told.
void NoteLogModel::setFooter(bool more, bool loading)
{
    if (more_ && !more) {
        beginRemoveRows({}, int(entries_.size()), int(entries_.size()));
        more_ = false;
        endRemoveRows();
    } else if (!more_ && more) {
        beginInsertRows({}, int(entries_.size()), int(entries_.size()));
        more_ = true;
        endInsertRows();
    }
    loading_ = loading;
    // The footer's text depends on loading_, so it is repainted even when the row itself stays.
    if (more_)
        emit dataChanged(index(int(entries_.size())), index(int(entries_.size())));
}

void NoteLogModel::touchAll()
{
    if (!entries_.isEmpty())
        emit dataChanged(index(0), index(int(entries_.size()) - 1));
}

NoteLogPage::NoteLogPage(QString noteID, NotesDeps deps, QWidget* parent)
    : QWidget(parent), noteID_(std::move(noteID)), d_(std::move(deps))
{
    setObjectName(QStringLiteral("noteLogPage"));
    setProperty("pageName", QStringLiteral("noteLog"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("noteShare.log")), this));
    body_ = new QStackedWidget(this);
    message_ = new QLabel(body_);
    message_->setObjectName(QStringLiteral("log-message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setContentsMargins(32, 0, 32, 0);
    list_ = new QListView(body_);
    list_->setObjectName(QStringLiteral("log-list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->viewport()->setAutoFillBackground(false);
    model_ = new NoteLogModel(list_);
    model_->name = d_.name;
    list_->setModel(model_);
    list_->setItemDelegate(new NoteLogDelegate(list_));
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) {
        if (i.data(NoteLogModel::FooterRole).toBool())
            loadMore();
    });
    // Fires on each scroll step; loadMore ignores calls while a page is on its way. With a maximum
    // of 2000, loading starts from value 1801. A list that fits its view does not scroll, which
    // leaves the click on the footer.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (list_->verticalScrollBar()->maximum() - value < kLogMoreMargin)
            loadMore();
    });
    body_->addWidget(message_);
    body_->addWidget(list_);
    spinner_ = new BusyRing(body_);
    spinner_->setObjectName(QStringLiteral("log-loading"));
    body_->addWidget(spinner_);
    col->addWidget(body_, 1);
    // The name callback is asked again on each paint, so a repaint is enough to pick up new names.
    if (d_.peopleTick)
        connect(d_.peopleTick, &ObservableSignal::changed, this, [this] { model_->touchAll(); });
    // Comes last: the coroutine runs at once up to its first wait and calls show_, which needs the
    // model and the widgets of the stack.
    loadMore();
}

// Entries win over an error or the spinner, so a failed later page leaves the list in view.
// Without entries the order is error, spinner, then the empty text.
void NoteLogPage::show_()
{
    model_->setFooter(more_, loading_);
    const Tg& c = tg(this);
    if (!model_->entries().isEmpty()) {
        body_->setCurrentWidget(list_);
        return;
    }
    if (!error_.isEmpty()) {
        message_->setText(error_);
        message_->setStyleSheet(QString());
    } else if (loading_) {
        body_->setCurrentWidget(spinner_);
        return;
    } else {
        message_->setText(t(QStringLiteral("noteShare.logEmpty")));
        message_->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name(QColor::HexArgb)));
    }
    body_->setCurrentWidget(message_);
}

void NoteLogPage::showEntries(const QList<api::NoteLogEntry>& page, bool more)
{
    error_.clear();
    more_ = more;
    model_->append(page);
    show_();
}

// A failure leaves more_ set, so the same page can be asked for again.
QCoro::Task<> NoteLogPage::loadMore()
{
    if (loading_ || !more_)
        co_return;
    QPointer<NoteLogPage> self(this);
    loading_ = true;
    show_();
    try {
        api::NotesClient notes = d_.biz.notes();
        auto loading = notes.noteLog(noteID_, model_->entries().size());
        const QList<api::NoteLogEntry> page = co_await std::move(loading);
        // The page may have been destroyed during the wait; no member may be touched before this
        // check.
        if (!self)
            co_return;
        QSet<QString> people;
        for (const api::NoteLogEntry& e : page)
            if (!e.user.isEmpty())
                people.insert(e.user);
        if (d_.ensurePeople && !people.isEmpty())
            d_.ensurePeople(people);
        // Cleared before showEntries, which hands the flag on to the footer.
        loading_ = false;
        // A full page means there may be more. With exactly 100 entries, offsets 0 and 50 bring
        // full pages, and offset 100 an empty one that takes the footer away.
        showEntries(page, page.size() > kPage - 1);
        co_return;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        error_ = errText(e);
    }
    loading_ = false;
    show_();
}

} // namespace kesh::ui::notes

#include "moc_note_log_page.cpp"
