#pragma once

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/biz_api.h"
#include "src/util/observable.h"

class QWidget;

namespace kesh::im {
class Moments;
}

namespace kesh::ui::moments {

// What the moments screens take of the running application: the store, the
// business client of the signed-in account and who is signed in. The
// application installs the IM service's; tests install their own.
struct MomentsEnv {
    kesh::im::Moments* store = nullptr;
    std::function<kesh::api::BizApi()> biz;
    std::function<std::optional<QString>()> me; // none while signed out
    const ObservableSignal* userChanged = nullptr;
    // Opens a user's profile over context (the contacts' page by default).
    std::function<void(QWidget* context, QString userID)> openProfile;
    // Puts a local file on the server and gives its address (uploadMomentFile).
    std::function<QCoro::Task<QString>(QString path)> upload;
    // Lets the user pick pictures (and, unless picturesOnly, videos): at most
    // max paths, pictures already fitted into the composer's bounds (empty:
    // the file dialog).
    std::function<QCoro::Task<QStringList>(QWidget* context, int max, bool picturesOnly)> pickMedia;
    // Whether a camera is present, and a still (fitted into the composer's
    // bounds) or a video from it: none when cancelled; throws when the capture
    // fails (empty: the platform's camera).
    std::function<bool()> hasCamera;
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context, bool video)> capture;
};

MomentsEnv& momentsEnv();
// The moments store the screens use (the process's unless a test set one).
kesh::im::Moments& momentsStore();
// The signed-in user's ID, "" while signed out.
QString myID();

// Closes the page that holds w: pops it with result when its navigator can
// go back, else empties the right pane of the wide layout.
void leavePage(QWidget* w, QVariant result = {});

} // namespace kesh::ui::moments
