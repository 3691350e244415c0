#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/ui/groups/channel_open.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kesh::ui::groups {

class SwitchRow;

struct NewChannelDeps {
    // Puts a local picture on the server; gives its address.
    std::function<QCoro::Task<QString>(QString path)> upload;
    // Creates the channel; gives its group id.
    std::function<QCoro::Task<QString>(QString faceURL, QString intro, QString name, bool isPublic, QString username)> create;
    // A shrunk local copy of a chosen picture, or empty when none was chosen.
    std::function<QCoro::Task<QString>(QWidget* context)> pickPicture;
    ChannelOpen open;

    static NewChannelDeps fromIm(im::Im* im);
};

// Names a channel, with an introduction, a picture and, when public, a
// username; creates it and opens its chat.
class NewChannelPage : public QWidget {
    Q_OBJECT
public:
    explicit NewChannelPage(NewChannelDeps deps, QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    const QString& picture() const { return picture_; }

private:
    QCoro::Task<> choosePicture();
    QCoro::Task<> create();
    void setBusy(bool busy);
    void showPublic();

    NewChannelDeps deps_;
    QString picture_;
    bool busy_ = false;
    QToolButton* pictureButton_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* intro_ = nullptr;
    SwitchRow* public_ = nullptr;
    QWidget* usernameBox_ = nullptr;
    QLineEdit* username_ = nullptr;
    QLabel* usernameHint_ = nullptr;
    QPushButton* create_ = nullptr;
};

} // namespace kesh::ui::groups
