// The vault view on the in-process development server, driven through its
// widgets: setup, adding and opening a picture, wrong passwords, locking.
#include "src/api/vault/vault_client.h"
#include "src/i18n/i18n.h"
#include "src/im/vault/vault_store.h"
#include "src/im/vault/vault_temp.h"
#include "src/im/vault/vault_tries.h"
#include "src/theme/build_theme.h"
#include "src/ui/notes/vault/vault_grid.h"
#include "src/ui/notes/vault/vault_view.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/session_watch.h"
#include "src/util/one_shot.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"
#include "tests/support/dev_upload.h"
#include "tests/support/sample_video.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace kesh::api;
using kesh::t;
using kesh::test::await;
using namespace kesh::ui::notes;

namespace {

// The server's vault calls, counted; sealed files kept in memory under
// addresses on the server's host.
class CountingVaultBackend : public kesh::vault::VaultBackend {
public:
    // The address and the token serve the uploads alone; the other server calls go through the
    // client made from biz.
    CountingVaultBackend(BizApi biz, QString base, QString token)
        : biz_(std::move(biz)), base_(std::move(base)), token_(std::move(token))
    {
    }
    // Lets a test show that an unlock try never asked the server for the key.
    int keyReads = 0;
    // Sealed bytes by the address the server gave them. downloadSealed answers from here, so a
    // test can damage a file by changing its entry.
    QHash<QString, QByteArray> files;
    int uploads = 0;
    int adds = 0;
    // The upload with this number (from 0) reaches the server one byte short.
    int truncateUpload = -1;
    // Runs before each upload with its number (a test may hold one there).
    std::function<QCoro::Task<>(int)> beforeUpload;
    // The progress of the upload started last, for the test to move.
    kesh::vault::VaultProgress lastProgress;

