/*
 * Runs the vault screen as a stack of faces: loading, load error, setup, unlock and items.
 * loadKey() asks the store whether a vault exists and picks setup or unlock; success there leads
 * to the items face and loadItems(), which fills the grid model. Cells then pull their data
 * through loadCell(), while add() and view() move files in and out of the store. The view's
 * coroutines hold a QPointer to it across awaits, and those that handle unlocked content also
 * compare lockGen_, which lock() raises, so results from an ended stay are dropped.
 */
#include "src/ui/notes/vault/vault_view.h"

#include "src/ui/widgets/busy_ring.h"
#include "src/api/biz_exception.h"
#include "src/i18n/i18n.h"
#include "src/im/upload/video_probe.h"
#include "src/im/vault/vault_crypto.h"
#include "src/im/vault/vault_files.h"
#include "src/im/vault/vault_store.h"
#include "src/im/vault/vault_temp.h"
#include "src/im/vault/vault_tries.h"
#include "src/media/media_url.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/notes/vault/vault_grid.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/toast.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kesh::ui::notes {

namespace {
// Compared with QString::size(), which counts UTF-16 units: five letters are refused, six pass.
constexpr int kMinPassword = 6;

QLineEdit* vaultPasswordField(const QString& placeholder, const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    field->setMinimumHeight(36);
    return field;
}

QLabel* vaultLine(const QString& text, const QString& name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    return l;
}
} // namespace

VaultView::VaultView(VaultDeps deps, QWidget* parent) : QWidget(parent), d_(std::move(deps))
{
    setObjectName(QStringLiteral("vaultView"));
    // May be null: loadKey() then shows the error face, and setUp() and unlock() return at once.
    store_ = d_.store ? d_.store() : nullptr;
    build();
    AppLifecycle::I().listen(this, [this](Lifecycle state) {
        // Leaving the app ends the stay, except while awayCount_ is not zero. add() wraps its
        // picker in away(), since a platform dialog may itself hide or pause the app.
        if ((state == Lifecycle::Hidden || state == Lifecycle::Paused) && awayCount_ == 0)
            lock();
    });
    // Every stay starts locked, with no opened copies left from before.
    if (store_)
        store_->lock();
    vault::wipeVaultTemp();
    // Not awaited: it runs up to its first suspension inside this constructor, so build() must
    // have created the faces by now.
    loadKey();
}

VaultView::~VaultView()
{
    // The QPointers held by waiting coroutines are still set during this body, so the raised
    // generation is what tells them that the stay is over.
    ++lockGen_;
    if (store_)
        store_->lock();
    vault::wipeVaultTemp();
}

