/*
 * Edits a chat folder in a working copy, f_, and writes it to the store only on saving. A changed
 * switch or chat list goes through edit(), which replaces the copy, marks the page dirty and has
 * rebuild() create the rows anew. The name field lives outside those rows, so the typed name is
 * merged in by edit() and save(). Changes to the stored list also arrive here, and replace the
 * copy only while the page is not dirty. Saving and deleting both end in close().
 */
#include "src/ui/home/folder_edit_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/folders/folders.h"
#include "src/theme/tg.h"
#include "src/ui/home/home_icons.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui::home {

using kesh::folders::ChatFolder;

namespace {

// Counted in UTF-16 units, as QLineEdit and QString do, so a character outside the basic plane
// uses up two of the 12.
constexpr int kNameLimit = 12;

// The box is checked before the caller connects toggled, so building a row does not count as an
// edit.
QCheckBox* flagRow(const QString& name, const QString& label, const QIcon& icon, bool on, QWidget* parent)
{
    auto* box = new QCheckBox(label, parent);
    box->setObjectName(name);
    box->setIcon(icon);
    box->setIconSize(QSize(20, 20));
    box->setChecked(on);
    box->setContentsMargins(0, 0, 0, 0);
    box->setStyleSheet(QStringLiteral("QCheckBox { padding: 10px 16px; font-size: 15px; }"));
    return box;
}

// HexArgb writes the colour as #AARRGGBB, which keeps its alpha in the style sheet.
QPushButton* actionRow(const QString& name, const QString& label, Glyph glyph, const QColor& color, QWidget* parent)
{
    auto* b = new QPushButton(glyphIcon(glyph, color, 20), label, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; padding: 10px 16px; font-size: 15px; }")
                         .arg(color.name(QColor::HexArgb)));
    return b;
}

} // namespace

// A given folder need not be stored yet: chooseFolders() passes a new one that already holds a
// chat. Title, focus and delete row therefore go by isStored() and not by whether folder was
// given.
FolderEditPage::FolderEditPage(FolderPagesSource source, std::optional<ChatFolder> folder, QWidget* parent)
    : QWidget(parent), src_(std::move(source)), saveButton_(new QPushButton(t(QStringLiteral("common.save")))),
      name_(new QLineEdit)
{
    setObjectName(QStringLiteral("folderEditPage"));
    if (folder) {
        f_ = *folder;
    } else {
        f_.id = kesh::folders::newFolderID();
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    header_ = new PageHeader(QString(), this);
    saveButton_->setParent(this);
    saveButton_->setObjectName(QStringLiteral("saveFolder"));
    saveButton_->setFlat(true);
    saveButton_->setCursor(Qt::PointingHandCursor);
    header_->addAction(saveButton_);
    outer->addWidget(header_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    col_ = new QVBoxLayout(content);
    col_->setContentsMargins(0, 8, 0, 24);
    col_->setSpacing(0);
    auto* label = new QLabel(t(QStringLiteral("folderEdit.nameLabel")), content);
    label->setContentsMargins(16, 4, 16, 4);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textSecondary.name(QColor::HexArgb)));
    col_->addWidget(label);
    name_->setParent(content);
    name_->setObjectName(QStringLiteral("folderName"));
    name_->setPlaceholderText(t(QStringLiteral("folderEdit.namePh")));
    // Set before the text, so a longer stored name is cut to the limit when it is filled in.
    name_->setMaxLength(kNameLimit);
    name_->setText(f_.name);
    auto* nameBox = new QHBoxLayout;
    nameBox->setContentsMargins(16, 0, 16, 8);
    nameBox->addWidget(name_);
    col_->addLayout(nameBox);
    col_->addStretch(1);
    scroll->setWidget(content);
    // The rows stand on the page's own colour in both themes.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // textEdited fires for typing but not for setText(), so taking over a name in
    // changedElsewhere() does not mark the page dirty.
    connect(name_, &QLineEdit::textEdited, this, [this] { dirty_ = true; });
    connect(saveButton_, &QPushButton::clicked, this, [this] {
        if (!saving_)
            save();
    });
    src_.folders->list().listen(this, [this](const auto&) { changedElsewhere(); });
    rebuild();
    // Runs once control is back in the event loop, when the page can have been put on screen. The
    // field is the timer's context, so nothing happens if it is destroyed first.
    if (!isStored())
        QTimer::singleShot(0, name_, [field = name_] { field->setFocus(); });
}

