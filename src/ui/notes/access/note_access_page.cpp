/*
 * Builds the page on which a note's access rules are edited and its sharing is switched. a_ is a
 * working copy: the rows change it through setWorking(), which queues a rebuild(), and the rules
 * are sent only by saveRules(), which then closes the page if it is on top. The sharing switch is
 * separate: allow() sends it at once and shareOff_ follows the answer. rebuild() draws everything
 * below the header from the members, so they must be changed before it runs. The page's coroutines
 * hold a QPointer to it and check that after a wait, because the page may be gone by then.
 */
#include "src/ui/notes/access/note_access_page.h"

#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/notes/note_rules.h"
#include "src/notes/note_access.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/nav/pages.h"
#include "src/ui/notes/access/note_log_page.h"
#include "src/ui/notes/access/note_publink.h"
#include "src/ui/notes/access/note_share_page.h"
#include "src/ui/notes/library/note_sheets.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/toast.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "openim/client/conversation_records.h"
#include "openim/client/group_manager.h"
#include "openim/client/im_manager.h"

namespace kesh::ui::notes {

using kesh::notes::GroupAccessOption;

namespace {

// The group menu both lists its choices and recognises the answer from this array, so an option
// left out here can be neither offered nor applied.
constexpr GroupAccessOption kAccessGroupOptions[] = {GroupAccessOption::view, GroupAccessOption::edit,
                                                     GroupAccessOption::adminEdit};

// HexArgb keeps the alpha channel, which a plain #RRGGBB name would drop; Qt style sheets read the
// #AARRGGBB form.
QString accessColor(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

QLabel* accessMuted(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    // The colour is written into the style sheet when the label is made, so a label shows a
    // changed theme only after it is built again.
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(accessColor(tg(parent).textMuted)));
    return l;
}

QFrame* accessDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(accessColor(tg(parent).hairline)));
    return line;
}

// A tappable row: a line icon, a title with an optional subtitle, a trailing
// line icon (a selected row shows a check mark there).
QPushButton* accessTapRow(const QString& icon, const QString& title, const QString& subtitle, const QString& trailing,
                          const QString& key, QWidget* parent)
{
    QString text = title;
    // The subtitle is a second line of the button's own text, so the whole row stays one click
    // target.
    if (!subtitle.isEmpty())
        text += QLatin1Char('\n') + subtitle;
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setProperty("kind", kTextButton);
    b->setCursor(Qt::PointingHandCursor);
    const Tg& c = tg(parent);
    // The right padding of 40 pixels, against 16 on the left, keeps long text clear of the
    // trailing icon.
    b->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 40px 10px 16px; font-size: 15px; color: %1;").arg(accessColor(c.textPrimary)));
    setNoteRowIcon(b, icon, c.textSecondary);
    // "check" is handled apart from the other trailing icons: it marks the row as selected and
    // takes the accent colour instead of the muted one.
    if (trailing == QLatin1String("check"))
        setNoteRowCheck(b, true, c.accent);
    else
        setNoteRowTrailing(b, trailing, c.textMuted);
    return b;
}

} // namespace

// The roles in the order the combo box lists them: "view", "edit", and with withNone an empty
// string in front, which stands for no access.
QStringList noteRoleChoices(bool withNone)
{
    QStringList roles{QStringLiteral("view"), QStringLiteral("edit")};
    if (withNone)
        roles.prepend(QString());
    return roles;
}

// Fills in the working dependencies of the page. They are plain function members that the page
// tests before calling, so another caller may supply its own or leave some empty.
NoteAccessDeps noteAccessDeps()
{
    NoteAccessDeps d{notesDeps()};
    // ids is taken by value because the coroutine is suspended before it reads them; a reference
    // could outlive the caller's list.
    d.groupNames = [](QStringList ids) -> QCoro::Task<QHash<QString, QString>> {
        im::Im& service = im::Im::I();
        auto waiting = service.untilReady();
        co_await std::move(waiting);
        auto asking = im::Im::I().sdk().groupManager().getGroupsInfo(ids);
        const QList<openim::GroupInfo> groups = co_await std::move(asking);
        QHash<QString, QString> names;
        // A group without an ID is skipped, and one without a name is listed under its ID. A group
        // absent from the answer gets no entry, and groupName() then falls back to the general
        // label.
        for (const openim::GroupInfo& g : groups)
            if (g.groupID && !g.groupID->isEmpty())
                names.insert(*g.groupID, g.groupName.value_or(QString()).isEmpty() ? *g.groupID : *g.groupName);
        co_return names;
    };
    d.pickChat = [](QWidget* context) {
        return pick::pickConversation(context, {t(QStringLiteral("noteShare.addGroupOrPerson")), {}, nullptr});
    };
    d.pickFriend = [](QWidget* context) -> QCoro::Task<std::optional<QString>> {
        auto picking = pick::pickFriend(context, t(QStringLiteral("noteShare.pickFriend")));
        const std::optional<openim::FriendInfo> f = co_await std::move(picking);
        // A cancelled pick and a friend record without a user ID both end as no choice.
        if (!f || !f->userID)
            co_return std::nullopt;
        co_return *f->userID;
    };
    d.copy = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    return d;
}

