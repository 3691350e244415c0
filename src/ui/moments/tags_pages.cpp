/*
 * Shows the friend tags as a list, edits a single tag, and puts one user into tags through a
 * dialog. All three read the tag list held by the moments store, change a copy of it, and send the
 * whole copy through saveTagList, which turns a failure into a toast and a false result. The list
 * page redraws when the store's tags or people change, while the edit page keeps its own member
 * list until it is saved. The coroutines hold a QPointer to their widget across waits and check it
 * before using the widget again.
 */
#include "src/ui/moments/tags_pages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/moments/moment_rules.h"
#include "src/im/moments/moments.h"
#include "src/theme/tg.h"
#include "src/ui/moments/compose_page.h"
#include "src/ui/moments/friend_picker.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::moments {

using kesh::api::MomentTag;

namespace {

// Names come in the tag's own member order, joined by the translated separator. nameOf is asked
// again on each call, so a redraw after a people tick shows whatever names the store has by then.
QString tagMemberNames(const MomentTag& tag)
{
    QStringList names;
    for (const QString& id : tag.members)
        names << momentsStore().nameOf(id);
    return names.join(t(QStringLiteral("tags.sep")));
}

// Saves a tag list; a refusal is shown while context shows. True when saved.
QCoro::Task<bool> saveTagList(QWidget* context, QList<MomentTag> tags)
{
    // The widget can be destroyed while the save is pending; the QPointer then turns null, where
    // the raw context pointer would dangle.
    QPointer<QWidget> view(context);
    try {
        auto saving = momentsStore().saveTags(std::move(tags));
        co_await std::move(saving);
        co_return true;
    } catch (...) {
        // The exception ends here, so callers need no try of their own: they see a failure as
        // false, with or without a toast.
        if (view && view->isVisible())
            toast(view, errText(std::current_exception()));
    }
    co_return false;
}

// Wraps a page body in a frameless scroll area. The body may come without a parent, since
// setWidget makes the scroll area its owner.
QScrollArea* tagsScroll(QWidget* page, QWidget* body)
{
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    // The page's paper, also where the window's palette is another theme's.
    scroll->viewport()->setObjectName(QStringLiteral("tags-viewport"));
    body->setObjectName(QStringLiteral("tags-body"));
    // Selecting by object name paints just the viewport and the body, so the buttons and labels
    // inside keep their own backgrounds.
    scroll->setStyleSheet(QStringLiteral("#tags-viewport, #tags-body { background: %1; }").arg(tg(page).paper.name()));
    return scroll;
}

} // namespace

// Builds the fixed parts once (header, new-tag row, intro) and an empty rows_ layout that rebuild
// fills. The three members must exist before the first rebuild, which uses them all.
TagsPage::TagsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("moments-tags"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("tags.title")), this));
    auto* body = new QWidget;
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    new_ = momentsRowButton(QStringLiteral("tags-new"), body);
    new_->setText(t(QStringLiteral("tagEdit.new")));
    new_->setIcon(lineIcon(QStringLiteral("plus"), tg(this).accent, 20));
    // The colour rule is appended to the sheet momentsRowButton gave the row, because
    // setStyleSheet replaces the whole sheet and would drop that styling.
    new_->setStyleSheet(new_->styleSheet() + QStringLiteral(" QPushButton { color: %1; }").arg(tg(this).accent.name()));
    connect(new_, &QPushButton::clicked, this, [this] { push(this, new TagEditPage(std::nullopt)); });
    inner->addWidget(new_);
    intro_ = new QLabel(t(QStringLiteral("app.moments.settingsPage.tagsIntro")), body);
    intro_->setObjectName(QStringLiteral("tags-intro"));
    intro_->setAlignment(Qt::AlignCenter);
    intro_->setWordWrap(true);
    intro_->setContentsMargins(24, 48, 24, 48);
    intro_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textMuted.name()));
    inner->addWidget(intro_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(0);
    inner->addLayout(rows_);
    inner->addStretch(1);
    col->addWidget(tagsScroll(this, body), 1);
    kesh::im::Moments& store = momentsStore();
    // Listening starts before loadTags, so a list that arrives is not missed. The load is not
    // awaited: rebuild below draws what the store already holds, and the listener redraws on a
    // change.
    store.tags.listen(this, [this](const auto&) { rebuild(); });
    store.peopleTick.listen(this, [this](qint64) { rebuild(); });
    store.loadTags();
    rebuild();
}