// Builds the faces once; later changes switch pages and refresh texts. The form controls are
// created under this view and moved by form() into their own page.
void VaultView::build()
{
    const Tg& c = tg(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    faces_ = new QStackedWidget(this);
    col->addWidget(faces_);

    loading_ = new BusyRing(faces_);
    loading_->setObjectName(QStringLiteral("vault-loading"));
    faces_->addWidget(loading_);

    error_ = new QWidget(faces_);
    auto* ecol = new QVBoxLayout(error_);
    ecol->addStretch(1);
    errorText_ = vaultLine({}, QStringLiteral("vault-load-error"), error_);
    ecol->addWidget(errorText_);
    auto* retry = new QPushButton(t(QStringLiteral("common.retry")), error_);
    retry->setObjectName(QStringLiteral("vault-retry"));
    connect(retry, &QPushButton::clicked, this, [this] { loadKey(); });
    ecol->addWidget(retry, 0, Qt::AlignHCenter);
    ecol->addStretch(2);
    faces_->addWidget(error_);

    // Setup.
    pwd_ = vaultPasswordField(t(QStringLiteral("vault.pwd")), QStringLiteral("vault-pwd"), this);
    pwd2_ = vaultPasswordField(t(QStringLiteral("vault.pwd2")), QStringLiteral("vault-pwd2"), this);
    understood_ = new QCheckBox(t(QStringLiteral("vault.setupConfirm")), this);
    understood_->setObjectName(QStringLiteral("vault-understood"));
    setupBtn_ = new QPushButton(t(QStringLiteral("vault.setupBtn")), this);
    setupBtn_->setObjectName(QStringLiteral("vault-setup"));
    setupBtn_->setProperty("kind", kFilledButton);
    setupBtn_->setEnabled(false);
    // Calling setBusy() with the current value recomputes whether the setup button is enabled, so
    // that rule lives in one place.
    connect(understood_, &QCheckBox::toggled, this, [this] { setBusy(busy_); });
    connect(setupBtn_, &QPushButton::clicked, this, [this] { setUp(); });
    auto* warn = vaultLine(t(QStringLiteral("vault.warn")), QStringLiteral("vault-warn"), this);
    setup_ = form(t(QStringLiteral("vault.setupTitle")),
                  {vaultLine(t(QStringLiteral("vault.setupHint")), QStringLiteral("vault-setup-hint"), this), warn, pwd_, pwd2_,
                   understood_, setupBtn_},
                  &setupError_);
    faces_->addWidget(setup_);

    // Unlock.
    unlockPwd_ = vaultPasswordField(t(QStringLiteral("vault.unlockTitle")), QStringLiteral("vault-unlock-pwd"), this);
    unlockBtn_ = new QPushButton(t(QStringLiteral("vault.unlock")), this);
    unlockBtn_->setObjectName(QStringLiteral("vault-unlock"));
    unlockBtn_->setProperty("kind", kFilledButton);
    connect(unlockBtn_, &QPushButton::clicked, this, [this] { unlock(); });
    connect(unlockPwd_, &QLineEdit::returnPressed, this, [this] { unlock(); });
    auto* forgot = new QPushButton(t(QStringLiteral("vault.forgot")), this);
    forgot->setObjectName(QStringLiteral("vault-forgot"));
    forgot->setProperty("kind", kTextButton);
    connect(forgot, &QPushButton::clicked, this, [this] { this->forgot(); });
    unlock_ = form(t(QStringLiteral("vault.unlockTitle")), {unlockPwd_, unlockBtn_, forgot}, &unlockError_);
    faces_->addWidget(unlock_);

    // Items.
    items_ = new QWidget(faces_);
    auto* icol = new QVBoxLayout(items_);
    icol->setContentsMargins(0, 0, 0, 0);
    icol->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(12, 6, 8, 6);
    count_ = new QLabel(items_);
    count_->setObjectName(QStringLiteral("vault-count"));
    head->addWidget(count_, 1);
    addBtn_ = new QPushButton(items_);
    addBtn_->setIcon(lineIcon(QStringLiteral("addCircle"), c.textPrimary, 22));
    addBtn_->setIconSize(QSize(22, 22));
    addBtn_->setObjectName(QStringLiteral("vault-add"));
    addBtn_->setToolTip(t(QStringLiteral("vault.add")));
    addBtn_->setProperty("kind", kTextButton);
    addBtn_->setFixedSize(36, 36);
    connect(addBtn_, &QPushButton::clicked, this, [this] { add(); });
    head->addWidget(addBtn_);
    lockBtn_ = new QPushButton(items_);
    lockBtn_->setIcon(lineIcon(QStringLiteral("lock"), c.textPrimary, 22));
    lockBtn_->setIconSize(QSize(22, 22));
    lockBtn_->setObjectName(QStringLiteral("vault-lock"));
    lockBtn_->setToolTip(t(QStringLiteral("vault.lock")));
    lockBtn_->setProperty("kind", kTextButton);
    lockBtn_->setFixedSize(36, 36);
    connect(lockBtn_, &QPushButton::clicked, this, [this] { lock(); });
    head->addWidget(lockBtn_);
    auto* more = new QPushButton(items_);
    more->setIcon(lineIcon(QStringLiteral("moreH"), c.textPrimary, 22));
    more->setIconSize(QSize(22, 22));
    more->setToolTip(t(QStringLiteral("vault.changePwd")));
    more->setObjectName(QStringLiteral("vault-menu"));
    more->setProperty("kind", kTextButton);
    more->setFixedSize(36, 36);
    connect(more, &QPushButton::clicked, this, [this] { menu(); });
    head->addWidget(more);
    icol->addLayout(head);
    itemsBody_ = new QStackedWidget(items_);
    empty_ = new QWidget(itemsBody_);
    auto* emcol = new QVBoxLayout(empty_);
    emcol->addStretch(1);
    emcol->addWidget(vaultLine(t(QStringLiteral("vault.empty")), QStringLiteral("vault-empty"), empty_));
    emptyAdd_ = new QPushButton(t(QStringLiteral("vault.add")), empty_);
    emptyAdd_->setIcon(lineIcon(QStringLiteral("addCircle"), c.textPrimary, 20));
    emptyAdd_->setObjectName(QStringLiteral("vault-empty-add"));
    connect(emptyAdd_, &QPushButton::clicked, this, [this] { add(); });
    emcol->addWidget(emptyAdd_, 0, Qt::AlignHCenter);
    emcol->addStretch(2);
    itemsBody_->addWidget(empty_);
    // The model calls this after a cell is first drawn; request() starts the load, whose results
    // return to the same model.
    model_ = new VaultGridModel([this](const api::VaultItem& item) { request(item); }, this);
    grid_ = new QListView(itemsBody_);
    grid_->setObjectName(QStringLiteral("vault-grid"));
    grid_->setViewMode(QListView::IconMode);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    // Holds because VaultCellDelegate::sizeHint() returns the same square for every index.
    grid_->setUniformItemSizes(true);
    grid_->setSpacing(2);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    grid_->viewport()->setAutoFillBackground(false);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setMouseTracking(true);
    grid_->setModel(model_);
    grid_->setItemDelegate(new VaultCellDelegate(grid_));
    // view() takes the item by value, so its copy survives the row being removed while the file is
    // opened.
    connect(grid_, &QListView::clicked, this, [this](const QModelIndex& i) {
        if (i.isValid() && i.row() < model_->items().size())
            view(model_->items().at(i.row()));
    });
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QListView::customContextMenuRequested, this, [this](QPoint at) {
        const QModelIndex i = grid_->indexAt(at);
        if (i.isValid() && i.row() < model_->items().size())
            itemMenu(model_->items().at(i.row()));
    });
    // The count and the choice between grid and empty page depend on the rows, so inserts,
    // removals and resets all refresh the head from here.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { syncItemsHead(); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { syncItemsHead(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { syncItemsHead(); });
    itemsBody_->addWidget(grid_);
    icol->addWidget(itemsBody_, 1);
    faces_->addWidget(items_);

    // The background is the text colour at alpha 28 of 255, about 11 percent, which gives a light
    // tint behind the warning.
    warn->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; background: %2; border-radius: 8px; padding: 8px;")
                            .arg(c.negative.name(QColor::HexArgb), QColor(c.negative.red(), c.negative.green(), c.negative.blue(), 28)
                                                                         .name(QColor::HexArgb)));
    // form() assigns setupError_ and unlockError_, so this has to come after both calls.
    for (QLabel* e : {setupError_, unlockError_})
        e->setStyleSheet(QStringLiteral("color: %1;").arg(c.negative.name(QColor::HexArgb)));
    // The model has not signalled yet, so the first count and the empty page are set by hand.
    syncItemsHead();
}