    QCoro::Task<std::optional<VaultKey>> vaultKey() override
    {
        ++keyReads;
        // The client is a local of the coroutine, so it lives in its frame for as long as the call
        // is suspended.
        auto client = biz_.vault();
        co_return co_await client.vaultKey();
    }
    // Arguments are taken by value and moved on: a coroutine keeps its own copies across a
    // suspension, which references to the caller's values would not guarantee.
    QCoro::Task<void> setupVault(VaultKey key) override
    {
        auto client = biz_.vault();
        co_await client.setupVault(std::move(key));
    }
    QCoro::Task<void> changeVaultKey(VaultKey key, QString oldWrapped) override
    {
        auto client = biz_.vault();
        co_await client.changeVaultKey(std::move(key), std::move(oldWrapped));
    }
    QCoro::Task<QList<VaultItem>> vaultItems() override
    {
        auto client = biz_.vault();
        co_return co_await client.vaultItems();
    }
    QCoro::Task<VaultItem> addVaultItem(QString blob, QString meta, qint64 size, QString thumb) override
    {
        // Counted before the call, so an item the server refuses counts as well.
        ++adds;
        auto client = biz_.vault();
        co_return co_await client.addVaultItem(std::move(blob), std::move(meta), size, std::move(thumb));
    }
    // Stored on the server (the vault refuses other addresses), kept here for reading back.
    QCoro::Task<QString> uploadSealed(QByteArray sealed, kesh::vault::VaultProgress onProgress) override
    {
        // Stored before the hold below, so a test can move the progress of an upload it is
        // holding.
        lastProgress = std::move(onProgress);
        // The number is the count before the increment: while upload 8 is held, uploads already
        // reads 9. Tests use this to tell that the hold was reached.
        const int number = uploads++;
        if (beforeUpload) {
            auto holding = beforeUpload(number);
            co_await std::move(holding);
        }
        // Upload numbers start at 0, so the default of -1 matches none. The byte is cut after
        // sealing, so the server gets fewer bytes than the sealed file had.
        if (number == truncateUpload)
            sealed.chop(1);
        auto storing = kesh::test::storeOnDevServer(base_, token_, sealed, QStringLiteral("sealed.bin"));
        const QString address = co_await std::move(storing);
        // Filed after the server has answered, since the address is the key. A failed upload
        // throws or returns earlier and so leaves no entry.
        files.insert(address, std::move(sealed));
        co_return address;
    }
    QCoro::Task<QByteArray> downloadSealed(QString address) override
    {
        // An address that was never uploaded gives an empty array, not an error.
        const QByteArray copy = files.value(address);
        co_return copy;
    }
    QCoro::Task<void> deleteVaultItem(QString itemID) override
    {
        auto client = biz_.vault();
        co_await client.deleteVaultItem(std::move(itemID));
    }
    QCoro::Task<void> resetVault() override
    {
        auto client = biz_.vault();
        co_await client.resetVault();
    }

private:
    BizApi biz_;
    QString base_;
    QString token_;
};

// Puts a VaultView on a real VaultStore whose backend talks to the in-process server, with the
// viewer, file picker and save dialog replaced by recorders. SetUp builds the server account,
// private runtime folder, backend and store; open() then makes the window and the view. Tests
// steer through the widgets and through shared members: picked and pickerGate for the picker,
// clock for the wait after wrong passwords, and the backend's counters and hooks. Most waits
// return once a condition holds, because the store's work finishes through the event loop.
class VaultViewTest : public testing::Test {
protected:
    // The user has to exist before a token is issued for it, and the runtime folder is redirected
    // before the store is made, so opened copies land in the test's own folder.
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        fixture.server().createUser("alice", "alice");
        ASSERT_TRUE(runtime.isValid());
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        // The vault's private folder is then vault-open below this temporary directory, as the
        // tests check.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const QString token = fixture.server().issueToken("alice", devserver::TokenKind::Im);
        // The same token serves the API calls, through the callback, and the uploads. The fixture
        // keeps a shared pointer so tests can reach the counters while the store uses the backend.
        backend = std::make_shared<CountingVaultBackend>(BizApi([token] { return token; }, {}), fixture.httpsBase(), token);
        store = std::make_unique<kesh::vault::VaultStore>(backend);
        picture = runtime.filePath("beach.png");
        // The 4:3 shape matters: the thumbnail test expects 400 by 300 scaled to 320 by 240.
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(picture));
    }

    // The window goes first, because its view reaches the store through a plain pointer. The
    // lifecycle value is shared by the process, so it is set back for the tests that follow.
    void TearDown() override
    {
        // Null when the test never called open(), which delete accepts.
        delete window;
        store.reset();
        kesh::ui::AppLifecycle::I().set(kesh::ui::Lifecycle::Resumed);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }

    // Call it once in a test: window holds a single window, and TearDown deletes that one. The
    // view is a child of the window and goes with it.
    VaultView* open()
    {
        VaultDeps d;
        d.store = [this] { return store.get(); };
        // The counter of wrong tries belongs to the fixture, so it runs on the test's clock and
        // can be read afterwards.
        d.tries = &tries;
        d.view = [this](QWidget*, QString path, bool video) -> QCoro::Task<> {
            QFile f(path);
            // The bytes are read while the viewer is called, since locking later deletes the
            // opened copy.
            if (f.open(QIODevice::ReadOnly))
                viewed << std::pair{path, f.readAll()};
            // A picture must arrive with video false and a clip with true; the test sets the
            // expected value before it clicks.
            EXPECT_EQ(video, viewingVideo);
            co_return;
        };
        d.pickFiles = [this](QWidget*) -> QCoro::Task<QStringList> {
            // With the hold set, the picker stays open until the gate is completed, which gives a
            // test time to act behind it.
            if (holdPicker) {
                auto waiting = pickerGate.wait();
                co_await std::move(waiting);
            }
            QStringList chosen = picked; // a copy: every pick gives the same files
            co_return chosen;
        };
        d.saveFile = [this](QWidget*, QByteArray bytes, QString name) -> QCoro::Task<bool> {
            // Nothing is written to disk; the name and the bytes are recorded and the save is
            // reported as done.
            saved << std::pair{name, bytes};
            co_return true;
        };
        window = new QWidget;
        kesh::applyTheme(window, kesh::buildTheme(kesh::Brightness::Light));
        window->resize(420, 700);
        auto* v = new VaultView(d, window);
        v->resize(window->size());
        window->show();
        return v;
    }

    // Returns at once when the face is already shown and false after a minute, so callers wrap it
    // in an assertion.
    static bool shows(VaultView* v, VaultView::Face face)
    {
        return QTest::qWaitFor([&] { return v->face() == face; }, 60000);
    }

    // A missing widget is recorded as a failure under its name before null is returned, which
    // names the cause ahead of anything that follows.
    template <typename W>
    static W* child(VaultView* v, const char* name)
    {
        W* w = v->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Sends real key events after clearing the field, so the view reacts as it does to a user
    // typing.
    static void typeInto(VaultView* v, const char* name, const QString& text)
    {
        auto* f = child<QLineEdit>(v, name);
        f->clear();
        QTest::keyClicks(f, text);
    }

    // Clicks the unlock button and waits until the try has ended.
    static void tryUnlock(VaultView* v, const QString& password)
    {
        typeInto(v, "vault-unlock-pwd", password);
        auto* button = child<QPushButton>(v, "vault-unlock");
        // The button is disabled while a try runs, so its being enabled again marks the end. A try
        // refused at once never disables it for the wait to see. Whether it succeeded is for the
        // caller to read from face() or formError().
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 60000));
    }

    kesh::test::DevServerFixture fixture;
    QTemporaryDir runtime;
    QByteArray savedRuntime;
    std::shared_ptr<CountingVaultBackend> backend;
    std::unique_ptr<kesh::vault::VaultStore> store;
    // Milliseconds that move only when a test adds to them, so a wait of a minute takes no real
    // time. Declared before tries, whose callback reads it.
    qint64 clock = 1000000;
    kesh::vault::VaultTries tries{[this] { return clock; }};
    QString picture;
    QStringList picked;
    bool holdPicker = false;
    // Completed by the test to let a held picker answer.
    kesh::OneShot<bool> pickerGate;
    // The path handed to the viewer and the bytes the file held at that moment.
    QList<std::pair<QString, QByteArray>> viewed;
    bool viewingVideo = false;
    QList<std::pair<QString, QByteArray>> saved;
    QWidget* window = nullptr;

    // Finds a visible dialog by object name below any top-level widget. When there is none it uses
    // up the five seconds before it returns null.
    static kesh::ui::ModalDialog* vaultDialog(const QString& name)
    {
        kesh::ui::ModalDialog* found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                for (auto* d : w->findChildren<kesh::ui::ModalDialog*>(name))
                    if (d->isVisible())
                        found = d;
            return found != nullptr;
        }, 5000);
        return found;
    }

    // Opens an item's menu with a secondary click and chooses an entry.
    static void itemMenuChoose(VaultView* v, int row, const QString& entry)
    {
        const QPoint at = v->grid()->visualRect(v->model()->index(row)).center();
        // The signal is emitted directly instead of sending a mouse event, with the point in the
        // viewport coordinates that visualRect gives.
        emit v->grid()->customContextMenuRequested(at);
        kesh::ui::ModalDialog* sheet = vaultDialog("vaultItemMenu");
        ASSERT_NE(sheet, nullptr);
        sheet->findChild<QPushButton*>(entry)->click();
    }
};

