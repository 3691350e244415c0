#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kesh::ui {

class QrCodeView;

// The user's QR card: the public profile link as a QR code, a scan button in
// the title bar and a button copying an invitation text with the link.
class MyQrPage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        std::function<QCoro::Task<QString>()> username;  // none: the business API
        std::function<void(const QString&)> copy;        // none: the clipboard
        std::function<QWidget*()> scanPage;              // none: ScanPage
    };

    explicit MyQrPage(Deps deps = {}, QWidget* parent = nullptr);

    // The profile link: by username once known, else by user ID.
    QString link() const;
    bool loaded() const { return loaded_; }
    QrCodeView* code() const { return code_; }
    QPushButton* copyButton() const { return copy_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QCoro::Task<> load();
    void showLoaded();
    void copyLink();

    Deps deps_;
    QString userID_;
    QString nickname_;
    QString username_;
    bool loaded_ = false;
    QWidget* card_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* handle_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QWidget* panel_ = nullptr;
    QrCodeView* code_ = nullptr;
    QPushButton* copy_ = nullptr;
};

} // namespace kesh::ui