void VaultView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The scroll areas and the grid are transparent, so this fill is the background seen through
    // them.
    p.fillRect(rect(), tg(this).paper);
}

// Builds the centred column shared by the setup and unlock faces and hands its hidden error label
// back through error, which must not be null. The controls appear in list order below the title
// and are reparented to the column, so the page owns them.
QWidget* VaultView::form(const QString& title, const QList<QWidget*>& controls, QLabel** error)
{
    auto* area = new QScrollArea(faces_);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    auto* outer = new QWidget(area);
    auto* centre = new QHBoxLayout(outer);
    auto* box = new QWidget(outer);
    box->setMaximumWidth(380);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(12);
    auto* mark = vaultLine({}, {}, box);
    mark->setPixmap(linePixmap(QStringLiteral("lock"), tg(this).textSecondary, 44, devicePixelRatioF()));
    col->addWidget(mark);
    auto* heading = vaultLine(title, QStringLiteral("vault-title"), box);
    QFont bold = heading->font();
    bold.setPixelSize(18);
    bold.setBold(true);
    heading->setFont(bold);
    col->addWidget(heading);
    col->addWidget(vaultLine(t(QStringLiteral("vault.e2e")), QStringLiteral("vault-e2e"), box));
    for (QWidget* w : controls) {
        w->setParent(box);
        col->addWidget(w);
    }
    *error = vaultLine({}, QStringLiteral("vault-error"), box);
    (*error)->hide();
    col->addWidget(*error);
    col->addStretch(1);
    centre->addWidget(box);
    area->setWidget(outer);
    // QScrollArea::setWidget() turns autoFillBackground on, so it is switched off after that call.
    outer->setAutoFillBackground(false);
    return area;
}