// One pass from the empty setup form to a locked and reopened vault. The later steps rely on the
// password and the picture of the earlier ones.
TEST_F(VaultViewTest, SetUpAddAPictureOpenItAndLockLeavesNothingBehind)
{
    VaultView* v = open();
    ASSERT_TRUE(shows(v, VaultView::Face::setup));
    auto* create = child<QPushButton>(v, "vault-setup");
    EXPECT_FALSE(create->isEnabled()) << "not before the warning is acknowledged";
    child<QCheckBox>(v, "vault-understood")->setChecked(true);
    ASSERT_TRUE(create->isEnabled());

    struct Case {
        const char* pwd;
        const char* pwd2;
        const char* error;
    };
    // "12345" has five characters and is typed twice alike, so length alone can refuse it. "secret
    // 1" and "secret 2" are long enough and differ, so the mismatch is what remains.
    const Case refused[] = {{"12345", "12345", "vault.pwdShort"}, {"secret 1", "secret 2", "vault.pwdMismatch"}};
    for (const Case& c : refused) {
        typeInto(v, "vault-pwd", c.pwd);
        typeInto(v, "vault-pwd2", c.pwd2);
        create->click();
        // Read right after the click without waiting: these refusals are made before any server
        // call.
        EXPECT_EQ(v->formError(), t(c.error)) << c.pwd;
        EXPECT_EQ(v->face(), VaultView::Face::setup);
    }
    // The first field still holds "secret 1" from the last refused round, so correcting the second
    // one is enough.
    typeInto(v, "vault-pwd2", "secret 1");
    create->click();
    ASSERT_TRUE(shows(v, VaultView::Face::items));
    EXPECT_EQ(child<QLabel>(v, "vault-count")->text(), t("vault.count", {{"n", 0}}));
    EXPECT_TRUE(child<QLabel>(v, "vault-empty")->isVisible());

    // A picture picked for the vault is sealed, listed with its thumbnail and opens decrypted.
    picked = {picture};
    child<QPushButton>(v, "vault-add")->click();
    // The row can be there before the batch has finished, so the empty progress text is awaited as
    // well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->model()->rowCount() == 1 && v->progress().isEmpty(); }, 30000));
    EXPECT_EQ(child<QLabel>(v, "vault-count")->text(), t("vault.count", {{"n", 1}}));
    const VaultItem item = v->model()->items().first();
    EXPECT_FALSE(item.thumb.isEmpty());
    QFile original(picture);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray plain = original.readAll();
    // The backend holds the picture and its thumbnail, and neither may contain the first 64 bytes
    // of the plain file.
    for (const QByteArray& sealed : std::as_const(backend->files))
        EXPECT_FALSE(sealed.contains(plain.left(64))) << "only sealed bytes leave the device";
    const QImage thumb = v->model()->data(v->model()->index(0), VaultGridModel::ThumbRole).value<QImage>();
    // 400 by 300 shrinks by the factor 0.8 to 320 by 240, with the proportions kept.
    EXPECT_EQ(thumb.size(), QSize(320, 240));

    QTest::mouseClick(v->grid()->viewport(), Qt::LeftButton, {}, v->grid()->visualRect(v->model()->index(0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewed.isEmpty(); }, 30000));
    EXPECT_EQ(viewed.first().second, plain);
    // The opened copy lies in the private folder below the redirected runtime directory and keeps
    // the picture's suffix.
    EXPECT_TRUE(viewed.first().first.startsWith(runtime.filePath("vault-open") + "/"));
    EXPECT_TRUE(viewed.first().first.endsWith(".png"));

    child<QPushButton>(v, "vault-lock")->click();
    // Checked without waiting, so locking must take effect within the click itself.
    EXPECT_EQ(v->face(), VaultView::Face::unlock);
    EXPECT_FALSE(store->unlocked());
    // A locked state and a forgotten key are separate facts, so both are checked.
    EXPECT_FALSE(store->holder().keyInMemory());
    EXPECT_EQ(v->model()->rowCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(viewed.first().first)) << "the opened copy went with the lock";
    EXPECT_TRUE(child<QLineEdit>(v, "vault-unlock-pwd")->text().isEmpty());

    // The same password opens it again with the item.
    tryUnlock(v, "secret 1");
    ASSERT_TRUE(shows(v, VaultView::Face::items));
    // The items are loaded after the face has changed, hence the second wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->model()->rowCount() == 1; }, 30000));
}