// Looks the row up by object name, so the prefix must stay the same as in rebuild: the tag with id
// a1 is found as tag-a1.
QPushButton* TagsPage::rowOf(const QString& tagID) const
{
    return findChild<QPushButton*>(QStringLiteral("tag-") + tagID);
}

// Throws away the tag rows and draws them again from the store's current list. The new-tag row and
// the intro stay and are only shown or hidden.
void TagsPage::rebuild()
{
    const QList<MomentTag> tags = momentsStore().tags.value();
    // With 49 tags the row is still offered; with 50 it disappears until one is deleted.
    new_->setVisible(tags.size() < kMaxTags);
    intro_->setVisible(tags.isEmpty());
    // takeAt hands the item over to the caller, so both the row widget and its layout item are
    // deleted here. The widget goes first because it is reached through the item.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A set, so a person who is in several tags is asked for once: members a, b and b, c give a,
    // b, c.
    QSet<QString> people;
    for (const MomentTag& tag : tags) {
        auto* row = momentsRowButton(QStringLiteral("tag-") + tag.id, intro_->parentWidget());
        // The names are cut to the page width less 40 pixels, but never to less than 120. A 360
        // pixel page leaves 320, while a page still only 100 wide would leave 60 and gets 120
        // instead.
        const QString members = QFontMetrics(row->font()).elidedText(tagMemberNames(tag), Qt::ElideRight, std::max(120, width() - 40));
        row->setText(t(QStringLiteral("tags.nameCount"), {{QStringLiteral("name"), tag.name}, {QStringLiteral("n"), QString::number(tag.members.size())}}) +
                     QLatin1Char('\n') + members);
        // The tag is captured by copy, since the loop's reference is gone by the time of a click.
        // The edit page thus starts from the tag as this row showed it.
        connect(row, &QPushButton::clicked, this, [this, tag] { push(this, new TagEditPage(tag)); });
        rows_->addWidget(row);
        for (const QString& id : tag.members)
            people.insert(id);
    }
    // Asks the store for the people behind the names; a later peopleTick brings the page back here
    // to draw them again.
    if (!people.isEmpty())
        momentsStore().ensurePeople(people);
}

