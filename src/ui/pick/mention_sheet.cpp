/*
 * Lets the user name a group member after typing "@" in the composer, with helpers that decide
 * when that is offered and how the text changes. pickMentionMember opens a MentionSheet and waits
 * for it to close. Inside the sheet, a change of the search text starts a load, the load passes
 * its members to show(), and show() rebuilds the model's rows. A click sends the row's MentionPick
 * back through the closing sheet to the waiting coroutine. The member data comes through
 * MentionSources, so the sheet itself does not call the SDK.
 */
#include "src/ui/pick/mention_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/sheet_fit.h"
#include "src/ui/widgets/avatar.h"

namespace kesh::ui::pick {

namespace {

QString mentionText(const std::optional<QString>& v) { return v.value_or(QString()); }

// The group id is taken by value so that it lives in the coroutine's frame while the request is
// pending.
QCoro::Task<QList<openim::GroupMembersInfo>> imMembers(QString groupID)
{
    auto listing = im::Im::I().sdk().groupManager().getGroupMemberList(groupID, 0, 0, 100);
    co_return co_await std::move(listing);
}

QCoro::Task<QList<openim::GroupMembersInfo>> imSearch(QString groupID, QString keyword)
{
    const QStringList keywords{keyword};
    auto searching = im::Im::I().sdk().groupManager().searchGroupMembers(groupID, keywords, false, true, 0, 50);
    co_return co_await std::move(searching);
}

} // namespace

bool mayMentionEveryone(qint64 roleLevel) { return roleLevel >= 60; }

bool canMention(const MentionFacts& f)
{
    return f.groupChat && !f.channel && f.senderID != f.selfID && !f.shownAsChannel && !f.senderID.isEmpty()
           && f.status == 2 && f.composerEnabled && !f.editing;
}

bool typedAt(const QString& before, const QString& after, int caret)
{
    // The size test rules out pastes and replacements: "hi" to "hi@" with the caret at 3 passes,
    // while pasting "@bob" grows the text by four and fails. The caret bounds must be tested
    // before at(), which needs a valid index.
    return after.size() == before.size() + 1 && caret >= 1 && caret <= after.size() && after.at(caret - 1) == QLatin1Char('@');
}

MentionInsert insertMention(const QString& text, int caret, const QString& name)
{
    // Nothing is removed, so an "@" before the caret stays in front of the name: "hi @" with caret
    // 4 and name "Ann" becomes "hi @Ann " with caret 8.
    const int at = caret < 0 || caret > text.size() ? int(text.size()) : caret;
    const QString inserted = name + QLatin1Char(' ');
    return {text.left(at) + inserted + text.mid(at), at + int(inserted.size())};
}

MentionSources imMentionSources()
{
    MentionSources s;
    s.members = [](QString groupID) { return imMembers(std::move(groupID)); };
    s.search = [](QString groupID, QString keyword) { return imSearch(std::move(groupID), std::move(keyword)); };
    // The user id is read once, here; a sheet keeps this value even if the signed-in user changes
    // later.
    s.selfID = im::Im::I().userID.value().value_or(QString());
    return s;
}

MentionSheet::MentionSheet(QWidget* parent, QString groupID, bool mayMentionAll, MentionSources sources)
    : ModalDialog(parent, Kind::Sheet), groupID_(std::move(groupID)), mayMentionAll_(mayMentionAll), sources_(std::move(sources))
{
    setObjectName(QStringLiteral("mention-sheet"));
    const Tg& pal = tg(this);
    fitSheetToWindow(this, 0.6);
    body()->setSpacing(0);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("mentionSearch"));
    search_->setPlaceholderText(t(QStringLiteral("app.chat.chatPage.searchMember")));
    search_->setClearButtonEnabled(true);
    search_->addAction(pickerSearchIcon(pal.textMuted), QLineEdit::LeadingPosition);
    search_->setStyleSheet(QStringLiteral("QLineEdit#mentionSearch { background: %1; color: %2; border: none;"
                                          " border-radius: 10px; padding: 7px 8px; font-size: 15px; }")
                               .arg(pal.sunken.name(), pal.textPrimary.name()));
    auto* searchRow = new QWidget(this);
    auto* searchLay = new QVBoxLayout(searchRow);
    searchLay->setContentsMargins(16, 12, 16, 8);
    searchLay->addWidget(search_);
    body()->addWidget(searchRow);
    list_ = new QListView(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    // Holds because the picker delegate gives every row the same height.
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    model_ = new PickerModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(makePickerDelegate(list_));
    body()->addWidget(list_, 1);
    // Fills the list before the first load ends, so those who may mention everyone see that row at
    // once, and keep it if the load fails.
    show({}, query_);

    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
    // The delegate asks for pictures while painting, so a repaint is enough to show one that has
    // arrived.
    connect(&AvatarPictures::I(), &AvatarPictures::ready, list_, [this] { list_->viewport()->update(); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        // Trimming makes a field of blanks count as an empty query, which lists the members again
        // instead of searching.
        query_ = typed.trimmed();
        load(QPointer<MentionSheet>(this), sources_, groupID_, query_);
    });
    load(QPointer<MentionSheet>(this), sources_, groupID_, query_);
}

// Static, with copies of all it needs, because the sheet may be destroyed while a request is
// pending. Only the QPointer leads back to the sheet, and it is tested after the last co_await.
QCoro::Task<> MentionSheet::load(QPointer<MentionSheet> self, MentionSources sources, QString groupID, QString query)
{
    QList<openim::GroupMembersInfo> members;
    try {
        // An empty query lists the members and any other query searches. When the needed source is
        // not set, members stays empty and the rows are still rebuilt.
        if (query.isEmpty() && sources.members) {
            auto listing = sources.members(groupID);
            members = co_await std::move(listing);
        } else if (!query.isEmpty() && sources.search) {
            auto searching = sources.search(groupID, query);
            members = co_await std::move(searching);
        }
    } catch (const std::exception&) {
        // The list stays as it was; the next change of the query tries again.
        co_return;
    }
    if (!self)
        co_return;
    // A load that threw has returned already, so it is not counted.
    ++self->loads_;
    self->show(members, query);
}

void MentionSheet::show(const QList<openim::GroupMembersInfo>& members, const QString& query)
{
    QList<PickerItem> items;
    // Uses the query of the load that brought these members, not query_, which may have changed
    // since.
    if (mayMentionAll_ && query.isEmpty()) {
        const QString everyone = t(QStringLiteral("app.chat.chatPage.everyone"));
        items << PickerItem{QString::fromLatin1(kAtAllTag), everyone, {},
                            QVariant::fromValue(MentionPick{QString::fromLatin1(kAtAllTag), everyone}),
                            pickerMegaphoneIcon(tg(this).onAccent)};
    }
    for (const openim::GroupMembersInfo& m : members) {
        const QString id = mentionText(m.userID);
        // Members without an id are dropped because a MentionPick could not identify them.
        if (id.isEmpty() || id == sources_.selfID)
            continue;
        const QString name = mentionText(m.nickname);
        items << PickerItem{id, name, mentionText(m.faceURL), QVariant::fromValue(MentionPick{id, name}), {}};
    }
    model_->setItems(std::move(items));
}

QStringList MentionSheet::shownNames() const
{
    QStringList out;
    for (const PickerItem& it : model_->items())
        out << it.name;
    return out;
}

void MentionSheet::pick(int row)
{
    // pick() is public and takes a plain row number, so the range is tested before at().
    if (row < 0 || row >= model_->rowCount())
        return;
    closeWith(model_->items().at(row).record);
}

QCoro::Task<std::optional<MentionPick>> pickMentionMember(QWidget* context, QString groupID, bool mayMentionAll,
                                                          MentionSources sources)
{
    if (!context || groupID.isEmpty())
        co_return std::nullopt;
    auto* sheet = new MentionSheet(context->window(), std::move(groupID), mayMentionAll, std::move(sources));
    auto running = sheet->run();
    const std::optional<QVariant> picked = co_await std::move(running);
    // No value means the sheet was dismissed; the type test keeps a foreign record from becoming
    // an empty MentionPick.
    if (!picked || !picked->canConvert<MentionPick>())
        co_return std::nullopt;
    co_return picked->value<MentionPick>();
}

} // namespace kesh::ui::pick

#include "moc_mention_sheet.cpp"
