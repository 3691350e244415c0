#pragma once

#include "src/api/vault/vault_records.h"
#include "src/im/vault/vault_meta.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace kesh::vault {
class VaultStore;
class VaultTries;
} // namespace kesh::vault

namespace kesh::ui::notes {

class VaultGridModel;

struct VaultDeps {
    // The signed-in account's vault.
    std::function<vault::VaultStore*()> store;
    vault::VaultTries* tries = nullptr;
    // Shows a decrypted copy in the picture or video viewer.
    std::function<QCoro::Task<>(QWidget* context, QString path, bool video)> view;
    // Picks pictures and videos to add; empty when cancelled.
    std::function<QCoro::Task<QStringList>(QWidget* context)> pickFiles;
    // Writes a decrypted copy where the user chooses; false when cancelled.
    std::function<QCoro::Task<bool>(QWidget* context, QByteArray bytes, QString suggestedName)> saveFile;
};
VaultDeps vaultDeps();

// The vault: the setup form when the user has none, the unlock form while it
// is locked, and the items grid while it is open. It locks when asked, when
// the application is hidden or paused (not while its own file dialog is up)
// and when it closes; every lock empties the folder of opened copies.
class VaultView : public QWidget {
    Q_OBJECT
public:
    enum class Face { loading, error, setup, unlock, items };

    explicit VaultView(VaultDeps deps, QWidget* parent = nullptr);
    ~VaultView() override;

    Face face() const;
    void showFace(Face face);
    void lock();
    QCoro::Task<> loadKey();
    QCoro::Task<> setUp();
    QCoro::Task<> unlock();
    QCoro::Task<> add();
    // Opens an item in a viewer, as a tap on its cell does.
    QCoro::Task<> view(api::VaultItem item);
    VaultGridModel* model() const { return model_; }
    QListView* grid() const { return grid_; }
    QString formError() const;
    QString progress() const { return progress_; }

    // An item's sheet ("vaultItemMenu"): save a copy or delete it.
    QCoro::Task<> itemMenu(api::VaultItem item);
    QCoro::Task<> save(api::VaultItem item);
    QCoro::Task<> remove(api::VaultItem item);
    // The items face's menu ("vaultMenu") with the password change.
    QCoro::Task<> menu();
    // The dialog "vaultPassword": the old password, the new one twice.
    QCoro::Task<> changePassword();
    // Erases a vault whose password is lost, after the confirmation word ("vaultErase").
    QCoro::Task<> forgot();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void build();
    QWidget* form(const QString& title, const QList<QWidget*>& controls, QLabel** error);
    void setFormError(const QString& text);
    void setBusy(bool busy);
    void syncItemsHead();
    QCoro::Task<> loadItems();
    void request(const api::VaultItem& item);
    QCoro::Task<> loadCell(api::VaultItem item);
    // An item's metadata and plain bytes; none when the view went or a lock
    // came meanwhile (the bytes are wiped then).
    struct Opened {
        std::optional<vault::VaultMeta> meta;
        QByteArray bytes;
    };
    QCoro::Task<std::optional<Opened>> openItem(api::VaultItem item, int generation);
    template <typename T>
    QCoro::Task<T> away(QCoro::Task<T> run)
    {
        QPointer<VaultView> self(this);
        ++awayCount_;
        struct Back {
            QPointer<VaultView> view;
            ~Back()
            {
                if (view)
                    --view->awayCount_;
            }
        } back{self};
        co_return co_await std::move(run);
    }

    VaultDeps d_;
    QPointer<vault::VaultStore> store_;
    bool hasVault_ = false;
    bool busy_ = false;
    int awayCount_ = 0;
    int lockGen_ = 0;
    QString progress_;

    QStackedWidget* faces_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* error_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* setup_ = nullptr;
    QLineEdit* pwd_ = nullptr;
    QLineEdit* pwd2_ = nullptr;
    QCheckBox* understood_ = nullptr;
    QPushButton* setupBtn_ = nullptr;
    QLabel* setupError_ = nullptr;
    QWidget* unlock_ = nullptr;
    QLineEdit* unlockPwd_ = nullptr;
    QPushButton* unlockBtn_ = nullptr;
    QLabel* unlockError_ = nullptr;
    QWidget* items_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* addBtn_ = nullptr;
    QPushButton* lockBtn_ = nullptr;
    QStackedWidget* itemsBody_ = nullptr;
    QWidget* empty_ = nullptr;
    QPushButton* emptyAdd_ = nullptr;
    QListView* grid_ = nullptr;
    VaultGridModel* model_ = nullptr;
};

// A video's first frame as a vault thumbnail (JPEG, fitting 320 by 320,
// quality 75), made in the private folder and deleted there at once; none
// when the video has no readable frame.
QCoro::Task<std::optional<QByteArray>> vaultVideoThumb(QString path);

// The "vault" page: a title bar over the view.
class VaultPage : public QWidget {
    Q_OBJECT
public:
    explicit VaultPage(VaultDeps deps, QWidget* parent = nullptr);
    VaultView* view() const { return view_; }

private:
    VaultView* view_;
};

void installVaultPage();

} // namespace kesh::ui::notes