// One page for both cases: with a tag it edits that tag and offers deletion, without one it
// creates a new tag. The store is not changed from here; save and remove do that.
TagEditPage::TagEditPage(std::optional<MomentTag> tag, QWidget* parent) : QWidget(parent), tag_(std::move(tag))
{
    setObjectName(QStringLiteral("moments-tag-edit"));
    // The page works on its own copy of the members, so leaving without saving keeps the tag as it
    // was.
    if (tag_)
        members_ = tag_->members;
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new PageHeader(t(tag_ ? QStringLiteral("tagEdit.edit") : QStringLiteral("tagEdit.new")), this);
    save_ = new BarButton(t(QStringLiteral("common.save")), [this] { save(); }, header);
    save_->setObjectName(QStringLiteral("tag-save"));
    header->addAction(save_);
    col->addWidget(header);

    auto* body = new QWidget;
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 8, 0, 0);
    inner->setSpacing(0);
    auto* label = new QLabel(t(QStringLiteral("app.moments.settingsPage.tagNameLabel")), body);
    label->setContentsMargins(16, 8, 16, 4);
    inner->addWidget(label);
    name_ = new QLineEdit(tag_ ? tag_->name : QString(), body);
    name_->setObjectName(QStringLiteral("tag-name"));
    name_->setPlaceholderText(t(QStringLiteral("tagEdit.namePlaceholder")));
    // The limit counts what is typed, before save trims it: ten letters and two trailing spaces
    // already fill the twelve characters.
    name_->setMaxLength(kMaxName);
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(16, 0, 16, 12);
    nameRow->addWidget(name_);
    inner->addLayout(nameRow);
    count_ = new QLabel(body);
    count_->setObjectName(QStringLiteral("tag-members-count"));
    count_->setContentsMargins(16, 8, 16, 4);
    inner->addWidget(count_);
    add_ = momentsRowButton(QStringLiteral("tag-add-members"), body);
    add_->setText(t(QStringLiteral("tagEdit.addMembers")));
    add_->setIcon(lineIcon(QStringLiteral("plus"), tg(this).accent, 20));
    connect(add_, &QPushButton::clicked, this, [this] { addMembers(); });
    inner->addWidget(add_);
    memberRows_ = new QVBoxLayout;
    memberRows_->setSpacing(0);
    inner->addLayout(memberRows_);
    // Only an existing tag can be deleted. For a new one delete_ stays null, so users of deleteRow
    // must allow for that.
    if (tag_) {
        auto* line = new QFrame(body);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).hairline.name()));
        inner->addWidget(line);
        delete_ = momentsRowButton(QStringLiteral("tag-delete"), body);
        delete_->setText(t(QStringLiteral("tagEdit.deleteTag")));
        delete_->setStyleSheet(delete_->styleSheet() + QStringLiteral(" QPushButton { color: %1; }").arg(tg(this).negative.name()));
        connect(delete_, &QPushButton::clicked, this, [this] { remove(); });
        inner->addWidget(delete_);
    }
    inner->addStretch(1);
    col->addWidget(tagsScroll(this, body), 1);
    // A people tick redraws only the member rows and their count, so a name being typed is left
    // alone.
    momentsStore().peopleTick.listen(this, [this](qint64) { showMembers(); });
    showMembers();
    if (!tag_)
        name_->setFocus();
}

// Draws the count and one row per member from members_, and has to be called after each change to
// that list. It needs count_, memberRows_ and add_, the last one for its parent, which is the
// scrolled body.
void TagEditPage::showMembers()
{
    count_->setText(t(QStringLiteral("tagEdit.members"), {{QStringLiteral("n"), QString::number(members_.size())}}));
    while (QLayoutItem* item = memberRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    kesh::im::Moments& store = momentsStore();
    for (const QString& id : members_) {
        auto* row = new QWidget(add_->parentWidget());
        row->setObjectName(QStringLiteral("tag-member-") + id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 6, 8, 6);
        line->setSpacing(12);
        line->addWidget(new Avatar(id, store.nameOf(id), store.faceOf(id), 36, row));
        line->addWidget(new QLabel(store.nameOf(id), row), 1);
        auto* out = new QToolButton(row);
        out->setObjectName(QStringLiteral("tag-remove-") + id);
        out->setAutoRaise(true);
        out->setIcon(lineIcon(QStringLiteral("close"), tg(this).textSecondary, 18));
        out->setToolTip(t(QStringLiteral("tagEdit.remove")));
        out->setAccessibleName(t(QStringLiteral("tagEdit.remove")));
        connect(out, &QToolButton::clicked, this, [this, id] {
            members_.removeAll(id);
            showMembers();
        });
        line->addWidget(out);
        memberRows_->addWidget(row);
    }
}

// The picker starts from the current members and its answer replaces the list rather than adding
// to it, so an empty answer clears the members. No answer leaves them unchanged.
QCoro::Task<> TagEditPage::addMembers()
{
    QPointer<TagEditPage> self(this);
    auto picking = pickFriends(this, t(QStringLiteral("app.moments.settingsPage.pickMembers")), members_);
    const std::optional<QStringList> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    self->members_ = *picked;
    self->showMembers();
}

// Expects a name that is already trimmed and compares it exactly, so Work is refused beside
// another Work but not beside work. The tag's own id is skipped, which lets a tag be saved under
// its present name.
std::optional<QString> TagEditPage::nameRefusal(const QString& trimmed, const QString& ownID, const QList<MomentTag>& tags)
{
    if (trimmed.isEmpty())
        return t(QStringLiteral("app.moments.settingsPage.nameRequired"));
    for (const MomentTag& other : tags) {
        if (other.id != ownID && other.name == trimmed)
            return t(QStringLiteral("app.moments.settingsPage.nameTaken"), {{QStringLiteral("name"), trimmed}});
    }
    return std::nullopt;
}

// Puts the draft into a copy of the store's present list, not the list as it was when the page
// opened, so changes made to other tags in between are kept.
QCoro::Task<> TagEditPage::save()
{
    // A second call while a save is pending does nothing. The disabled button stops clicks, and
    // this check also covers direct calls, as the method is public.
    if (busy_)
        co_return;
    QPointer<TagEditPage> self(this);
    const QString name = name_->text().trimmed();
    QList<MomentTag> tags = momentsStore().tags.value();
    const QString ownID = tag_ ? tag_->id : QString();
    if (const std::optional<QString> refusal = nameRefusal(name, ownID, tags)) {
        toast(this, *refusal);
        co_return;
    }
    MomentTag next;
    // An edited tag keeps its id, which is how it is found in the list below; a new tag gets a
    // fresh one.
    next.id = tag_ ? tag_->id : kesh::im::newTagID();
    next.name = name;
    next.members = members_;
    qsizetype at = -1;
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (tags[i].id == next.id)
            at = i;
    }
    // Replacing in place keeps the order of the tags. An id that is not in the list, as for a new
    // tag or one that has gone from the store meanwhile, is added at the end.
    if (at >= 0)
        tags[at] = next;
    else
        tags.append(next);
    busy_ = true;
    save_->setEnabled(false);
    auto saving = saveTagList(this, std::move(tags));
    const bool saved = co_await std::move(saving);
    if (!self)
        co_return;
    // The page is made usable again on failure too, so the user can correct the draft and retry.
    // It closes only after a successful save.
    self->busy_ = false;
    self->save_->setEnabled(true);
    if (saved)
        leavePage(self);
}