// The clock stands still during the five tries, so the numbers in the messages are exact.
TEST_F(VaultViewTest, FourWrongPasswordsCountDownTheFifthWaitsAMinuteWithoutAsking)
{
    // Set up through the store, which leaves it unlocked; locking it afterwards makes the view
    // start with the unlock form.
    await(store->setUp("right one"), 60000);
    store->lock();
    VaultView* v = open();
    ASSERT_TRUE(shows(v, VaultView::Face::unlock));
    QStringList errors;
    for (int i = 0; i < 5; ++i) {
        ASSERT_NO_FATAL_FAILURE(tryUnlock(v, "wrong one"));
        errors << v->formError();
    }
    // The first four failures leave 4, 3, 2 and 1 tries. The fifth names no tries but a wait of 60
    // seconds.
    EXPECT_EQ(errors, QStringList({t("vault.wrongPwd", {{"n", 4}}), t("vault.wrongPwd", {{"n", 3}}), t("vault.wrongPwd", {{"n", 2}}),
                                   t("vault.wrongPwd", {{"n", 1}}), t("vault.tooMany", {{"n", 60}})}));
    EXPECT_EQ(child<QLineEdit>(v, "vault-unlock-pwd")->text(), "wrong one") << "the typed password stays";

    // During the wait even the right password asks nothing of the server.
    clock += 10000;
    // Ten seconds of the minute have passed by now, so the message below must say 60 - 10 = 50.
    // The count of key reads is taken to show that the refusal happens locally.
    const int reads = backend->keyReads;
    ASSERT_NO_FATAL_FAILURE(tryUnlock(v, "right one"));
    EXPECT_EQ(v->formError(), t("vault.tooMany", {{"n", 50}}));
    EXPECT_EQ(backend->keyReads, reads);
    EXPECT_EQ(v->face(), VaultView::Face::unlock);

    // 10000 + 50000 makes exactly 60000 milliseconds, so a try is allowed again at the very end of
    // the wait, not only after it.
    clock += 50000;
    ASSERT_NO_FATAL_FAILURE(tryUnlock(v, "right one"));
    ASSERT_TRUE(shows(v, VaultView::Face::items));
    // A successful unlock clears the count, so later mistakes start again with four tries left.
    EXPECT_EQ(tries.count(), 0);
}

// The lifecycle value is set directly, without hiding a window, and the view has to react within
// the call: the faces are checked straight after it.
TEST_F(VaultViewTest, HidingTheApplicationLocksExceptUnderTheVaultsFileDialog)
{
    await(store->setUp("right one"), 60000);
    store->lock();
    VaultView* v = open();
    ASSERT_TRUE(shows(v, VaultView::Face::unlock));
    ASSERT_NO_FATAL_FAILURE(tryUnlock(v, "right one"));
    ASSERT_TRUE(shows(v, VaultView::Face::items));

    // The picker is up: hiding behind it keeps the vault open.
    holdPicker = true;
    picked = {picture};
    // The click starts the picker, which stops at the gate; from here until the gate is completed
    // the vault's own file dialog counts as open.
    child<QPushButton>(v, "vault-add")->click();
    kesh::ui::AppLifecycle::I().set(kesh::ui::Lifecycle::Hidden);
    EXPECT_EQ(v->face(), VaultView::Face::items);
    EXPECT_TRUE(store->unlocked());
    // The application is back before the picker answers, the order in which a real dialog closes.
    kesh::ui::AppLifecycle::I().set(kesh::ui::Lifecycle::Resumed);
    pickerGate.complete(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->model()->rowCount() == 1 && v->progress().isEmpty(); }, 30000));

    // Made on purpose, so that its absence after the lock shows that the lock removed it.
    ASSERT_FALSE(kesh::vault::ensureVaultTempDir().isEmpty());
    kesh::ui::AppLifecycle::I().set(kesh::ui::Lifecycle::Hidden);
    // No dialog is open any more, so the same change to Hidden now locks.
    EXPECT_EQ(v->face(), VaultView::Face::unlock);
    EXPECT_FALSE(store->unlocked());
    EXPECT_FALSE(QFileInfo::exists(runtime.filePath("vault-open")));
}

