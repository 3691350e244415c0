/*
 * Puts the note screens into chosen states with fixed content and hands each widget, with a
 * picture name, to the caller's save function. notesGallery draws the editor and then runs the
 * galleries for the editor page's states, the notebook and the vault. The editor page's states
 * come from real calls to an in-process server, so that part turns the event loop until each state
 * is reached. The notebook and vault parts have no server and put their rows straight into the
 * widgets, where needed after the page's own load has had time to fail. The widgets are locals, so
 * save has to finish with them before it returns.
 */
#include "tests/ui_notes/notes_gallery.h"

#include "src/theme/build_theme.h"
#include "src/notes/note_comments.h"
#include "src/ui/notes/editor/note_comments_panel.h"
#include "src/ui/notes/editor/note_overlay.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/editor/note_toolbar.h"
#include "src/ui/notes/library/add_to_note.h"
#include "src/ui/notes/library/group_notes_page.h"
#include "src/ui/notes/access/note_access_page.h"
#include "src/ui/notes/access/note_log_page.h"
#include "src/ui/notes/access/note_publink.h"
#include "src/ui/notes/access/note_share_page.h"
#include "src/ui/notes/library/notebook_page.h"
#include "src/ui/notes/vault/vault_grid.h"
#include "src/ui/notes/vault/vault_view.h"
#include "src/im/vault/vault_tries.h"
#include "server/notes/notes_live.h"
#include "src/api/notes/notes_client.h"
#include "src/ui/notes/note_editor_page.h"
#include "src/ui/notes/note_history_page.h"
#include "src/ui/widgets/modal.h"
#include "src/util/app_error.h"
#include "src/util/observable.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <qcoro/qcorosignal.h>

#include <QEventLoop>
#include <QImage>
#include <QListView>
#include <QListWidget>
#include <QHBoxLayout>
#include <QTimer>
#include <QPainter>
#include <QVBoxLayout>

#include <QDateTime>
#include <QTabBar>
#include "src/ui/widgets/bar_button.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kesh::test {

using kesh::delta::Delta;

void notesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // A line's format sits on the newline that ends it, while inline formats sit on the text
    // itself. So the heading is plain text followed by a newline with the header attribute, and
    // the offsets used below count that newline as one character.
    Delta doc;
    doc.insert("Trip to the coast").insert("\n", {{"header", 1}})
        .insert("Plans for the weekend, ").insert("bold", {{"bold", true}}).insert(", ")
        .insert("italic", {{"italic", true}}).insert(", ").insert("struck", {{"strike", true}}).insert(" and ")
        .insert("code", {{"code", true}}).insert(".\n")
        .insert("Packing").insert("\n", {{"header", 2}})
        .insert("Sun cream").insert("\n", {{"list", "checked"}})
        .insert("Towels").insert("\n", {{"list", "unchecked"}})
        .insert("Leave at eight").insert("\n", {{"list", "ordered"}})
        .insert("Fill the tank").insert("\n", {{"list", "ordered"}})
        .insert("Bring snacks ").insert("今天", {{"color", "#D32F2F"}}).insert(" 😀").insert("\n", {{"list", "bullet"}})
        .insert("The sea is the sea.").insert("\n", {{"blockquote", true}})
        .insert(QJsonObject{{"divider", true}}).insert("\n")
        .insert(QJsonObject{{"table", QJsonObject{{"rows", QJsonArray{QJsonArray{"Day", "Plan", "Who"}, QJsonArray{"Sat", "Swim", "Ann"},
                                                                     QJsonArray{"Sun", "Hike along the cliffs", ""}}}}}})
        .insert("\n")
        .insert("map: ").insert("the route", {{"link", "https://maps.example/route"}}).insert("\n")
        .insert(QJsonObject{{"image", "https://example/photo.jpg"}}).insert("\n")
        .insert("let x = 1;").insert("\n", {{"code-block", true}});

    kesh::ui::notes::NoteTextEdit edit;
    edit.resize(420, 640);
    edit.setModel(doc);
    edit.show();
    save(&edit, QStringLiteral("note-editor"));
    // Offsets run through the whole document: the heading takes 0 to 16 and its newline 17, so the
    // second line starts at 18 and 24 is the "f" of "for".
    edit.setSelectionRange(24, 10);
    save(&edit, QStringLiteral("note-editor-selection"));

    // The editor with its tool bar, two other people's carets, a shaded
    // comment range and the comments beside it.
    QWidget live;
    live.resize(780, 560);
    auto* row = new QHBoxLayout(&live);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    auto* body = new kesh::ui::notes::NoteTextEdit(&live);
    body->document()->setDocumentMargin(16);
    auto* bar = new kesh::ui::notes::NoteToolbar(body, {}, &live);
    column->addWidget(bar);
    column->addWidget(body, 1);
    row->addLayout(column, 1);
    body->setModel(doc);
    // 18 is the first position after the heading's newline, so alice's own caret stands at the
    // start of the second line, away from the other two.
    body->setSelectionRange(18, 0);
    // Both fall in the second line: 28 is the "t" of "the", and 60 lies inside "struck", which
    // takes 55 to 60.
    const QList<kesh::notes::LiveUser> others{{"c1", "bob", kesh::api::NoteSel{28, 6}}, {"c2", "carol", kesh::api::NoteSel{60, 0}}};
    // This client has an empty token and is not meant to fetch anything; the comments are put into
    // the model by hand with apply.
    kesh::notes::NoteCommentsModel comments(kesh::api::BizApi([] { return QString(); }, {}), QStringLiteral("n1"));
    kesh::api::NoteComment c;
    c.id = "k1";
    c.user = "bob";
    c.text = "Which beach? @Carol knows";
    c.mentions = {"carol"};
    c.quote = "Trip to the coast";
    c.index = 0;
    // Index 0 and length 17 cover exactly the quoted heading, without its newline. Quote and range
    // have to agree, or the shading would not match the words shown in the panel.
    c.length = 17;
    c.at = 1765000000000;
    comments.apply("add", c);
    // The same struct is used again for the reply, so whatever isn't set here, such as the quote,
    // the range and the time, stays as in the first comment. The parent id is what makes it an
    // answer to k1.
    c.id = "k2";
    c.parent = "k1";
    c.user = "carol";
    c.text = "The north one";
    c.mentions = {};
    comments.apply("add", c);
    // The overlay gets functions, not values, and they read the carets and highlights by reference
    // when called. Both lists therefore have to be alive whenever the editor paints.
    new kesh::ui::notes::NoteOverlay(body, {[&] { return others; }, [&] { return comments.highlights(); },
                                            [](const QString& id) { return id == "bob" ? QStringLiteral("Bob") : QStringLiteral("Carol"); }});
    kesh::ui::notes::NoteCommentsPanel::Inputs in;
    in.model = &comments;
    in.me = "bob";
    in.nameOf = [](const QString& id) { return id == "bob" ? QStringLiteral("Bob") : QStringLiteral("Carol"); };
    row->addWidget(new kesh::ui::notes::NoteCommentsPanel(std::move(in), &live));
    live.show();
    save(&live, QStringLiteral("note-editor-live"));

    // This part draws nothing if its server can't start; the two after it don't need one and still
    // run.
    noteEditorStatesGallery(b, save);
    notebookGallery(b, save);
    vaultGallery(b, save);
}

namespace {

// Turns the event loop until done holds or a few seconds passed.
bool noteGalleryWait(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 8000) {
        if (done())
            return true;
        // The call returns as soon as no events are pending and takes at most about 20 ms, so the
        // condition is tested often and a short-lived state is not missed.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // One last test, for a condition that became true during the final turn of the loop. On a
    // timeout the result is false and the caller decides whether to go on.
    return done();
}

// Stands in for the real upload and never succeeds: job 2 fails at once, and any other job hangs
// until the gate's signal and then fails too. The arguments are taken by value because the
// coroutine goes on after its caller has returned, and the shared pointer keeps the gate alive
// while it is waited for.
QCoro::Task<QString> noteGalleryUpload(std::shared_ptr<kesh::ObservableSignal> gate, kesh::notes::NoteImageJob job)
{
    if (job.id == 2)
        throw kesh::AppError(0, QStringLiteral("The picture is too big"));
    co_await qCoro(gate.get(), &kesh::ObservableSignal::changed);
    throw kesh::AppError(0, QStringLiteral("closed"));
}

} // namespace

void noteEditorStatesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    using kesh::ui::notes::NoteEditorPage;
    DevServerFixture fixture;
    // Without a server none of these states can be reached, so the function leaves without saving
    // a picture.
    if (!fixture.ok())
        return;
    fixture.exportEnvironment();
    for (const char* u : {"alice", "bob"})
        fixture.server().createUser(u, u);
    // Makes a new client with its own token on each call. The token is captured by value, so the
    // client can outlive this call and be moved into a page.
    const auto api = [&](const char* user) {
        const QString token = fixture.server().issueToken(user, devserver::TokenKind::Im);
        return kesh::api::BizApi([token] { return token; }, {});
    };
    const QString body = QStringLiteral(
        R"({"ops":[{"insert":"Trip to the coast"},{"insert":"\n","attributes":{"header":1}},)"
        R"({"insert":"Leave at eight, bring snacks and the map.\n"}]})");
    const kesh::api::Note note = await(api("alice").notes().createNote(QStringLiteral("Trip"), body));
    kesh::api::NoteAccess access;
    access.users = {{QStringLiteral("bob"), QStringLiteral("view")}};
    // Bob's right to view has to be stored before his page opens below, since that page is to show
    // the note read-only.
    await(api("alice").notes().setNoteAccess(note.id, access));
    // Found by type among the server's children, and null if there is none; the reconnecting
    // picture is taken only when it is there.
    auto* live = fixture.server().findChild<devserver::notes::NotesLive*>();
    {
        // The chooser that chat messages go into: a new note, the search, the recent notes.
        const kesh::api::Note recipes = await(api("alice").notes().createNote(
            QStringLiteral("Recipes"), QStringLiteral(R"({"ops":[{"insert":"Bread, soup and a lemon cake\n"}]})")));
        // Two appends keep two earlier versions: the note's history.
        for (const char* more : {R"({"ops":[{"insert":"Plum jam\n"}]})", R"({"ops":[{"insert":"Pickled onions\n"}]})"})
            await(api("alice").notes().appendNote(recipes.id, QString::fromUtf8(more), QStringLiteral("more"), {}));
        kesh::ui::notes::NoteHistoryPage history(recipes.id, {api("alice"), [](const QString& id) {
                                                     return id == QLatin1String("alice") ? QStringLiteral("Alice") : id;
                                                 }, {}});
        applyTheme(&history, buildTheme(b));
        history.resize(420, 520);
        history.show();
        // Each append leaves the text before it as an earlier version, so two appends give the two
        // rows waited for here.
        noteGalleryWait([&] { return history.list()->count() >= 2; });
        save(&history, QStringLiteral("note-history"));
        QWidget window;
        applyTheme(&window, buildTheme(b));
        window.resize(420, 720);
        window.show();
        // Started but not awaited, because the chooser stays open until someone answers it and the
        // picture has to be taken meanwhile.
        auto picking = kesh::ui::notes::pickNoteToAddTo(&window, api("alice"));
        kesh::ui::ModalDialog* sheet = nullptr;
        noteGalleryWait([&] {
            sheet = window.findChild<kesh::ui::ModalDialog*>(QStringLiteral("addToNote"));
            auto* rows = sheet ? sheet->findChild<QListView*>(QStringLiteral("add-note-list")) : nullptr;
            // Two rows, because alice owns two notes by now: Trip and Recipes.
            return rows && rows->isVisible() && rows->model()->rowCount() == 2;
        });
        if (sheet) {
            save(sheet, QStringLiteral("add-to-note"));
            sheet->reject();
        }
        // The rejected sheet still has to let the task end. Waiting for that keeps it from running
        // on after the window it was given has gone out of scope.
        noteGalleryWait([&] { return picking.isReady(); });
    }

    // Each state gets a new page on the same note. The unique pointer closes it at the end of its
    // block, so one state's page doesn't live on into the next.
    const auto open = [&](NoteEditorPage::Services s) {
        auto page = std::make_unique<NoteEditorPage>(NoteEditorPage::Params{note.id, {}, {}, {}}, std::move(s));
        page->resize(520, 600);
        page->show();
        return page;
    };
    {
        // Before the note has come: waiting.
        auto page = open({api("alice"), "alice"});
        // Saved before the loop is turned here, while the note's load is still on its way. The
        // wait that follows lets the load finish before the page is destroyed.
        save(page.get(), QStringLiteral("note-page-waiting"));
        noteGalleryWait([&] { return page->editable(); });
    }
    {
        // A reader: no tools, the text read only.
        auto page = open({api("bob"), "bob"});
        // The live connection is tested for null first, as the page may not have made it yet.
        noteGalleryWait([&] { return page->live() && page->live()->connected(); });
        save(page.get(), QStringLiteral("note-page-readonly"));
    }
    auto gate = std::make_shared<kesh::ObservableSignal>();
    NoteEditorPage::Services s{api("alice"), "alice"};
    s.uploadJob = [gate](kesh::notes::NoteImageJob job, kesh::notes::UploadProgress) { return noteGalleryUpload(gate, job); };
    auto page = open(s);
    noteGalleryWait([&] { return page->editable(); });
    {
        // Two pictures on their way: one uploading, one failed.
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(QColor(0x3b, 0x82, 0xc4));
        QPainter paint(&picture);
        paint.fillRect(0, 120, 300, 80, QColor(0xe8, 0xc5, 0x8a));
        paint.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // The same picture is added twice and becomes jobs 1 and 2, which is what gives one upload
        // that hangs and one that fails.
        page->imageJobs()->addBytes({{png, QStringLiteral("image/png")}, {png, QStringLiteral("image/png")}}, 5);
        // The size is tested first, so that index 1 is read only once both jobs exist.
        noteGalleryWait([&] { return page->imageJobs()->jobs().size() == 2 && page->imageJobs()->jobs()[1].failed; });
        save(page.get(), QStringLiteral("note-page-uploads"));
        // Ends the hanging upload, which then fails as well. Only after that are both jobs
        // discarded, so the later pictures show no uploads and no coroutine is left waiting.
        emit gate->changed();
        noteGalleryWait([&] { return page->imageJobs()->jobs()[0].failed; });
        for (const int id : {1, 2})
            page->imageJobs()->discard(id);
    }
    if (live) {
        // The connection dropped: reconnecting.
        live->endStreams(note.id, QStringLiteral("alice"));
        // The page reconnects by itself, so this state is short and has to be saved as soon as it
        // is seen. The wait after the picture brings the connection back before the note is
        // deleted.
        noteGalleryWait([&] { return page->live()->status.value() == kesh::notes::LiveStatus::connecting; });
        save(page.get(), QStringLiteral("note-page-reconnecting"));
        noteGalleryWait([&] { return page->live()->connected(); });
    }
    // Deleted by its owner elsewhere: gone.
    await(api("alice").notes().deleteNote(note.id));
    noteGalleryWait([&] { return page->live()->status.value() == kesh::notes::LiveStatus::gone; });
    save(page.get(), QStringLiteral("note-page-gone"));
}

void vaultGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    using kesh::ui::notes::VaultPage;
    using kesh::ui::notes::VaultView;
    // The clock stands still at 0, so anything worked out from the time is the same on every run.
    kesh::vault::VaultTries tries([] { return qint64(0); });
    kesh::ui::notes::VaultDeps d;
    d.tries = &tries;
    VaultPage page(d);
    applyTheme(&page, buildTheme(b));
    page.resize(420, 700);
    page.show();
    // The faces are chosen directly, without a password or a server. The items face comes up once
    // before the model has items, which gives the empty picture.
    page.view()->showFace(VaultView::Face::setup);
    save(&page, QStringLiteral("vault-setup"));
    page.view()->showFace(VaultView::Face::unlock);
    save(&page, QStringLiteral("vault-unlock"));
    page.view()->showFace(VaultView::Face::items);
    save(&page, QStringLiteral("vault-empty"));
    QList<kesh::api::VaultItem> items;
    for (int i = 0; i < 7; ++i)
        items << kesh::api::VaultItem{QStringLiteral("v%1").arg(i), {}, {}, {}, 0, 0};
    page.view()->model()->setItems(items);
    const QColor tints[] = {QColor(0x4f, 0x8f, 0xc0), QColor(0xe0, 0x9a, 0x3c), QColor(0x5c, 0xa8, 0x6a), QColor(0xb0, 0x5c, 0x9e)};
    for (int i = 0; i < 7; ++i) {
        // Item 5 is given no picture, to show how the grid draws a thumbnail that could not be
        // made. The continue also skips its metaReady call.
        if (i == 5) {
            page.view()->model()->thumbReady(items[i].id, std::nullopt);
            continue;
        }
        QImage thumb(320, 240, QImage::Format_RGB32);
        thumb.fill(tints[i % 4]);
        QPainter p(&thumb);
        // The circle takes the next tint, lightened, and the remainder wraps round: item 3 has
        // tint 3 behind a circle of tint 0.
        p.setBrush(tints[(i + 1) % 4].lighter(130));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(200, 90), 50, 50);
        p.end();
        page.view()->model()->thumbReady(items[i].id, thumb);
        page.view()->model()->metaReady(items[i].id, i == 2);
    }
    save(&page, QStringLiteral("vault-items"));
}

void notebookGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    using kesh::api::NoteSummary;
    using kesh::ui::notes::NotebookPage;
    using kesh::ui::notes::NotesDeps;
    // Rows are dated back from the present moment, so their ages stay the same whenever the
    // gallery runs, though the calendar dates shown may differ.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Fills in a note that "me" owns. Rows that belong to others overwrite the owner and the role
    // afterwards.
    const auto note = [](QString id, QString title, QString preview, qint64 at, QStringList tags = {}, bool shared = false) {
        NoteSummary n;
        n.id = std::move(id);
        n.title = std::move(title);
        n.preview = std::move(preview);
        n.updatedAt = at;
        n.tags = std::move(tags);
        n.shared = shared;
        n.owner = QStringLiteral("me");
        n.role = QStringLiteral("owner");
        return n;
    };
    NotesDeps d{kesh::api::BizApi({}, {}), QStringLiteral("me")};
    // Every id except "ann" gives Bob, so the sample rows should name no third person whose name
    // is shown.
    d.name = [](const QString& id) { return id == QLatin1String("ann") ? QStringLiteral("Ann") : QStringLiteral("Bob"); };
    {
        NotebookPage page(d);
        applyTheme(&page, buildTheme(b));
        page.resize(420, 760);
        // The ages run from a minute to 40 days, with a missing title, a missing preview and wide
        // characters among them. The LL suffix matters: 40 * 86400000 is 3456000000, more than a
        // 32-bit int can hold.
        page.list(0)->showRows({{QStringLiteral("f1"), QStringLiteral("Work")}, {QStringLiteral("f2"), QStringLiteral("Travel plans")}},
                               {QStringLiteral("trip"), QStringLiteral("food")},
                               {note(QStringLiteral("n1"), QStringLiteral("Trip to the coast"),
                                     QStringLiteral("Plans for the weekend:\n sun cream, towels, leave at eight and fill the tank before the motorway"),
                                     now - 60000, {QStringLiteral("trip")}, true),
                                note(QStringLiteral("n2"), QString(), QStringLiteral("A note with no title yet"), now - 26 * 3600000LL),
                                note(QStringLiteral("n3"), QStringLiteral("Recipes 今天 😀"), QString(), now - 4 * 86400000LL,
                                     {QStringLiteral("food"), QStringLiteral("home")}),
                                note(QStringLiteral("n4"), QStringLiteral("Reading list"), QStringLiteral("Books for the winter"),
                                     now - 40 * 86400000LL)});
        page.show();
        save(&page, QStringLiteral("notebook"));

        page.showTab(1);
        NoteSummary shared = note(QStringLiteral("s1"), QStringLiteral("Team agenda"), QStringLiteral("Monday: plans; Tuesday: review"),
                                  now - 3 * 3600000LL);
        // Ann owns the note and bob edited it last, so this row has two different people to name.
        shared.owner = QStringLiteral("ann");
        shared.role = QStringLiteral("edit");
        shared.editedBy = QStringLiteral("bob");
        NoteSummary viewOnly = note(QStringLiteral("s2"), QStringLiteral("Menu"), QString(), now - 9 * 86400000LL);
        viewOnly.owner = QStringLiteral("bob");
        viewOnly.role = QStringLiteral("view");
        page.list(1)->showRows({}, {QStringLiteral("work")}, {shared, viewOnly});
        save(&page, QStringLiteral("notebook-shared"));
    }
    {
        NotebookPage page(d);
        applyTheme(&page, buildTheme(b));
        page.resize(420, 760);
        page.list(0)->showRows({}, {}, {});
        page.show();
        save(&page, QStringLiteral("notebook-empty"));
    }
    {
        // A group's documents: one of bob's to read, one of mine bob edited last.
        NoteSummary plan = note(QStringLiteral("g1"), QStringLiteral("Hike route and meeting point"), QString(), now - 2 * 3600000LL);
        plan.owner = QStringLiteral("bob");
        plan.role = QStringLiteral("view");
        NoteSummary packing = note(QStringLiteral("g2"), QString(), QString(), now - 30 * 60000LL);
        packing.editedBy = QStringLiteral("bob");
        packing.role = QStringLiteral("edit");
        kesh::ui::notes::GroupNotesPage docs(QStringLiteral("g"), d, {});
        applyTheme(&docs, buildTheme(b));
        docs.resize(420, 520);
        // The page's own load has no server here: let it fail first, then show the rows.
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        // The rows are given newest first: packing is 30 minutes old and plan two hours.
        docs.showDocuments({packing, plan});
        docs.show();
        save(&docs, QStringLiteral("group-docs"));
        docs.showDocuments({});
        save(&docs, QStringLiteral("group-docs-empty"));
    }
    {
        // The owner's access page: friends read, a group edits, two people.
        kesh::api::NoteAccess rules;
        rules.friends = QStringLiteral("view");
        rules.groups = {{QStringLiteral("g1"), QStringLiteral("edit"), QStringLiteral("edit")}};
        rules.users = {{QStringLiteral("ann"), QStringLiteral("edit")}, {QStringLiteral("bob"), QStringLiteral("view")}};
        kesh::ui::notes::NoteAccessDeps access{d};
        kesh::ui::notes::NoteAccessPage page(QStringLiteral("n1"), rules, false, access);
        applyTheme(&page, buildTheme(b));
        page.resize(420, 820);
        page.show();
        // The rules came in through the constructor, so nothing has to be put in afterwards; the
        // page only gets 300 ms to settle before it is saved.
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        save(&page, QStringLiteral("note-access"));
    }
    {
        // The access log: a public view, edits and a view.
        kesh::ui::notes::NoteLogPage log(QStringLiteral("n1"), d);
        applyTheme(&log, buildTheme(b));
        log.resize(420, 520);
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        // Newest first: five minutes, one hour and 30 hours ago. The public view has an empty
        // user, because whoever opens the link is not known by id.
        log.showEntries({{QString(), QStringLiteral("public"), now - 5 * 60000LL, 4},
                         {QStringLiteral("ann"), QStringLiteral("edit"), now - 3600000LL, 3},
                         {QStringLiteral("bob"), QStringLiteral("view"), now - 30 * 3600000LL, 2}},
                        false);
        log.show();
        // The loop has already ended, but it can still handle pending events once, so the layout
        // asked for by show is done before the picture is taken.
        settle.processEvents();
        save(&log, QStringLiteral("note-log"));
    }
    {
        // An editor's page of the public link: on for a week, with a password.
        kesh::ui::notes::NotePublinkPage page(QStringLiteral("n1"), kesh::ui::notes::NoteAccessDeps{d});
        applyTheme(&page, buildTheme(b));
        page.resize(420, 620);
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        kesh::api::NotePublink link;
        link.on = true;
        link.url = QStringLiteral("https://kesh.example/n/8fK2qLw0");
        link.expiresAt = QDateTime::currentDateTime().addDays(7);
        link.hasPassword = true;
        link.views = 42;
        link.canManage = true;
        // The state is set after the wait, so that the failed load of the page can't replace it.
        page.section()->showState(link);
        page.show();
        settle.processEvents();
        save(&page, QStringLiteral("note-publink"));
        // Clearing the struct also clears the right to manage, so it is set again; the picture is
        // to show a link that is off but may be turned on.
        link = {};
        link.canManage = true;
        page.section()->showState(link);
        settle.processEvents();
        save(&page, QStringLiteral("note-publink-off"));
    }
    {
        // The frozen copy a card carries, with the action that keeps it.
        kesh::ui::notes::NoteSharePage page(QStringLiteral("s1"), d);
        applyTheme(&page, buildTheme(b));
        page.resize(420, 620);
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        kesh::api::NoteShare copy;
        copy.title = QStringLiteral("Trip to the coast");
        copy.delta = QStringLiteral(R"({"ops":[{"insert":"Packing list"},{"insert":"\n","attributes":{"header":2}},)"
                                    R"({"insert":"sun cream"},{"insert":"\n","attributes":{"list":"bullet"}},)"
                                    R"({"insert":"towels"},{"insert":"\n","attributes":{"list":"bullet"}},)"
                                    R"({"insert":"Leave at eight and fill the tank before the motorway.\n"}]})");
        // The copy is put in while the page is still hidden and its own load has had time to fail.
        page.showCopy(copy);
        page.show();
        settle.processEvents();
        save(&page, QStringLiteral("note-shared-copy"));
    }
}

} // namespace kesh::test