// Asks first, then saves the list without this tag. A page for a new tag has nothing to delete and
// returns at once.
QCoro::Task<> TagEditPage::remove()
{
    if (!tag_)
        co_return;
    QPointer<TagEditPage> self(this);
    ConfirmOptions options;
    options.body = t(QStringLiteral("tagEdit.deleteMessage"));
    options.danger = true;
    options.ok = t(QStringLiteral("common.delete"));
    auto asking = confirm(this, t(QStringLiteral("tagEdit.deleteTitle"), {{QStringLiteral("name"), tag_->name}}), options);
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    // The list is read after the question is answered, so tags that changed while the dialog was
    // open are not put back to their older state.
    QList<MomentTag> tags = momentsStore().tags.value();
    const QString id = self->tag_->id;
    tags.removeIf([&id](const MomentTag& tag) { return tag.id == id; });
    auto saving = saveTagList(self, std::move(tags));
    const bool saved = co_await std::move(saving);
    if (self && saved)
        leavePage(self);
}

// Compares each tick with the present membership. If the user is in A but not in B, and the ticks
// are A off and B on, A loses the user and B gains it.
std::optional<QList<MomentTag>> tagsAfterTicks(const QList<MomentTag>& tags, const QString& user, const QHash<QString, bool>& ticked)
{
    QList<MomentTag> out = tags;
    bool changed = false;
    for (const MomentTag& tag : tags) {
        const bool member = tag.members.contains(user);
        // A tag without a tick falls back to the present membership, so it counts as unchanged.
        const bool on = ticked.value(tag.id, member);
        if (on != member) {
            out = kesh::im::withTagMember(out, tag.id, user, on);
            changed = true;
        }
    }
    if (!changed)
        return std::nullopt;
    return out;
}