// Looks the id up on each call, since a folder can be added to or removed from the store while the
// page is open.
bool FolderEditPage::isStored() const
{
    const auto& list = src_.folders->list().value();
    return std::any_of(list.begin(), list.end(), [this](const ChatFolder& f) { return f.id == f_.id; });
}

QString FolderEditPage::title() const
{
    return header_ ? header_->title() : QString();
}

// With edits pending, both copy and name field stay as the user left them. The rows are rebuilt
// even so, because the title and the delete row depend on whether the folder is still stored.
void FolderEditPage::changedElsewhere()
{
    if (!dirty_)
        for (const ChatFolder& f : src_.folders->list().value())
            if (f.id == f_.id) {
                f_ = f;
                name_->setText(f_.name);
            }
    rebuild();
}

// Typing only sets dirty_ and leaves f_.name behind, so without taking the name from the field a
// later copy would carry the old one. The copy is replaced at once and just the rows wait, so a
// second change made before the rebuild builds on the first.
void FolderEditPage::edit(ChatFolder next)
{
    dirty_ = true;
    next.name = name_->text(); // the typed name stays with the copy
    f_ = std::move(next);
    // Built after the clicked control has finished its signal.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

// A chat that is not among the known conversations, or any chat when there is no conversation
// source, still gets a row with a replacement title. Its id can then be removed from the folder.
QWidget* FolderEditPage::chatRow(const QString& id, bool include, QWidget* parent)
{
    std::optional<openim::ConversationInfo> conv;
    if (src_.conversations)
        for (const auto& c : src_.conversations->value())
            if (c.conversationID.value_or(QString()) == id)
                conv = c;
    auto* row = new QWidget(parent);
    row->setObjectName(include ? QStringLiteral("includedChat") : QStringLiteral("excludedChat"));
    row->setProperty("conversationID", id);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(16, 4, 8, 4);
    lay->setSpacing(12);
    QString seed = id;
    QString name;
    QString face;
    if (conv) {
        // The avatar's seed is the first of these that is not empty: user id, group id,
        // conversation id. A group chat without a user id is thus drawn from its group id.
        seed = conv->userID.value_or(QString());
        if (seed.isEmpty())
            seed = conv->groupID.value_or(QString());
        if (seed.isEmpty())
            seed = id;
        name = conv->showName.value_or(QString());
        face = conv->faceURL.value_or(QString());
    }
    lay->addWidget(new Avatar(seed, name, face, 36, row));
    auto* title = new QLabel(conv ? name : t(QStringLiteral("folderEdit.gone")), row);
    title->setObjectName(QStringLiteral("chatName"));
    lay->addWidget(title, 1);
    auto* close = new QToolButton(row);
    close->setObjectName(QStringLiteral("removeChat"));
    close->setIcon(lineIcon(QStringLiteral("close"), tg(row).textSecondary, 16));
    close->setAutoRaise(true);
    close->setToolTip(t(QStringLiteral("folderEdit.remove")));
    close->setAccessibleName(t(QStringLiteral("folderEdit.remove")));
    connect(close, &QToolButton::clicked, this, [this, id, include] {
        ChatFolder next = f_;
        (include ? next.include : next.exclude).removeAll(id);
        edit(next);
    });
    lay->addWidget(close);
    return row;
}

// Recreates everything below the name field from f_. The field itself is left alone, so typed
// text, cursor and focus survive.
void FolderEditPage::rebuild()
{
    const bool stored = isStored();
    if (header_)
        header_->setTitle(t(stored ? QStringLiteral("folderEdit.editTitle") : QStringLiteral("folderEdit.newTitle")));
    // The store can report a change while a save is still running; the button must not come back
    // to life then.
    saveButton_->setEnabled(!saving_);
    if (body_) {
        // deleteLater() leaves the old rows alive until the event loop gets to them, so they are
        // hidden at once to keep them from showing beside the new ones.
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("folderEditBody"));
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const Tg& pal = tg(this);
    const QColor icon = pal.textSecondary;

    col->addWidget(new SectionHeader(t(QStringLiteral("folderEdit.includeLabel")), body_));
    auto* privates = flagRow(QStringLiteral("allPrivates"), t(QStringLiteral("folderEdit.allPrivates")),
                             glyphIcon(Glyph::person, icon), f_.privates, body_);
    // copyWith() takes its values by position: private chats are second, groups third, noMuted
    // sixth and noRead seventh. Leaving out a std::nullopt would shift the switch to a different
    // parameter.
    connect(privates, &QCheckBox::toggled, this, [this](bool on) { edit(f_.copyWith(std::nullopt, on)); });
    col->addWidget(privates);
    auto* groups = flagRow(QStringLiteral("allGroups"), t(QStringLiteral("folderEdit.allGroups")),
                           glyphIcon(Glyph::group, icon), f_.groups, body_);
    connect(groups, &QCheckBox::toggled, this,
            [this](bool on) { edit(f_.copyWith(std::nullopt, std::nullopt, on)); });
    col->addWidget(groups);
    for (const QString& id : f_.include)
        col->addWidget(chatRow(id, true, body_));
    auto* add = actionRow(QStringLiteral("addChat"), t(QStringLiteral("folderEdit.addChat")), Glyph::plus, pal.accent, body_);
    connect(add, &QPushButton::clicked, this, [this] { pick(true); });
    col->addWidget(add);

    col->addWidget(new SectionHeader(t(QStringLiteral("folderEdit.excludeLabel")), body_));
    auto* noMuted = flagRow(QStringLiteral("noMuted"), t(QStringLiteral("folderEdit.noMuted")),
                            glyphIcon(Glyph::speakerOff, icon), f_.noMuted, body_);
    connect(noMuted, &QCheckBox::toggled, this, [this](bool on) {
        edit(f_.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, on));
    });
    col->addWidget(noMuted);
    auto* noRead = flagRow(QStringLiteral("noRead"), t(QStringLiteral("folderEdit.noRead")),
                           glyphIcon(Glyph::markRead, icon), f_.noRead, body_);
    connect(noRead, &QCheckBox::toggled, this, [this](bool on) {
        edit(f_.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, on));
    });
    col->addWidget(noRead);
    for (const QString& id : f_.exclude)
        col->addWidget(chatRow(id, false, body_));
    auto* leave = actionRow(QStringLiteral("excludeChat"), t(QStringLiteral("folderEdit.excludeChat")), Glyph::folderOff,
                            pal.accent, body_);
    connect(leave, &QPushButton::clicked, this, [this] { pick(false); });
    col->addWidget(leave);

    // A folder that was never saved has nothing to delete, so the row is left out.
    if (stored) {
        auto* line = new QFrame(body_);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(pal.negative.name(QColor::HexArgb)));
        col->addWidget(line);
        auto* del = actionRow(QStringLiteral("deleteFolder"), t(QStringLiteral("folderEdit.deleteBtn")), Glyph::bin,
                              pal.negative, body_);
        connect(del, &QPushButton::clicked, this, [this] { deleteFolder(); });
        col->addWidget(del);
    }
    col->addSpacing(24);
    // The last item of col_ is the stretch added in the constructor; the rows go in front of it so
    // they stay at the top.
    col_->insertWidget(col_->count() - 1, body_);
}

