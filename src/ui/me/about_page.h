#pragma once

#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/ui/app/update_check.h"

namespace kesh::ui {

class MeRow;

// The product site and the support address, from the origin of shared links.
QUrl productSite();
QString supportEmail();

// The application's name and version, the manual update check, the product
// site and the support address.
class AboutPage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        std::function<QCoro::Task<std::optional<UpdateOffer>>()> check;  // the manual check
        std::function<QCoro::Task<>(QWidget*, UpdateOffer)> show;        // the update dialog
        std::function<bool(const QUrl&)> openUrl;                        // none: the desktop's launcher
    };

    AboutPage(QString version, Deps deps, QWidget* parent = nullptr);

    MeRow* row(const QString& name) const;

private:
    QCoro::Task<> checkUpdate();

    Deps deps_;
};

} // namespace kesh::ui