// Derived from the current page, so there is no separate state to keep in step; a page that
// matches none of the tests counts as loading.
VaultView::Face VaultView::face() const
{
    QWidget* w = faces_->currentWidget();
    if (w == error_)
        return Face::error;
    if (w == setup_)
        return Face::setup;
    if (w == unlock_)
        return Face::unlock;
    if (w == items_)
        return Face::items;
    return Face::loading;
}

void VaultView::showFace(Face face)
{
    // Indexed by the value of Face, so the order here must equal the order of its enumerators.
    QWidget* pages[] = {loading_, error_, setup_, unlock_, items_};
    faces_->setCurrentWidget(pages[int(face)]);
    if (face == Face::unlock)
        unlockPwd_->setFocus();
}

QString VaultView::formError() const
{
    const QLabel* e = face() == Face::setup ? setupError_ : unlockError_;
    // isVisibleTo() disregards whether the view itself is on screen. On the loading, error and
    // items faces the unlock label sits on a hidden page, so the result is empty.
    return e->isVisibleTo(this) ? e->text() : QString();
}

// Writes both labels, so callers need not know which form is showing; an empty text hides them.
void VaultView::setFormError(const QString& text)
{
    for (QLabel* e : {setupError_, unlockError_}) {
        e->setText(text);
        e->setVisible(!text.isEmpty());
    }
}

// busy_ keeps a second setUp() or unlock() from starting while one is waiting. After the wait the
// setup button still needs the ticked box.
void VaultView::setBusy(bool busy)
{
    busy_ = busy;
    setupBtn_->setEnabled(!busy && understood_->isChecked());
    setupBtn_->setText(t(busy ? QStringLiteral("vault.unlocking") : QStringLiteral("vault.setupBtn")));
    unlockBtn_->setEnabled(!busy);
    unlockBtn_->setText(t(busy ? QStringLiteral("vault.unlocking") : QStringLiteral("vault.unlock")));
}

// progress_ has two jobs: its text replaces the count, and while it is not empty an upload is
// running and both add buttons stay off.
void VaultView::syncItemsHead()
{
    const int n = model_->rowCount();
    count_->setText(progress_.isEmpty() ? t(QStringLiteral("vault.count"), {{QStringLiteral("n"), n}}) : progress_);
    addBtn_->setEnabled(progress_.isEmpty());
    emptyAdd_->setEnabled(progress_.isEmpty());
    itemsBody_->setCurrentWidget(n > 0 ? static_cast<QWidget*>(grid_) : empty_);
}