// Serves both lists: include chooses which one the picker starts from and fills. A cancelled
// picker gives no value and changes nothing, while an empty choice clears the list.
QCoro::Task<> FolderEditPage::pick(bool include)
{
    QPointer<FolderEditPage> self(this);
    if (!src_.pickChats)
        co_return;
    const QString title = t(include ? QStringLiteral("folderEdit.addChat") : QStringLiteral("folderEdit.excludeChat"));
    const QStringList initial = include ? f_.include : f_.exclude;
    auto picking = src_.pickChats(this, title, initial);
    const std::optional<QStringList> chosen = co_await std::move(picking);
    if (!self || !chosen)
        co_return;
    // Taken from the page after the wait, so changes made to the copy in the meantime are kept.
    ChatFolder next = self->f_;
    QStringList& target = include ? next.include : next.exclude;
    QStringList& other = include ? next.exclude : next.include;
    // The choice replaces the list instead of adding to it. With include {a, b} and exclude {c},
    // choosing {b, c} for include gives include {b, c} and an empty exclude.
    target = *chosen;
    for (const QString& id : *chosen)
        other.removeAll(id); // never in both lists
    self->edit(next);
}

// Checks come first and leave the button usable when they fail. The name is trimmed, so one made
// of spaces counts as empty. After the wait the page is touched only if it still exists and is
// shown; a failure keeps it open with the edits in place.
QCoro::Task<> FolderEditPage::save()
{
    QPointer<FolderEditPage> self(this);
    const QString name = name_->text().trimmed().left(kNameLimit);
    if (name.isEmpty()) {
        toast(this, t(QStringLiteral("folderEdit.nameRequired")));
        co_return;
    }
    // Exclusions only take chats away, so a folder needs private chats, groups or at least one
    // named chat to begin with.
    if (!f_.privates && !f_.groups && f_.include.isEmpty()) {
        toast(this, t(QStringLiteral("folderEdit.chatsRequired")));
        co_return;
    }
    saving_ = true;
    saveButton_->setEnabled(false);
    // The name is put into this local copy and not into f_, and the copy lives on in the coroutine
    // while the store works.
    ChatFolder folder = f_;
    folder.name = name;
    try {
        auto putting = src_.folders->put(folder);
        co_await std::move(putting);
        if (self && Navigator::isStillShown(self)) {
            self->saving_ = false;
            self->saveButton_->setEnabled(true);
            self->close();
        }
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self)) {
            self->saving_ = false;
            self->saveButton_->setEnabled(true);
            toast(self, errText(e));
        }
    }
}