// A video gets its first frame as thumbnail (made and deleted in the private
// folder), is marked as a video and opens in the video viewer; a file that is
// no video is still added, with no thumbnail.
TEST_F(VaultViewTest, AVideoIsSealedWithItsFirstFrameAsThumbnailAndOpensAsAVideo)
{
    await(store->setUp("right one"), 60000);
    store->lock();
    VaultView* v = open();
    ASSERT_TRUE(shows(v, VaultView::Face::unlock));
    ASSERT_NO_FATAL_FAILURE(tryUnlock(v, "right one"));
    ASSERT_TRUE(shows(v, VaultView::Face::items));

    const QString clip = runtime.filePath("clip.avi");
    // 640 by 480 has the same 4:3 shape as the picture, so its frame also ends at 320 by 240.
    const QByteArray clipBytes = kesh::test::sample_video::mjpegAvi(640, 480, 5, 10);
    const QString broken = runtime.filePath("broken.mp4");
    // The second file is named like a video but holds plain text, so making a frame from it must
    // fail.
    for (const auto& [path, bytes] : {std::pair{clip, clipBytes}, std::pair{broken, QByteArray("no video in here")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The bad file comes first, so the clip is added only if the batch goes on after a failed
    // thumbnail.
    picked = {broken, clip};
    child<QPushButton>(v, "vault-add")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->model()->rowCount() == 2 && v->progress().isEmpty(); }, 60000));

    // Newest first: the clip, then the file that is no video.
    const VaultItem added = v->model()->items().at(0);
    EXPECT_FALSE(added.thumb.isEmpty());
    EXPECT_TRUE(v->model()->items().at(1).thumb.isEmpty()) << "no frame, no thumbnail";
    const QImage frame = v->model()->data(v->model()->index(0), VaultGridModel::ThumbRole).value<QImage>();
    EXPECT_EQ(frame.size(), QSize(320, 240));
    // The thumbnail is also opened from its sealed form, which shows that the stored one has this
    // size and not just the image in the grid.
    const QImage sealedFrame = QImage::fromData(await(store->open(added.thumb)));
    EXPECT_EQ(sealedFrame.size(), QSize(320, 240));
    const std::optional<kesh::vault::VaultMeta> meta = await(store->meta(added.meta));
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->type, "video/x-msvideo");
    EXPECT_TRUE(meta->video());
    // A video's width and height are recorded as 0, although its first frame was read for the
    // thumbnail.
    EXPECT_EQ(meta->w, 0);
    EXPECT_EQ(meta->h, 0);
    // The size is that of the plain clip, not of the sealed file.
    EXPECT_EQ(meta->size, clipBytes.size());
    // Frames are written to the private folder under names ending in -t.jpg; none may be left once
    // the batch is done.
    EXPECT_TRUE(QDir(kesh::vault::vaultTempDir()).entryList({"*-t.jpg"}, QDir::Files).isEmpty()) << "the frame file is gone";
    EXPECT_TRUE(v->model()->data(v->model()->index(0), VaultGridModel::VideoRole).toBool());

    // Set before the click, because the viewer compares its video flag with this value when it is
    // called.
    viewingVideo = true;
    QTest::mouseClick(v->grid()->viewport(), Qt::LeftButton, {}, v->grid()->visualRect(v->model()->index(0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewed.isEmpty(); }, 30000));
    EXPECT_EQ(viewed.first().second, clipBytes);
    EXPECT_TRUE(viewed.first().first.endsWith(".avi"));
}

// One damaged file fails alone: it stays listed, the others still open.
TEST_F(VaultViewTest, AFileWithOneBitFlippedFailsAloneAndStaysListed)
{
    // Two intact pictures are added first, so the damage can be limited to one of them.
    await(store->setUp("right one"), 60000);
    store->lock();
    VaultView* v = open();
    ASSERT_TRUE(shows(v, VaultView::Face::unlock));
    ASSERT_NO_FATAL_FAILURE(tryUnlock(v, "right one"));
    ASSERT_TRUE(shows(v, VaultView::Face::items));
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString other = runtime.filePath("red.png");
    ASSERT_TRUE(red.save(other));
    picked = {picture, other};
    child<QPushButton>(v, "vault-add")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->model()->rowCount() == 2 && v->progress().isEmpty(); }, 30000));

    // Newest first: row 0 holds red.png, row 1 the beach picture.
    const VaultItem damaged = v->model()->items().at(1);
    ASSERT_TRUE(backend->files.contains(damaged.blob));
    // The exclusive or flips the lowest bit of one byte and leaves the length alone, so the damage
    // can be noticed only from the content. It is done in the backend's copy, which is what
    // downloads return.
    backend->files[damaged.blob][40] = char(backend->files[damaged.blob][40] ^ 0x01);

    const auto tap = [&](int row) {
        QTest::mouseClick(v->grid()->viewport(), Qt::LeftButton, {}, v->grid()->visualRect(v->model()->index(row)).center());
    };
    tap(1);
    // The toast is the sign that the try has ended; only then does an empty viewed list mean that
    // nothing was opened.
    ASSERT_TRUE(QTest::qWaitFor([] {
        kesh::ui::ToastBubble* b = kesh::ui::currentToast();
        return b && b->text() == t("vault.decryptFailed");
    }, 30000));
    EXPECT_TRUE(viewed.isEmpty());
    EXPECT_EQ(v->model()->rowCount(), 2);
    EXPECT_EQ(v->face(), VaultView::Face::items);

    // The undamaged picture still opens in the same unlocked session, without a reload or a new
    // password.
    tap(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewed.size() == 1; }, 30000));
    QFile redFile(other);
    ASSERT_TRUE(redFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(viewed[0].second, redFile.readAll());
}