void VaultView::lock()
{
    // Raised first, so a coroutine that resumes from here on sees a different generation from the
    // one it stored: one that started at 3 finds 4 and drops its result.
    ++lockGen_;
    if (store_)
        store_->lock();
    progress_.clear();
    // The reset signal runs syncItemsHead(), which reads progress_; with that already empty, the
    // head shows a count of zero instead of a stale upload line.
    model_->clear();
    for (QLineEdit* f : {pwd_, pwd2_, unlockPwd_})
        f->clear();
    vault::wipeVaultTemp();
    // Other faces stay as they are: a lock during setup or after a load error must not offer to
    // unlock a vault that may not exist.
    if (face() == Face::items)
        showFace(Face::unlock);
}

// Decides the first face, and runs again from the retry button or after a setup conflict.
// hasVault_ is set along with the face, because unlock() refuses to run without it.
QCoro::Task<> VaultView::loadKey()
{
    QPointer<VaultView> self(this);
    showFace(Face::loading);
    if (!store_) {
        errorText_->setText(t(QStringLiteral("vault.decryptFailed")));
        showFace(Face::error);
        co_return;
    }
    try {
        auto asking = store_->exists();
        const bool exists = co_await std::move(asking);
        // The QPointer turns null when the view is destroyed during the await, so no member may be
        // used ahead of this check.
        if (!self)
            co_return;
        hasVault_ = exists;
        showFace(exists ? Face::unlock : Face::setup);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        errorText_->setText(errText(e));
        showFace(Face::error);
    }
}

QCoro::Task<> VaultView::setUp()
{
    QPointer<VaultView> self(this);
    if (busy_ || !store_)
        co_return;
    const QString password = pwd_->text();
    // The input checks come before setBusy(true), so returning early leaves the buttons usable.
    if (password.size() < kMinPassword) {
        setFormError(t(QStringLiteral("vault.pwdShort")));
        co_return;
    }
    if (password != pwd2_->text()) {
        setFormError(t(QStringLiteral("vault.pwdMismatch")));
        co_return;
    }
    setBusy(true);
    setFormError({});
    bool reload = false;
    try {
        auto making = store_->setUp(password);
        co_await std::move(making);
        if (!self)
            co_return;
        hasVault_ = true;
        // Unticking runs setBusy(busy_) with busy_ still true, so the button stays disabled; after
        // the later setBusy(false) it remains so until the box is ticked again.
        understood_->setChecked(false);
        pwd_->clear();
        pwd2_->clear();
        showFace(Face::items);
        auto listing = loadItems();
        co_await std::move(listing);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        toast(this, errText(e));
        const auto* biz = dynamic_cast<const api::BizException*>(&e);
        // 409 is the HTTP status for a conflict. The flag carries it out of the handler, so busy
        // is reset before loadKey() asks again and chooses between setup and unlock.
        reload = biz && biz->status() == 409;
    }
    if (!self)
        co_return;
    setBusy(false);
    if (reload)
        loadKey();
}

