#pragma once

#include "src/api/biz_api.h"
#include "src/api/notes/note_records.h"
#include "src/delta/delta.h"
#include "src/im/im_timer.h"
#include "src/notes/live_transport.h"
#include "src/notes/note_comments.h"
#include "src/notes/note_image_jobs.h"
#include "src/notes/note_live.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QMimeData;
class QLineEdit;
class QHBoxLayout;
class QToolButton;

namespace kesh::ui {
class PageHeader;
}

namespace kesh::ui::notes {

class NoteTextEdit;
class NoteToolbar;
class NoteMarkdown;
class NoteOverlay;
class PresenceAvatars;
class NoteCommentsPanel;
class NoteHistoryPage;
class NoteImageStrip;
class NoteDropHint;

// One note opened, created and edited live together with others.
class NoteEditorPage : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString id; // empty: a new note
        QString folder;
        QString share;
        QString focus;
    };
    struct Services {
        api::BizApi biz;
        QString me;
        im::TimerFactory timers = im::qtTimers();
        // Names and faces of people (empty: the id stands for the name).
        std::function<QString(const QString&)> nameOf;
        std::function<QString(const QString&)> faceOf;
        std::function<void(QSet<QString> ids)> ensurePeople;
        // The picture button's file picker (empty: the platform's) and upload
        // (path, MIME type, name to the stored address; empty: the IM client's).
        std::function<QCoro::Task<QStringList>(QWidget* context)> pickPicture;
        std::function<QCoro::Task<QString>(QString path, QString mime, QString name)> upload;
        // The upload of pasted and dropped pictures and videos (empty: the IM client's).
        kesh::notes::NoteJobUpload uploadJob;
        // Mention candidates beyond the people the note names: friends when
        // the rules give friends access, members of the groups they name.
        std::function<QCoro::Task<QList<std::pair<QString, QString>>>(api::NoteAccess access)> morePeople;
    };

    NoteEditorPage(Params params, Services services, QWidget* parent = nullptr);
    ~NoteEditorPage() override;

    NoteTextEdit* editor() const { return editor_; }
    NoteToolbar* toolbar() const { return toolbar_; }
    NoteOverlay* overlay() const { return overlay_; }
    PresenceAvatars* presence() const { return presence_; }
    kesh::notes::NoteCommentsModel* comments() const { return comments_; }
    // The comments panel shown: in the sheet of a narrow window, else at the side.
    NoteCommentsPanel* commentsPanel() const;
    QToolButton* commentsButton() const { return commentsButton_; }
    // Comments on the selection, or opens the comments when nothing is selected.
    void commentSelection();
    void openComments(const QString& focus = {});
    // The name shown for a user.
    QString userName(const QString& id) const;
    // Names or faces of people became known.
    void refreshPeople();
    QLineEdit* titleField() const { return title_; }
    QLabel* metaLine() const { return meta_; }
    QWidget* tagRow() const { return tagRow_; }
    const QStringList& tags() const { return tags_; }
    QToolButton* accessButton() const { return accessButton_; }
    QToolButton* moreButton() const { return moreButton_; }
    // The "more" menu's entries for this user and note, in order.
    QStringList menuEntries() const;
    const QString& noteId() const { return noteId_; }
    kesh::notes::NoteLive* live() const { return live_.get(); }
    bool editable() const;
    kesh::notes::NoteImageJobs* imageJobs() const { return jobs_; }
    NoteImageStrip* imageStrip() const { return strip_; }
    QWidget* dropHint() const;
    // The ring turning while the note loads.
    QWidget* loadingRing() const { return loading_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> load();
    void showNote(const api::Note& note);
    void startLive();
    void localChange(const delta::Delta& change);
    QCoro::Task<> create();
    void onDoc(const delta::Delta& doc, bool first);
    void onRemote(const delta::Delta& change);
    void onEvent(const kesh::notes::LiveEvent& event);
    void syncReadOnly();
    void showStatus();
    void titleEdited();
    void showPresence();
    void showMeta();
    void startComments();
    void showCommentsButton();
    QList<std::pair<QString, QString>> mentionPeople() const;
    NoteCommentsPanel* makeCommentsPanel(QWidget* parent, std::function<void()> close);
    void openCommentsSheet();
    QCoro::Task<> loadMorePeople();
    // New rules; the mention candidates follow when they reach other friends or groups.
    void setAccess(api::NoteAccess access);
    QCoro::Task<> flushMeta();
    // Chrome: tags, the access button, the "more" menu, pictures and tables.
    bool canEdit() const;
    bool isOwner() const;
    void showChrome();
    void showTags();
    QCoro::Task<> addTag();
    void setTags(QStringList tags);
    QCoro::Task<> openMenu();
    QCoro::Task<> menuAction(QString word);
    QCoro::Task<> openAccess();
    QCoro::Task<> reloadAccess();
    QCoro::Task<> insertPicture();
    QCoro::Task<> insertTable();
    QCoro::Task<> editTable(int position, QJsonObject embed);
    QCoro::Task<QVariant> openPage(QWidget* page);
    // Pasted and dropped media: queued uploads landing where they were put.
    void setupMedia(QBoxLayout* body);
    bool pasteMedia(const QMimeData* data);
    std::optional<delta::Delta> richPaste(const delta::Delta& pasted);
    bool dropMedia(const QMimeData* data, int position);
    QList<kesh::notes::NoteVideo> takeVideos(const QList<kesh::notes::NoteVideo>& videos);
    void insertUpload(qint64 position, const QString& url, const kesh::notes::NoteImageJob& job);

    Params params_;
    Services s_;
    QString cid_;
    QString noteId_;
    QString role_ = QStringLiteral("owner");
    PageHeader* header_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* loading_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLabel* meta_ = nullptr;
    QString ownerId_;
    QString folder_;
    api::NoteAccess access_;
    bool shareOff_ = false;
    QList<std::pair<QString, QString>> morePeople_;
    int peopleRound_ = 0;
    QStringList tags_;
    bool tagsDirty_ = false;
    QWidget* tagRow_ = nullptr;
    QToolButton* accessButton_ = nullptr;
    QToolButton* moreButton_ = nullptr;
    QPointer<NoteHistoryPage> history_;
    kesh::notes::NoteCommentsModel* comments_ = nullptr;
    NoteCommentsPanel* panel_ = nullptr;
    QPointer<NoteCommentsPanel> sheetPanel_;
    QHBoxLayout* bodyRow_ = nullptr;
    QToolButton* commentsButton_ = nullptr;
    QString editedBy_;
    qint64 editedAt_ = 0;
    NoteTextEdit* editor_ = nullptr;
    kesh::notes::NoteImageJobs* jobs_ = nullptr;
    NoteImageStrip* strip_ = nullptr;
    NoteDropHint* dropHint_ = nullptr;
    NoteToolbar* toolbar_ = nullptr;
    NoteMarkdown* markdown_ = nullptr;
    NoteOverlay* overlay_ = nullptr;
    PresenceAvatars* presence_ = nullptr;
    std::unique_ptr<kesh::notes::NoteLive> live_;
    bool loaded_ = false;
    bool shownOnce_ = false;
    bool attached_ = false;
    bool creating_ = false;
    bool quiet_ = false;
    std::optional<delta::Delta> createdFrom_;
    std::optional<delta::Delta> pending_;
    QTimer metaTimer_;
    bool titleDirty_ = false;
    bool metaFlight_ = false;
    bool metaFailed_ = false;
};

// The "noteEditor" page (arguments id, folder, share, focus) and the
// "notebook" and "vault" pages for the signed-in user.
void installNotePages();

} // namespace kesh::ui::notes