// A file the server refuses (its upload arrived short) is left out and the
// batch goes on; a lock in the middle of a batch stops it: nothing more is
// sent and no key stays in memory.
TEST_F(VaultViewTest, ARefusedFileIsLeftOutOfTheBatchAndALockStopsTheRest)
{
    // Both halves of the test count uploads. A file takes two, its content and then its thumbnail,
    // and the numbers run on from the first batch to the second.
    await(store->setUp("right one"), 60000);
    store->lock();
    VaultView* v = open();
    ASSERT_TRUE(shows(v, VaultView::Face::unlock));
    ASSERT_NO_FATAL_FAILURE(tryUnlock(v, "right one"));
    ASSERT_TRUE(shows(v, VaultView::Face::items));
    QStringList pictures;
    for (const auto& [name, colour] : {std::pair{"a.png", Qt::red}, {"b.png", Qt::green}, {"c.png", Qt::blue}}) {
        QImage image(80, 60, QImage::Format_RGB32);
        image.fill(colour);
        pictures << runtime.filePath(name);
        ASSERT_TRUE(image.save(pictures.last()));
    }

    // Uploads 0 and 1 are a.png's file and thumbnail: its file arrives short.
    backend->truncateUpload = 0;
    // Toasts vanish by themselves, so their texts are gathered while waiting. A text seen in
    // several rounds is kept once.
    QStringList toasts;
    picked = pictures;
    child<QPushButton>(v, "vault-add")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (kesh::ui::ToastBubble* b = kesh::ui::currentToast(); b && !toasts.contains(b->text()))
            toasts << b->text();
        return v->model()->rowCount() == 2 && v->progress().isEmpty();
    }, 30000));
    // With an empty err the translation leaves the words around the reason, so the comparison does
    // not depend on what the server says.
    const QString refusedPrefix = t("vault.uploadFailed", {{"err", QString()}});
    ASSERT_EQ(toasts.size(), 1) << toasts.join(" | ").toStdString();
    EXPECT_TRUE(toasts[0].startsWith(refusedPrefix)) << toasts[0].toStdString();
    // Three files with two uploads make six: the refused file's thumbnail was sent too, before the
    // item was refused.
    EXPECT_EQ(backend->uploads, 6);
    EXPECT_EQ(await(store->items()).size(), 2) << "the short file is not listed on the server";

    // The next batch is held at its second file's upload; a lock comes meanwhile.
    backend->truncateUpload = -1;
    // Six uploads are done, so 6 and 7 belong to the first file of the new batch and 8 is the
    // second file's content.
    const int heldAt = backend->uploads + 2;
    // The hook refers to this local gate, so the held upload has to be released before the test
    // ends.
    kesh::OneShot<bool> uploadGate;
    backend->beforeUpload = [&, heldAt](int number) -> QCoro::Task<> {
        if (number == heldAt) {
            auto waiting = uploadGate.wait();
            co_await std::move(waiting);
        }
    };
    const int addsBefore = backend->adds;
    child<QPushButton>(v, "vault-add")->click();
    // The count is raised before the hold, so heldAt + 1, here 9, means that upload 8 has started
    // and is waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->uploads == heldAt + 1; }, 30000))
        << "uploads " << backend->uploads << ", adds " << backend->adds;
    EXPECT_EQ(backend->adds, addsBefore + 1) << "the first file of the batch went through";
    // The header follows the held file's upload: half of its file, then all of it
    // (its thumbnail still to come).
    ASSERT_TRUE(backend->lastProgress);
    const auto percentShown = [&] {
        // The pattern is made from the translated text itself: 1234 stands where the percentage
        // goes, cannot be mistaken for the 2 or the 3, and is then replaced by a group that
        // captures digits.
        static const QRegularExpression shown(
            QRegularExpression::escape(t("vault.uploadingFile", {{"n", 2}, {"total", 3}, {"pct", 1234}}))
                .replace("1234", "(\\d+)"));
        const auto match = shown.match(child<QLabel>(v, "vault-count")->text());
        // A label that does not show the second of three files gives -1, which fails the check for
        // more than 0.
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    // The callback belongs to the held upload, the one started last. The label is read straight
    // after the call, so it has to follow at once.
    backend->lastProgress(0.5);
    const int half = percentShown();
    backend->lastProgress(1.0);
    const int whole = percentShown();
    EXPECT_GT(half, 0) << child<QLabel>(v, "vault-count")->text().toStdString();
    EXPECT_GT(whole, half);
    EXPECT_LT(whole, 100) << "the thumbnail is part of the file's upload";
    // No second batch can be started while one is running.
    EXPECT_FALSE(child<QPushButton>(v, "vault-add")->isEnabled());
    child<QPushButton>(v, "vault-lock")->click();
    EXPECT_EQ(v->face(), VaultView::Face::unlock);
    // Released after the lock, so the batch wakes up in a vault that is already closed.
    uploadGate.complete(true);
    // Gives the released batch time to send something it should not; without the pause the
    // counters might be read too early to show it.
    QTest::qWait(200);
    // Polled, because the batch that was under way may take a moment to end after the lock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->holder().keyInMemory(); }, 10000));
    EXPECT_EQ(backend->uploads, heldAt + 1) << "no thumbnail and no third file after the lock";
    EXPECT_EQ(backend->adds, addsBefore + 1) << "the held file was not added";
    // Two items from the first batch and one from the second. The list can be read while the vault
    // is locked.
    EXPECT_EQ(await(store->items()).size(), 3);
}

