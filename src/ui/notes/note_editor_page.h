#pragma once

#include "src/api/biz_api.h"
#include "src/api/notes/note_records.h"
#include "src/delta/delta.h"
#include "src/im/im_timer.h"
#include "src/notes/live_transport.h"
#include "src/notes/note_live.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;

namespace kesh::ui {
class PageHeader;
}

namespace kesh::ui::notes {

class NoteTextEdit;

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
    };

    NoteEditorPage(Params params, Services services, QWidget* parent = nullptr);
    ~NoteEditorPage() override;

    NoteTextEdit* editor() const { return editor_; }
    QLineEdit* titleField() const { return title_; }
    const QString& noteId() const { return noteId_; }
    kesh::notes::NoteLive* live() const { return live_.get(); }
    bool editable() const;

protected:
    void showEvent(QShowEvent* event) override;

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
    QCoro::Task<> flushMeta();

    Params params_;
    Services s_;
    QString cid_;
    QString noteId_;
    QString role_ = QStringLiteral("owner");
    PageHeader* header_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* error_ = nullptr;
    QLineEdit* title_ = nullptr;
    NoteTextEdit* editor_ = nullptr;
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