// Takes the rules by value as the starting working copy. The header with the save button is built
// once here, while the rows live in a body that rebuild() replaces.
NoteAccessPage::NoteAccessPage(QString noteID, api::NoteAccess access, bool shareOff, NoteAccessDeps deps, QWidget* parent)
    : QWidget(parent), noteID_(std::move(noteID)), d_(std::move(deps)), a_(std::move(access)), shareOff_(shareOff)
{
    setObjectName(QStringLiteral("noteAccessPage"));
    setProperty("pageName", QStringLiteral("noteAccess"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new PageHeader(t(QStringLiteral("noteShare.accessTitle")), this);
    save_ = new QPushButton(t(QStringLiteral("common.save")), header);
    save_->setObjectName(QStringLiteral("access-save"));
    save_->setProperty("kind", kTextButton);
    save_->setCursor(Qt::PointingHandCursor);
    connect(save_, &QPushButton::clicked, this, [this] { saveRules(); });
    header->addAction(save_);
    col->addWidget(header);
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(area);
    rows_ = new QVBoxLayout(inner);
    rows_->setContentsMargins(0, 0, 0, 16);
    rows_->setSpacing(0);
    area->setWidget(inner);
    // The page's own background shows through, in either theme.
    area->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    col->addWidget(area, 1);
    // People's names are read through d_.notes.name while the rows are drawn, so a change of this
    // signal has to redraw them for new names to appear.
    if (d_.notes.peopleTick)
        connect(d_.notes.peopleTick, &ObservableSignal::changed, this, [this] { rebuild(); });
    // The first rebuild shows the page at once with general group names; names() looks up the real
    // ones and rebuilds when they arrive.
    rebuild();
    names();
}

NotePublinkSection* NoteAccessPage::publinkSection() const
{
    return publink_;
}

// The fallback covers a group whose name is still being looked up as well as one whose lookup
// failed.
QString NoteAccessPage::groupName(const QString& groupID) const
{
    return groupNames_.value(groupID, t(QStringLiteral("noteShare.aGroup")));
}

// The one way the rows change the rules. a_ is replaced at once and only the drawing waits, so a
// second change in the same turn builds on the first. The queued call is dropped if the page is
// destroyed before it runs.
void NoteAccessPage::setWorking(api::NoteAccess a)
{
    a_ = std::move(a);
    // Rebuilt on a later turn: the control that asked may be one of the rows.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// One line with a role picker, used for everyone, for friends and, with empty icon, label and
// hint, inside a person's row. change gets the chosen role, empty for no access.
QWidget* NoteAccessPage::roleRow(const QString& icon, const QString& label, const QString& hint, const QString& role,
                                 const QString& key, std::function<void(QString)> change)
{
    auto* row = new QWidget(body_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 16, 8);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    if (!icon.isEmpty()) {
        auto* mark = new QLabel(row);
        mark->setPixmap(linePixmap(icon, tg(this).textSecondary, 20, devicePixelRatioF()));
        head->addWidget(mark);
    }
    auto* title = new QLabel(label, row);
    title->setStyleSheet(QStringLiteral("font-size: 15px;"));
    head->addWidget(title, 1);
    text->addLayout(head);
    if (!hint.isEmpty())
        text->addWidget(accessMuted(hint, row));
    line->addLayout(text, 1);
    // A person's row offers no empty role, because it has its own remove button. The choice hangs
    // on the key's prefix, so the key built in rebuild() must keep it.
    const bool withNone = !key.startsWith(QLatin1String("access-user-role-"));
    auto* box = new QComboBox(row);
    box->setObjectName(key);
    for (const QString& r : noteRoleChoices(withNone))
        box->addItem(t(r.isEmpty() ? QStringLiteral("noteShare.roleNone")
                                   : r == QLatin1String("view") ? QStringLiteral("noteShare.canView")
                                                                : QStringLiteral("noteShare.canEdit")),
                     r);
    // findData gives -1 for a role that is not listed, and max turns this into the first entry. An
    // unknown role thus shows as no access for everyone and friends, but as view for a person.
    box->setCurrentIndex(std::max(0, box->findData(role)));
    const Tg& c = tg(this);
    box->setStyleSheet(QStringLiteral("QComboBox { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 8px; }")
                           .arg(accessColor(c.textPrimary), accessColor(c.sunken), accessColor(c.hairline)));
    // activated is emitted only when the user picks an entry, not by setCurrentIndex above, so
    // building the row does not count as an edit.
    connect(box, &QComboBox::activated, this, [box, change = std::move(change)](int i) { change(box->itemData(i).toString()); });
    line->addWidget(box);
    return row;
}

// Replaces the whole body instead of patching rows, so that what is shown cannot drift from the
// members. It must run after the state change it is meant to show.
void NoteAccessPage::rebuild()
{
    // The old rows leave at once (a control of theirs may be the one asking)
    // and go when control returns to the loop.
    if (QWidget* old = body_) {
        old->hide();
        // Losing its parent also takes the old body out of rows_, leaving the new one as the
        // layout's only body.
        old->setParent(nullptr);
        old->deleteLater();
    }
    body_ = new QWidget(rows_->parentWidget());
    rows_->addWidget(body_);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* only = accessTapRow(QStringLiteral("lock"), t(QStringLiteral("noteShare.onlyMe")), {},
                              a_.isPrivate() ? QStringLiteral("check") : QString(), QStringLiteral("access-private"), body_);
    // This replaces the whole rule set with a default one, so rules for single groups and people
    // go along with the two general roles.
    connect(only, &QPushButton::clicked, this, [this] { setWorking(api::NoteAccess{}); });
    col->addWidget(only);
    col->addWidget(accessDivider(body_));
    // The two pickers each pass one positional argument to copyWith: everyone comes first, and
    // friends second after a nullopt.
    col->addWidget(roleRow(QStringLiteral("globe"), t(QStringLiteral("noteShare.everyone")), t(QStringLiteral("noteShare.everyoneHint")),
                           a_.everyone, QStringLiteral("access-everyone"),
                           [this](QString role) { setWorking(a_.copyWith(std::move(role))); }));
    col->addWidget(roleRow(QStringLiteral("person"), t(QStringLiteral("noteShare.friends")), {}, a_.friends,
                           QStringLiteral("access-friends"),
                           [this](QString role) { setWorking(a_.copyWith(std::nullopt, std::move(role))); }));

    if (!a_.groups.isEmpty()) {
        auto* head = accessMuted(t(QStringLiteral("noteShare.groups")), body_);
        head->setContentsMargins(16, 12, 16, 4);
        col->addWidget(head);
        for (const api::NoteGroupRule& g : a_.groups) {
            const QString option = t(kesh::notes::groupOptionLabelKey(kesh::notes::groupOptionOf(g)));
            auto* row = accessTapRow(QStringLiteral("people"), groupName(g.id), option, QStringLiteral("chevronRight"),
                                     QStringLiteral("access-group-") + g.id, body_);
            // The ID is captured by value because g belongs to a_.groups, which setWorking()
            // replaces while the row may still exist.
            connect(row, &QPushButton::clicked, this, [this, id = g.id] { groupMenu(id); });
            col->addWidget(row);
        }
    }

    if (!a_.users.isEmpty()) {
        auto* head = accessMuted(t(QStringLiteral("noteShare.people")), body_);
        head->setContentsMargins(16, 12, 16, 4);
        col->addWidget(head);
        for (const api::NoteUserRule& u : a_.users) {
            auto* row = new QWidget(body_);
            row->setObjectName(QStringLiteral("access-user-") + u.id);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(16, 6, 16, 6);
            // Without a name function the ID serves as the name; an empty name is passed to the
            // avatar as it is, while the label below shows the ID instead.
            const QString name = d_.notes.name ? d_.notes.name(u.id) : u.id;
            line->addWidget(new Avatar(u.id, name, {}, 36, row));
            auto* label = new QLabel(name.isEmpty() ? u.id : name, row);
            label->setObjectName(QStringLiteral("access-user-name-") + u.id);
            line->addWidget(label, 1);
            QWidget* roles = roleRow({}, {}, {}, u.role, QStringLiteral("access-user-role-") + u.id,
                                     [this, id = u.id](QString role) { setWorking(kesh::notes::withUserRule(a_, id, role)); });
            // The enclosing row already has margins, so those that roleRow() sets would indent the
            // picker twice.
            roles->layout()->setContentsMargins(0, 0, 0, 0);
            line->addWidget(roles);
            auto* remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("access-user-remove-") + u.id);
            remove->setIcon(lineIcon(QStringLiteral("close"), tg(this).textSecondary, 16));
            remove->setToolTip(t(QStringLiteral("noteShare.removeRule")));
            remove->setAutoRaise(true);
            connect(remove, &QToolButton::clicked, this, [this, id = u.id] { setWorking(kesh::notes::withoutUser(a_, id)); });
            line->addWidget(remove);
            col->addWidget(row);
        }
    }

    auto* addRow = accessTapRow(QStringLiteral("addCircle"), t(QStringLiteral("noteShare.addGroupOrPerson")), {}, {},
                                QStringLiteral("access-add"), body_);
    // The row's style sheet already sets a text colour. The declaration added at the end wins, and
    // the icon is set again because accessTapRow() tinted it in the secondary colour.
    addRow->setStyleSheet(addRow->styleSheet() + QStringLiteral(" color: %1;").arg(accessColor(tg(this).accent)));
    setNoteRowIcon(addRow, QStringLiteral("addCircle"), tg(this).accent);
    connect(addRow, &QPushButton::clicked, this, [this] { add(); });
    col->addWidget(addRow);
    auto* highest = accessMuted(t(QStringLiteral("noteShare.highestWins")), body_);
    highest->setContentsMargins(16, 4, 16, 8);
    col->addWidget(highest);
    col->addWidget(accessDivider(body_));

    auto* allowRow = new QWidget(body_);
    auto* allowCol = new QVBoxLayout(allowRow);
    allowCol->setContentsMargins(16, 8, 16, 8);
    auto* allowBox = new QCheckBox(t(QStringLiteral("noteShare.allowShare")), allowRow);
    allowBox->setObjectName(QStringLiteral("access-allow-share"));
    // The box says the opposite of the stored flag: shareOff_ true shows it unchecked. It is
    // disabled while a switch is on its way, so a second request cannot be started from it.
    allowBox->setChecked(!shareOff_);
    allowBox->setEnabled(!switching_);
    // clicked reports only the user's action, whereas toggled would also fire on a setChecked
    // call.
    connect(allowBox, &QCheckBox::clicked, this, [this](bool on) { allow(on); });
    allowCol->addWidget(allowBox);
    allowCol->addWidget(accessMuted(t(QStringLiteral("noteShare.allowShareHint")), allowRow));
    col->addWidget(allowRow);

    if (!shareOff_) {
        auto* copyRow = accessTapRow(QStringLiteral("link"), t(QStringLiteral("noteShare.copyLink")), t(QStringLiteral("noteShare.linkHint")),
                                     {}, QStringLiteral("access-copy-link"), body_);
        connect(copyRow, &QPushButton::clicked, this, [this] {
            if (d_.copy)
                d_.copy(kesh::notes::noteLink(noteID_));
            toast(this, t(QStringLiteral("common.copied")));
        });
        col->addWidget(copyRow);
        // The link section keeps its state across rebuilds.
        if (!publink_)
            publink_ = new NotePublinkSection(noteID_, d_, body_);
        // On a later rebuild the section still belongs to the old body. Adding it to this layout
        // moves it to the new one before the old body is deleted on return to the event loop,
        // which would otherwise take it along.
        col->addWidget(publink_);
        // A change of parent can leave a widget hidden, so it is shown explicitly.
        publink_->show();
    } else if (publink_) {
        publink_->deleteLater();
    }
    col->addStretch(1);
    // The save button sits in the header and survives rebuilds, so its state is set again here
    // from saving_.
    save_->setEnabled(!saving_);
}

// Looks up names for the rules the page was opened with. It runs once, from the constructor; later
// additions bring their names through add() and addUser().
QCoro::Task<> NoteAccessPage::names()
{
    QPointer<NoteAccessPage> self(this);
    QSet<QString> people;
    for (const api::NoteUserRule& u : a_.users)
        people.insert(u.id);
    // People are asked for before the early return below, so they are looked up even when no group
    // name is missing.
    if (d_.notes.ensurePeople && !people.isEmpty())
        d_.notes.ensurePeople(people);
    QStringList unknown;
    // The second test keeps a group that has two rules from being asked for twice.
    for (const api::NoteGroupRule& g : a_.groups)
        if (!groupNames_.contains(g.id) && !unknown.contains(g.id))
            unknown << g.id;
    if (unknown.isEmpty() || !d_.groupNames)
        co_return;
    try {
        auto asking = d_.groupNames(unknown);
        const QHash<QString, QString> found = co_await std::move(asking);
        if (!self)
            co_return;
        // Names are merged into the map rather than replacing it, because add() may have stored
        // some during the wait.
        for (auto it = found.begin(); it != found.end(); ++it)
            groupNames_.insert(it.key(), it.value());
        rebuild();
    } catch (const std::exception&) {
        // The rows keep the general group name.
    }
}

// Asks first for the kind, then for the chat or friend, and adds a view rule for the result.
// Cancelling at either step leaves the rules as they were.
QCoro::Task<> NoteAccessPage::add()
{
    QPointer<NoteAccessPage> self(this);
    auto choosing = noteSheet(this, {},
                              {{QStringLiteral("chat"), QStringLiteral("chat"), t(QStringLiteral("noteShare.pickChat")), QStringLiteral("access-add-chat")},
                               {QStringLiteral("friend"), QStringLiteral("person"), t(QStringLiteral("noteShare.pickFriend")),
                                QStringLiteral("access-add-friend")}},
                              QStringLiteral("accessAdd"));
    const std::optional<QString> how = co_await std::move(choosing);
    if (!self || !how)
        co_return;
    if (*how == QLatin1String("friend")) {
        if (!d_.pickFriend)
            co_return;
        auto picking = d_.pickFriend(this);
        const std::optional<QString> user = co_await std::move(picking);
        if (self && user)
            addUser(*user);
        co_return;
    }
    if (!d_.pickChat)
        co_return;
    auto picking = d_.pickChat(this);
    const std::optional<openim::ConversationInfo> chat = co_await std::move(picking);
    if (!self || !chat)
        co_return;
    // A conversation without a group ID is treated as one with a person. If the user ID is missing
    // too, addUser() gets an empty string and does nothing.
    const QString groupID = chat->groupID.value_or(QString());
    if (groupID.isEmpty()) {
        addUser(chat->userID.value_or(QString()));
        co_return;
    }
    const QString shown = chat->showName.value_or(QString());
    // The name is stored before the redraw, so the new row does not start with the general label
    // and needs no lookup.
    groupNames_.insert(groupID, shown.isEmpty() ? groupID : shown);
    // A group that already has a rule keeps its option: picking one set to edit again does not
    // lower it to view, and the rebuild only shows the name just learned.
    const bool known = std::any_of(a_.groups.begin(), a_.groups.end(), [&](const api::NoteGroupRule& g) { return g.id == groupID; });
    if (known)
        rebuild();
    else
        setWorking(kesh::notes::withGroupRule(a_, groupID, GroupAccessOption::view));
}

void NoteAccessPage::addUser(const QString& userID)
{
    // The user's own ID is ignored along with an empty one, so no rule is made for oneself.
    if (userID.isEmpty() || userID == d_.notes.me)
        return;
    if (d_.notes.ensurePeople)
        d_.notes.ensurePeople({userID});
    // An existing rule stays as it is.
    if (std::any_of(a_.users.begin(), a_.users.end(), [&](const api::NoteUserRule& u) { return u.id == userID; }))
        return;
    setWorking(kesh::notes::withUserRule(a_, userID, QStringLiteral("view")));
}

// groupID is a copy because the coroutine outlives the click: a rebuild during the wait can delete
// the row whose handler holds the original.
QCoro::Task<> NoteAccessPage::groupMenu(QString groupID)
{
    QPointer<NoteAccessPage> self(this);
    std::optional<GroupAccessOption> present;
    // If a group has several rules, the first one decides which option is marked. If it has none,
    // present stays empty and no option is checked.
    for (const api::NoteGroupRule& g : a_.groups)
        if (g.id == groupID && !present)
            present = kesh::notes::groupOptionOf(g);
    QList<NoteSheetEntry> entries;
    for (GroupAccessOption o : kAccessGroupOptions) {
        NoteSheetEntry e{kesh::notes::groupOptionName(o), {}, t(kesh::notes::groupOptionLabelKey(o)),
                         QStringLiteral("group-option-") + kesh::notes::groupOptionName(o)};
        e.checked = present == o;
        entries << e;
    }
    NoteSheetEntry remove{QStringLiteral("remove"), {}, t(QStringLiteral("noteShare.removeRule")), QStringLiteral("group-option-remove")};
    remove.danger = true;
    entries << remove;
    auto choosing = noteSheet(this, groupName(groupID), entries, QStringLiteral("accessGroupMenu"));
    const std::optional<QString> word = co_await std::move(choosing);
    if (!self || !word)
        co_return;
    if (*word == QLatin1String("remove")) {
        // The change is applied to a_ as it is after the wait, so edits made while the menu was
        // open are kept.
        setWorking(kesh::notes::withoutGroup(a_, groupID));
        co_return;
    }
    for (GroupAccessOption o : kAccessGroupOptions)
        if (*word == kesh::notes::groupOptionName(o))
            setWorking(kesh::notes::withGroupRule(a_, groupID, o));
}

// Sends the complete working set, not the single changes. A failure leaves the page open with a_
// untouched, so the user can try again.
QCoro::Task<> NoteAccessPage::saveRules()
{
    // saving_ is tested as well as disabling the button, so the rule of one save at a time does
    // not depend on the widget.
    if (saving_)
        co_return;
    QPointer<NoteAccessPage> self(this);
    saving_ = true;
    save_->setEnabled(false);
    // A snapshot of what is sent: a_ can still be edited during the wait, and the page's result
    // must be the rules that were saved.
    const api::NoteAccess sent = a_;
    try {
        api::NotesClient notes = d_.notes.biz.notes();
        auto saving = notes.setNoteAccess(noteID_, sent);
        co_await std::move(saving);
        if (!self)
            co_return;
        saving_ = false;
        save_->setEnabled(true);
        toast(this, t(QStringLiteral("noteShare.accessSaved")));
        // Pops only while this page is on top. If another page was opened during the wait, pop
        // would close that one instead.
        if (Navigator* nav = Navigator::of(this); nav && nav->topPage() == this)
            nav->pop(sent.toJson());
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        saving_ = false;
        save_->setEnabled(true);
        toast(this, errText(e));
    }
}

// Switches sharing at once, without waiting for the save button, and works apart from saving_, so
// both requests can be under way together.
QCoro::Task<> NoteAccessPage::allow(bool allowed)
{
    if (switching_)
        co_return;
    QPointer<NoteAccessPage> self(this);
    switching_ = true;
    // Redraws with the box disabled and still showing the old value, since shareOff_ changes only
    // when the answer arrives.
    rebuild();
    try {
        api::NotesClient notes = d_.notes.biz.notes();
        // The call takes the off flag, hence the negation. Unchecking the box gives allowed =
        // false and sends true; an answer of true sets shareOff_, and the copy-link row is then
        // left out.
        auto switching = notes.setNoteSharing(noteID_, !allowed);
        const bool off = co_await std::move(switching);
        if (!self)
            co_return;
        switching_ = false;
        // The returned state is adopted rather than the requested one, so the box shows what was
        // actually stored.
        shareOff_ = off;
        emit shareOffChanged(off);
        if (off)
            toast(this, t(QStringLiteral("noteShare.shareOff")));
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        switching_ = false;
        toast(this, errText(e));
    }
    // Runs after success and failure alike. After a failure shareOff_ is unchanged, so this
    // enables the box again at its former value.
    rebuild();
}

void installNoteAccessPages()
{
    nav::Pages& pages = nav::pages();
    pages.noteAccess.install([](QString noteID, api::NoteAccess access, bool shareOff) -> QWidget* {
        // Dependencies are gathered when a page is opened, not at installation, so each page gets
        // a fresh set. The page has no parent yet; placing it is left to whoever opens it.
        return new NoteAccessPage(std::move(noteID), std::move(access), shareOff, noteAccessDeps());
    });
    pages.noteLog.install([](QString noteID) -> QWidget* { return new NoteLogPage(std::move(noteID), noteAccessDeps().notes); });
    pages.notePublink.install([](QString noteID) -> QWidget* { return new NotePublinkPage(std::move(noteID), noteAccessDeps()); });
    pages.noteShare.install([](QString shareID) -> QWidget* { return new NoteSharePage(std::move(shareID), noteAccessDeps().notes); });
}

} // namespace kesh::ui::notes

#include "moc_note_access_page.cpp"