// The user id is taken by value because the coroutine still needs it after its waits, when a
// caller's string may be gone.
QCoro::Task<> chooseTags(QWidget* context, QString userID)
{
    QPointer<QWidget> view(context);
    kesh::im::Moments& store = momentsStore();
    // Only an empty list is loaded first, and that load is awaited, since the dialog draws its
    // ticks once and does not follow the store.
    if (store.tags.value().isEmpty()) {
        auto loading = store.loadTags();
        co_await std::move(loading);
    }
    // The wait may have outlasted the page; no dialog is opened over one that is gone or hidden.
    if (!view || !view->isVisible())
        co_return;
    const QList<MomentTag> tags = store.tags.value();
    auto* dlg = new ModalDialog(view->window());
    dlg->setObjectName(QStringLiteral("choose-tags"));
    dlg->card()->setFixedWidth(360);
    dlg->body()->addWidget(dialogTitle(t(QStringLiteral("app.moments.settingsPage.tagOf"), {{QStringLiteral("name"), store.nameOf(userID)}}),
                                       dlg->card()));
    QList<QCheckBox*> boxes;
    for (const MomentTag& tag : tags) {
        auto* box = new QCheckBox(tag.name, dlg->card());
        box->setObjectName(QStringLiteral("tick-") + tag.id);
        // The id travels with the box, so the answer does not depend on tag names or on the order
        // of the boxes.
        box->setProperty("tagID", tag.id);
        box->setChecked(tag.members.contains(userID));
        dlg->body()->addWidget(box);
        boxes << box;
    }
    auto* fresh = dialogTextButton(t(QStringLiteral("tagEdit.new")), QStringLiteral("choose-tags-new"), dlg->card());
    fresh->setIcon(lineIcon(QStringLiteral("plus"), tg(dlg).accent, 20));
    QObject::connect(fresh, &QPushButton::clicked, dlg, [dlg] { dlg->closeWith(QStringLiteral("new")); });
    dlg->body()->addWidget(fresh);
    auto* cancel = new QPushButton(t(QStringLiteral("common.cancel")), dlg->card());
    cancel->setObjectName(QStringLiteral("choose-tags-cancel"));
    auto* ok = new QPushButton(t(QStringLiteral("common.confirm")), dlg->card());
    ok->setObjectName(QStringLiteral("choose-tags-ok"));
    QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->reject(); });
    QHash<QString, bool> ticks;
    // The ticks are copied out before the dialog closes, so the code after the wait needs no
    // widgets. The reference stays valid meanwhile because ticks lives in the suspended
    // coroutine's frame.
    QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, boxes, &ticks] {
        for (QCheckBox* box : boxes)
            ticks.insert(box->property("tagID").toString(), box->isChecked());
        dlg->closeWith(QStringLiteral("ok"));
    });
    dlg->body()->addLayout(dialogButtonRow(cancel, ok));
    auto running = dlg->run();
    const std::optional<QVariant> answer = co_await std::move(running);
    if (!answer || !view || !view->isVisible())
        co_return;
    // The new-tag answer ends the dialog without filling ticks, so this path adds one tag, with
    // the user as its sole member, and applies no tick changes.
    if (answer->toString() == QLatin1String("new")) {
        PromptOptions options;
        options.hint = t(QStringLiteral("app.moments.settingsPage.tagNameLabel"));
        auto asking = prompt(view, t(QStringLiteral("tagEdit.new")), TagEditPage::kMaxName, options);
        const std::optional<QString> name = co_await std::move(asking);
        if (!name || name->trimmed().isEmpty() || !view || !view->isVisible())
            co_return;
        QList<MomentTag> next = tags;
        MomentTag tag;
        tag.id = kesh::im::newTagID();
        tag.name = name->trimmed();
        tag.members = {userID};
        next.append(tag);
        auto saving = saveTagList(view, std::move(next));
        co_await std::move(saving);
        co_return;
    }
    // No value means no tick differs from the membership, and then nothing is sent.
    if (const std::optional<QList<MomentTag>> next = tagsAfterTicks(tags, userID, ticks)) {
        auto saving = saveTagList(view, *next);
        co_await std::move(saving);
    }
}

} // namespace kesh::ui::moments