QCoro::Task<> VaultView::unlock()
{
    QPointer<VaultView> self(this);
    if (busy_ || !store_ || !hasVault_)
        co_return;
    // Taken before the await: the view does not own the counter, so the reference can still be
    // used when the view is gone.
    vault::VaultTries& tries = *d_.tries;
    // During a wait the password does not reach the store, and the attempt is not counted.
    if (tries.waitLeft() > 0) {
        setFormError(t(QStringLiteral("vault.tooMany"), {{QStringLiteral("n"), tries.waitSeconds()}}));
        co_return;
    }
    setBusy(true);
    setFormError({});
    try {
        auto opening = store_->unlock(unlockPwd_->text());
        co_await std::move(opening);
        // Comes before the check of self, so the outcome is recorded even if the page closed
        // meanwhile; wrong() below does the same.
        tries.right();
        if (!self)
            co_return;
        unlockPwd_->clear();
        showFace(Face::items);
        // Reset before the list loads, so a lock during loading does not leave unlock() refusing
        // the next attempt.
        setBusy(false);
        auto listing = loadItems();
        co_await std::move(listing);
        co_return;
    } catch (const vault::VaultMissingException&) {
        // Erased on another device: no wrong password.
        if (self) {
            hasVault_ = false;
            showFace(Face::setup);
        }
    } catch (const vault::VaultDecryptException&) {
        // A failed decryption is what costs a try. Errors that reach the last handler leave the
        // counter alone.
        tries.wrong();
        if (self) {
            const int wait = tries.waitSeconds();
            // If this try started a wait, its seconds are shown, otherwise the number of tries
            // remaining.
            setFormError(wait > 0 ? t(QStringLiteral("vault.tooMany"), {{QStringLiteral("n"), wait}})
                                  : t(QStringLiteral("vault.wrongPwd"), {{QStringLiteral("n"), vault::VaultTries::kMaxWrong - tries.count()}}));
        }
    } catch (const std::exception& e) {
        if (self)
            setFormError(errText(e));
    }
    if (self)
        setBusy(false);
}