// Asks first, then removes the folder by id. If the store reports an error the page stays open and
// shows it.
QCoro::Task<> FolderEditPage::deleteFolder()
{
    QPointer<FolderEditPage> self(this);
    ConfirmOptions opts;
    opts.body = t(QStringLiteral("folderEdit.deleteMsg"));
    opts.ok = t(QStringLiteral("common.delete"));
    opts.danger = true;
    const QString title = t(QStringLiteral("folderEdit.deleteTitle"), {{QStringLiteral("name"), f_.name}});
    auto asking = confirm(this, title, opts);
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    // Read through self after the question is answered, then kept in locals, so the removal itself
    // no longer needs the page.
    kesh::folders::Folders* folders = self->src_.folders;
    const QString id = self->f_.id;
    try {
        auto removing = folders->remove(id);
        co_await std::move(removing);
        if (self && Navigator::isStillShown(self))
            self->close();
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(self, errText(e));
    }
}

// Pops only when this page is on top, as the navigator would otherwise take away another page;
// outside a navigator it does nothing. It hides QWidget::close(), which is not virtual, so a call
// through a QWidget pointer does not come here.
void FolderEditPage::close()
{
    if (Navigator* nav = Navigator::of(this); nav && nav->topPage() == this && nav->canPop())
        nav->pop();
}

} // namespace kesh::ui::home

#include "moc_folder_edit_page.cpp"