// The steps share one vault: of two pictures one is saved and one deleted, and the one that is
// left proves that it survives the new password.
TEST_F(VaultViewTest, ItemsAreSavedAndDeletedAndANewPasswordKeepsThemReadable)
{
    await(store->setUp("first pass"), 60000);
    store->lock();
    VaultView* v = open();
    ASSERT_TRUE(shows(v, VaultView::Face::unlock));
    ASSERT_NO_FATAL_FAILURE(tryUnlock(v, "first pass"));
    ASSERT_TRUE(shows(v, VaultView::Face::items));
    QImage second(64, 64, QImage::Format_RGB32);
    second.fill(Qt::red);
    const QString other = runtime.filePath("red.png");
    ASSERT_TRUE(second.save(other));
    picked = {picture, other};
    child<QPushButton>(v, "vault-add")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->model()->rowCount() == 2 && v->progress().isEmpty(); }, 30000));

    // Save: the decrypted bytes under the file's own name.
    ASSERT_NO_FATAL_FAILURE(itemMenuChoose(v, 1, "vault-item-save"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.size() == 1; }, 30000));
    // Either picture may be in the row, so both names are accepted and the name received picks the
    // file to compare with.
    ASSERT_TRUE(saved[0].first == "beach.png" || saved[0].first == "red.png") << saved[0].first.toStdString();
    QFile original(runtime.filePath(saved[0].first));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved[0].second, original.readAll());

    // Delete after confirming: gone from the grid and the server.
    const QString goneID = v->model()->items().at(0).id;
    ASSERT_NO_FATAL_FAILURE(itemMenuChoose(v, 0, "vault-item-delete"));
    kesh::ui::ModalDialog* ask = vaultDialog("confirmDialog");
    ASSERT_NE(ask, nullptr);
    ask->findChild<QPushButton*>("okButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->model()->rowCount() == 1; }, 30000));
    // The server is asked too, so a row that merely vanished from the grid would not pass.
    const QList<VaultItem> left = await(store->items());
    ASSERT_EQ(left.size(), 1);
    EXPECT_NE(left[0].id, goneID);

    // The password change: refused with a wrong current password, then done.
    child<QPushButton>(v, "vault-menu")->click();
    kesh::ui::ModalDialog* menu = vaultDialog("vaultMenu");
    ASSERT_NE(menu, nullptr);
    menu->findChild<QPushButton*>("vault-menu-pwd")->click();
    kesh::ui::ModalDialog* pwd = vaultDialog("vaultPassword");
    ASSERT_NE(pwd, nullptr);
    // Fills all three fields on each call, so nothing is left over from a refused round, and then
    // confirms. The dialog has to be still open.
    const auto fill = [&](const char* old, const char* next, const char* again) {
        for (const auto& [name, text] : {std::pair{"vault-old", old}, {"vault-new", next}, {"vault-new2", again}}) {
            auto* f = pwd->findChild<QLineEdit*>(name);
            f->clear();
            QTest::keyClicks(f, text);
        }
        pwd->findChild<QPushButton*>("vault-pwd-confirm")->click();
    };
    auto* error = pwd->findChild<QLabel*>("vault-pwd-error");
    // The current password is right and the new ones agree, so the three characters of "abc" are
    // the only ground for refusal. It comes without a wait.
    fill("first pass", "abc", "abc");
    EXPECT_EQ(error->text(), t("vault.pwdShort"));
    fill("wrong pass", "second pass", "second pass");
    // Checking the current password takes time, so this message is waited for, unlike the one for
    // length.
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->text() == t("vault.oldWrong"); }, 60000));
    fill("first pass", "second pass", "second pass");
    // The search comes first and pwd is asked only when such a dialog is still shown, because the
    // pointer may no longer be valid once the dialog has closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vaultDialog("vaultPassword") == nullptr || !pwd->isVisible(); }, 60000));

    child<QPushButton>(v, "vault-lock")->click();
    ASSERT_NO_FATAL_FAILURE(tryUnlock(v, "first pass"));
    // Four tries are left after this first mistake, so the wrong current password in the dialog
    // has left nothing in the count.
    EXPECT_EQ(v->formError(), t("vault.wrongPwd", {{"n", 4}}));
    ASSERT_NO_FATAL_FAILURE(tryUnlock(v, "second pass"));
    ASSERT_TRUE(shows(v, VaultView::Face::items));
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->model()->rowCount() == 1; }, 30000));
    // The item was sealed before the change and opens after it, so a new password does not make
    // old items unreadable.
    EXPECT_FALSE(await(store->open(v->model()->items().at(0).blob)).isEmpty());
}