QCoro::Task<> VaultView::loadItems()
{
    QPointer<VaultView> self(this);
    const int generation = lockGen_;
    try {
        auto listing = store_->items();
        QList<api::VaultItem> items = co_await std::move(listing);
        // A list that arrives after a lock must not fill the grid: the unlock face may be showing,
        // and a later stay loads its own list.
        if (!self || generation != lockGen_ || !store_ || !store_->unlocked())
            co_return;
        model_->setItems(std::move(items));
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
}

void VaultView::request(const api::VaultItem& item)
{
    // The task runs on without being awaited; loadCell() takes its own copy, since the reference
    // may not outlive this call.
    loadCell(item);
}

// Loads one cell in two steps and reports both to the model. The kind goes first, so if no picture
// follows, the cell already knows which symbol to draw.
QCoro::Task<> VaultView::loadCell(api::VaultItem item)
{
    QPointer<VaultView> self(this);
    const int generation = lockGen_;
    if (!store_ || !store_->unlocked())
        co_return;
    bool video = false;
    try {
        auto reading = store_->meta(item.meta);
        const std::optional<vault::VaultMeta> meta = co_await std::move(reading);
        video = meta && meta->video();
    } catch (const std::exception&) {
        // Drawn as a picture.
    }
    if (!self || generation != lockGen_)
        co_return;
    model_->metaReady(item.id, video);
    std::optional<QImage> thumb;
    // An empty address is handed over as nullopt. When the check refuses an address, the load is
    // skipped and the cell ends up with its symbol.
    if (media::safeMediaUrl(item.thumb.isEmpty() ? std::nullopt : std::optional<QString>(item.thumb)) && store_) {
        try {
            auto opening = store_->open(item.thumb);
            const QByteArray bytes = co_await std::move(opening);
            const QImage image = QImage::fromData(bytes);
            if (!image.isNull())
                thumb = image;
        } catch (const std::exception&) {
            // The cell shows a symbol.
        }
    }
    if (!self || generation != lockGen_)
        co_return;
    // Called even without an image: a nullopt marks the load as ended and lets the symbol appear.
    model_->thumbReady(item.id, std::move(thumb));
}

// Has a frame of the video written to a scratch file, reads it back and deletes it. The result is
// nullopt when there is no folder, no frame or an empty file. It uses no view, so the cleanup also
// runs if the page closes meanwhile.
QCoro::Task<std::optional<QByteArray>> vaultVideoThumb(QString path)
{
    const QString dir = vault::ensureVaultTempDir();
    if (dir.isEmpty())
        co_return std::nullopt;
    const QString out = QDir(dir).filePath(QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QStringLiteral("-t.jpg"));
    auto writing = im::videoThumbnail(std::move(path), out, vault::kVaultThumbSide, vault::kVaultThumbQuality);
    const bool written = co_await std::move(writing);
    std::optional<QByteArray> bytes;
    QFile file(out);
    if (written && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // Closed before the removal, because Windows does not normally delete a file that is held
    // open. The removal runs after a failure as well, in case a partial file was left.
    file.close();
    QFile::remove(out);
    if (bytes && bytes->isEmpty())
        bytes.reset();
    co_return bytes;
}

// Picks files and uploads them one after another. An upload that throws is reported and the next
// file is tried; a lock ends the run.
QCoro::Task<> VaultView::add()
{
    QPointer<VaultView> self(this);
    if (!progress_.isEmpty() || !d_.pickFiles)
        co_return;
    auto picking = away(d_.pickFiles(this));
    const QStringList files = co_await std::move(picking);
    if (!self || files.isEmpty())
        co_return;
    // Read after the picker has closed. If a lock came while it was open, the unlocked() test
    // below ends the loop at the first file.
    const int generation = lockGen_;
    const int total = int(files.size());
    int done = 0;
    // Holds references to locals and uses this, so it may be called just from this coroutine and
    // after self has been checked.
    const auto showProgress = [&] {
        progress_ = t(QStringLiteral("vault.uploading"), {{QStringLiteral("done"), done}, {QStringLiteral("total"), total}});
        syncItemsHead();
    };
    showProgress();
    for (const QString& path : files) {
        if (!self || generation != lockGen_ || !store_ || !store_->unlocked())
            break;
        const QFileInfo info(path);
        if (!info.isFile())
            break;
        // The limit applies to the sealed size. A file of exactly kVaultMaxSealed minus the
        // overhead passes; one byte more is refused before it is read into memory.
        if (info.size() + vault::kVaultSealOverhead > vault::kVaultMaxSealed) {
            toast(this, t(QStringLiteral("vault.tooBig"), {{QStringLiteral("name"), info.fileName()}}));
            continue;
        }
        try {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read the file");
            vault::VaultUpload upload;
            upload.bytes = file.readAll();
            const QString type = vault::vaultMime(path);
            const bool video = type.startsWith(QLatin1String("video/"));
            vault::VaultThumb thumb;
            // Making the frame suspends, so the view and the stay are checked again afterwards;
            // the image branch does not suspend.
            if (video) {
                auto framing = vaultVideoThumb(path);
                thumb.jpeg = co_await std::move(framing);
                if (!self)
                    co_return;
                if (generation != lockGen_ || !store_ || !store_->unlocked())
                    break;
            } else {
                thumb = vault::vaultImageThumb(upload.bytes);
            }
            // The video branch fills just thumb.jpeg, so for videos w and h keep their initial
            // values.
            upload.meta = vault::VaultMeta{info.fileName(), type, thumb.w, thumb.h, info.size()};
            upload.thumb = thumb.jpeg.value_or(QByteArray());
            // The file on its way, with how much of it is stored.
            upload.onProgress = [self, generation, n = done + 1, total](double fraction) {
                if (!self || generation != self->lockGen_)
                    return;
                self->progress_ = t(QStringLiteral("vault.uploadingFile"), {{QStringLiteral("n"), n},
                                                                           {QStringLiteral("total"), total},
                                                                           {QStringLiteral("pct"), int(fraction * 100)}});
                self->syncItemsHead();
            };
            auto adding = store_->add(std::move(upload));
            const api::VaultItem item = co_await std::move(adding);
            if (!self || generation != lockGen_)
                break;
            // Both answers are stored ahead of prepend(), so the first draw finds the picture and
            // asks for nothing. Without a thumbnail the id is not marked as asked, and the cell is
            // loaded as usual.
            if (thumb.jpeg)
                model_->thumbReady(item.id, QImage::fromData(*thumb.jpeg));
            model_->metaReady(item.id, video);
            model_->prepend(item);
        } catch (const std::exception& e) {
            if (!self)
                co_return;
            if (generation == lockGen_)
                toast(this, t(QStringLiteral("vault.uploadFailed"), {{QStringLiteral("err"), errText(e)}}));
        }
        if (!self)
            co_return;
        // Counts a file whose upload threw as well as a stored one, so the progress moves on
        // either way.
        ++done;
        if (generation == lockGen_)
            showProgress();
    }
    // After a lock, progress_ was already cleared and may by now belong to an upload of the next
    // stay, so it is left alone.
    if (self && generation == lockGen_) {
        progress_.clear();
        syncItemsHead();
    }
}

// Fetches an item's metadata and then its content. A nullopt means that the view is gone or the
// stay has ended, which view() passes over silently; failures are thrown. The caller must have
// checked store_, which is used at once.
QCoro::Task<std::optional<VaultView::Opened>> VaultView::openItem(api::VaultItem item, int generation)
{
    QPointer<VaultView> self(this);
    auto reading = store_->meta(item.meta);
    std::optional<vault::VaultMeta> meta = co_await std::move(reading);
    if (!self || generation != lockGen_ || !store_)
        co_return std::nullopt;
    // A refused address is thrown as a decrypt failure, so view() shows the same message for both.
    if (!media::safeMediaUrl(item.blob.isEmpty() ? std::nullopt : std::optional<QString>(item.blob)))
        throw vault::VaultDecryptException();
    auto opening = store_->open(item.blob);
    QByteArray bytes = co_await std::move(opening);
    if (!self || generation != lockGen_) {
        // The opened bytes arrived after the stay ended, so they are wiped here and do not reach
        // the caller.
        vault::cleanse(bytes);
        co_return std::nullopt;
    }
    co_return Opened{std::move(meta), std::move(bytes)};
}

// Opens an item into a file, because d_.view takes a path, and then waits on the task that shows
// it.
QCoro::Task<> VaultView::view(api::VaultItem item)
{
    QPointer<VaultView> self(this);
    const int generation = lockGen_;
    if (!store_)
        co_return;
    toast(this, t(QStringLiteral("vault.loading")));
    try {
        auto opening = openItem(item, generation);
        std::optional<Opened> opened = co_await std::move(opening);
        if (!self || !opened)
            co_return;
        // Both references point into opened, which stays in the coroutine frame across the await
        // below.
        const std::optional<vault::VaultMeta>& meta = opened->meta;
        QByteArray& bytes = opened->bytes;
        const QString dir = vault::ensureVaultTempDir();
        if (dir.isEmpty())
            throw std::runtime_error("no private folder for opened files");
        const QString path = QDir(dir).filePath(QStringLiteral("%1.%2").arg(QDateTime::currentMSecsSinceEpoch() * 1000).arg(vault::vaultFileExt(meta)));
        // commit() moves a finished temporary file onto path, so the viewer is not given a
        // half-written one.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            throw std::runtime_error("cannot write the opened file");
        // The viewer reads from the file, so the copy in memory is wiped before the wait. The file
        // is not removed here: that is left to wipeVaultTemp(), called by lock() and when the view
        // is destroyed.
        vault::cleanse(bytes);
        if (d_.view) {
            auto showing = d_.view(this, path, meta && meta->video());
            co_await std::move(showing);
        }
    } catch (const vault::VaultDecryptException&) {
        // Quiet after a lock, since the message would concern a stay that has ended.
        if (self && generation == lockGen_)
            toast(this, t(QStringLiteral("vault.decryptFailed")));
    } catch (const std::exception& e) {
        if (self && generation == lockGen_)
            toast(this, errText(e));
    }
}

} // namespace kesh::ui::notes

#include "moc_vault_view.cpp"
