// The note editor page's comments: the panel beside the editor in a wide
// window or in a sheet, drafts on the selection, and the mention candidates.
#include "src/ui/notes/note_editor_page.h"

#include "src/i18n/i18n.h"
#include "src/notes/note_live.h"
#include "src/ui/notes/editor/note_comments_panel.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/split.h"
#include "src/ui/widgets/toast.h"
#include "src/util/caught.h"

#include <QHBoxLayout>
#include <QTextCursor>

namespace kesh::ui::notes {

// Gathers the candidates in a fixed order: the owner, the people the access rules name, comment
// authors, people in the live session, then morePeople_. The first mention of an id wins, so an
// owner who also commented appears once, in the owner's place. Empty ids and the user's own are
// left out.
QList<std::pair<QString, QString>> NoteEditorPage::mentionPeople() const
{
    QList<std::pair<QString, QString>> people;
    QSet<QString> seen;
    const auto add = [&](const QString& id) {
        if (id.isEmpty() || id == s_.me || seen.contains(id))
            return;
        seen.insert(id);
        people.append({id, userName(id)});
    };
    add(ownerId_);
    for (const auto& rule : access_.users)
        add(rule.id);
    if (comments_)
        for (const api::NoteComment& c : comments_->comments())
            add(c.user);
    if (live_)
        for (const kesh::notes::LiveUser& u : live_->users.value())
            add(u.user);
    // These pairs bring their own name, so userName() is asked only when that name is empty.
    for (const auto& [id, name] : morePeople_) {
        if (id.isEmpty() || id == s_.me || seen.contains(id))
            continue;
        seen.insert(id);
        people.append({id, name.isEmpty() ? userName(id) : name});
    }
    return people;
}

// Refills morePeople_ for the current access_. The round is counted up before the early exit too,
// so rules that reach nobody also void a request still out. A request that throws leaves an empty
// list, not the former one.
QCoro::Task<> NoteEditorPage::loadMorePeople()
{
    // A later round (the access changed again) supersedes this one.
    const int round = ++peopleRound_;
    if (!s_.morePeople || (access_.friends.isEmpty() && access_.groups.isEmpty())) {
        morePeople_.clear();
        co_return;
    }
    QPointer self(this);
    QList<std::pair<QString, QString>> found;
    try {
        auto finding = s_.morePeople(access_);
        found = co_await std::move(finding);
    } catch (...) {
        logCaught(lcUiCaught(), "the note's mention candidates");
    }
    if (self && round == peopleRound_)
        morePeople_ = std::move(found);
}

void NoteEditorPage::setAccess(api::NoteAccess access)
{
    // Compared first, because the move below overwrites access_.
    const bool reachChanged = access.friends != access_.friends || access.groups != access_.groups;
    access_ = std::move(access);
    // Friends and group members are candidates only while the rules reach them.
    if (reachChanged && comments_)
        loadMorePeople();
}

void NoteEditorPage::commentSelection()
{
    if (noteId_.isEmpty() || !comments_)
        return;
    const auto [index, length] = editor_->selectionRange();
    if (length <= 0) {
        toast(this, t(QStringLiteral("noteCollab.selectFirst")));
        return;
    }
    QTextCursor c = editor_->textCursor();
    QString quote = c.selectedText().simplified();
    // The limit counts code points, not UTF-16 units, so the cut never splits a surrogate pair: of
    // 150 emoji with two units each, 100 whole ones stay.
    const QList<uint> points = quote.toUcs4();
    if (points.size() > 100)
        quote = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 100);
    openComments();
    if (NoteCommentsPanel* panel = commentsPanel())
        panel->setDraft(CommentDraft{index, length, quote});
}

// Null is possible: the side panel does not exist until openComments() first needs it in a wide
// window.
NoteCommentsPanel* NoteEditorPage::commentsPanel() const
{
    // A closed sheet may linger until it is deleted.
    return sheetPanel_ && sheetPanel_->window()->isVisible() ? sheetPanel_.data() : panel_;
}

// Builds the panel for either place; only the parent and the close action differ. Role, names and
// candidates are handed over as functions, so they are read when the panel asks and not frozen
// here.
NoteCommentsPanel* NoteEditorPage::makeCommentsPanel(QWidget* parent, std::function<void()> close)
{
    NoteCommentsPanel::Inputs in;
    in.model = comments_;
    in.me = s_.me;
    in.isOwner = [this] { return role_ == QLatin1String("owner"); };
    in.nameOf = [this](const QString& id) { return userName(id); };
    in.people = [this] { return mentionPeople(); };
    in.onOpen = [this](const api::NoteComment& c) {
        if (sheetPanel_)
            sheetPanel_->window()->close();
        // The last position is the one before the model's closing newline. A range that has
        // outlived its text is cut to it: in a model of length 10, a comment at 7 with length 5
        // selects 7 to 9.
        const int last = std::max(0, int(editor_->model().length()) - 1);
        const int from = std::clamp(int(c.index), 0, last);
        const int to = std::clamp(int(c.index + c.length), 0, last);
        editor_->setSelectionRange(from, to - from);
        editor_->setFocus();
    };
    in.onClose = std::move(close);
    return new NoteCommentsPanel(std::move(in), parent);
}

void NoteEditorPage::openComments(const QString& focus)
{
    if (!comments_)
        return;
    // A narrow window shows the comments in a sheet, never at the side.
    if (window()->width() < kWideWidth) {
        if (panel_)
            panel_->hide();
        if (!sheetPanel_ || !sheetPanel_->window()->isVisible())
            openCommentsSheet();
        sheetPanel_->setFocusComment(focus);
        return;
    }
    if (!panel_) {
        // Closing only hides this panel, so it is built once and used again, while each sheet gets
        // a new one.
        panel_ = makeCommentsPanel(this, [this] { panel_->hide(); });
        bodyRow_->addWidget(panel_);
    }
    panel_->setFocusComment(focus);
    panel_->show();
}

void NoteEditorPage::openCommentsSheet()
{
    auto* sheet = new ModalDialog(this, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("note-comments-sheet"));
    QPointer<ModalDialog> guard(sheet);
    sheetPanel_ = makeCommentsPanel(sheet->card(), [guard] {
        if (guard)
            guard->close();
    });
    sheetPanel_->setObjectName(QStringLiteral("comments-sheet"));
    sheetPanel_->setMinimumHeight(window()->height() * 3 / 4);
    sheet->body()->addWidget(sheetPanel_);
    // The task starts at the call and runs on without its handle; nothing here waits for the sheet
    // to close.
    auto showing = sheet->run();
    Q_UNUSED(showing);
}

void NoteEditorPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // This only hides: making the window wide again does not bring the panel back, openComments()
    // does.
    if (panel_ && panel_->isVisible() && window()->width() < kWideWidth)
        panel_->hide();
}

} // namespace kesh::ui::notes