// Starts from a forgotten password: the way out is the erase dialog, reached from the unlock form
// without unlocking.
TEST_F(VaultViewTest, ErasingNeedsTheExactWordAndLeavesTheSetupForm)
{
    await(store->setUp("lost pass"), 60000);
    store->lock();
    VaultView* v = open();
    ASSERT_TRUE(shows(v, VaultView::Face::unlock));
    child<QPushButton>(v, "vault-forgot")->click();
    kesh::ui::ModalDialog* erase = vaultDialog("vaultErase");
    ASSERT_NE(erase, nullptr);
    auto* word = erase->findChild<QLineEdit*>("vault-reset-word");
    auto* confirm = erase->findChild<QPushButton*>("vault-reset-confirm");
    const QString expected = t("vault.resetWord");
    // Two near misses: the word in lower case, or with an x added when it already has no capitals,
    // and its first letter alone.
    for (const QString& typed : {expected.toLower() == expected ? expected + "x" : expected.toLower(), expected.left(1)}) {
        word->setText(typed);
        EXPECT_FALSE(confirm->isEnabled()) << typed.toStdString();
    }
    // Blanks around the word are ignored, while the case of its letters counts.
    word->setText("  " + expected + " ");
    ASSERT_TRUE(confirm->isEnabled());
    confirm->click();
    ASSERT_TRUE(shows(v, VaultView::Face::setup));
    // The setup form could be shown by the view alone, so the store is asked whether the server
    // still has a vault.
    EXPECT_FALSE(await(store->exists()));
}

TEST_F(VaultViewTest, ALockedSessionOrASleepingMachineLocksTheVault)
{
    // A bus of our own, where the desktop's signals are sent as the desktop sends them.
    QProcess daemon;
    // Without forking the daemon stays a child process that can be killed at the end, and it
    // prints its address on standard output, where it is read below.
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForStarted(10000)) << "dbus-daemon (package dbus) is needed";
    // Waits for a complete line, since part of the address would be of no use for connecting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.canReadLine(); }, 10000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    // Two connections to the same bus, one listening and one sending, so the signals really travel
    // through the daemon.
    QDBusConnection watched = QDBusConnection::connectToBus(address, QStringLiteral("vault-watched-bus"));
    QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("vault-desktop-bus"));
    ASSERT_TRUE(watched.isConnected() && desktop.isConnected());
    kesh::ui::SessionWatch watch;
    // Both ways of listening are pointed at the one private bus, so a single daemon carries the
    // screen saver's and the sleep signal.
    ASSERT_TRUE(watch.listenOn(QStringLiteral("vault-watched-bus"), false));
    ASSERT_TRUE(watch.listenOn(QStringLiteral("vault-watched-bus"), true));
    // The signals carry one boolean: true when the screen saver starts or the machine is about to
    // sleep, false when that is over.
    const auto signal = [&](const char* path, const char* iface, const char* name, bool value) {
        QDBusMessage m = QDBusMessage::createSignal(QLatin1String(path), QLatin1String(iface), QLatin1String(name));
        m << value;
        ASSERT_TRUE(desktop.send(m));
    };

    await(store->setUp("sleepy pass"), 60000);
    store->lock();
    VaultView* v = open();
    struct Case {
        const char* what;
        const char* path;
        const char* iface;
        const char* name;
    };
    const Case cases[] = {
        {"screen saver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged"},
        {"sleep", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep"},
    };
    // Each round begins at the unlock form, which is also where the lock of the round before has
    // left the view.
    for (const Case& c : cases) {
        ASSERT_TRUE(shows(v, VaultView::Face::unlock)) << c.what;
        ASSERT_NO_FATAL_FAILURE(tryUnlock(v, "sleepy pass"));
        ASSERT_TRUE(shows(v, VaultView::Face::items)) << c.what;
        signal(c.path, c.iface, c.name, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return v->face() == VaultView::Face::unlock; }, 10000)) << c.what;
        // These signals lead to Paused, not to the Hidden of a minimised window, and the vault
        // locks on both.
        EXPECT_EQ(kesh::ui::AppLifecycle::I().value(), kesh::ui::Lifecycle::Paused) << c.what;
        EXPECT_FALSE(store->holder().keyInMemory()) << c.what;
        signal(c.path, c.iface, c.name, false);
        // The end of the signal must leave Paused, or the next round would start in it and its own
        // change could not be seen.
        ASSERT_TRUE(QTest::qWaitFor([] { return kesh::ui::AppLifecycle::I().value() != kesh::ui::Lifecycle::Paused; }, 10000))
            << c.what;
    }
    // Qt keeps named connections until they are disconnected by name, so they are closed before
    // the daemon goes.
    QDBusConnection::disconnectFromBus(QStringLiteral("vault-watched-bus"));
    QDBusConnection::disconnectFromBus(QStringLiteral("vault-desktop-bus"));
    daemon.kill();
    // The process has to have ended before its QProcess is destroyed at the end of the test.
    daemon.waitForFinished(5000);
}

// A character that may not stand in the path becomes an underscore and its two hex digits. A digit
// is escaped only at the start: "1" is 31 in hex and gives _31, "12" gives _312 with the 2 kept.
// The hyphen in "a-b" is 2d and gives a_2db, while "c2" stays as it is.
TEST(VaultSessionPath, LogindEscapesTheSessionIdentifier)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"c2", "/org/freedesktop/login1/session/c2"}, {"1", "/org/freedesktop/login1/session/_31"},
        {"12", "/org/freedesktop/login1/session/_312"}, {"a-b", "/org/freedesktop/login1/session/a_2db"},
    };
    for (const auto& [id, path] : cases)
        EXPECT_EQ(kesh::ui::loginSessionPath(QString::fromLatin1(id)), QString::fromLatin1(path)) << id;
}

} // namespace
