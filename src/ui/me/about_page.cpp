/*
 * Builds the about screen once, in its constructor: icon, name and version on top, then rows for
 * the update check, the site and the support address. The link opened, the host shown and the mail
 * address are all derived from shareWebOrigin(), so they change together. Both contact rows go
 * through deps_.openUrl. The update row starts a coroutine that awaits deps_.check, then either
 * reports by toast or passes the offer to deps_.show, provided the page is still there.
 */
#include "src/ui/me/about_page.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "src/app_paths.h"
#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/settings_scaffold.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/share_link.h"
#include "src/theme/type_scale.h"

namespace kesh::ui {

namespace {

constexpr int kAboutIcon = 88;

// Paints in logical units onto a pixmap of side times dpr real pixels: side 88 at ratio 2 gives
// 176 by 176 pixels, with a logical corner radius of 88 * 0.22 = 19.36. If the asset can't be
// loaded, the result is a fully transparent pixmap of the same size.
QPixmap roundedIcon(int side, qreal dpr)
{
    const QImage source(app::bundleAsset(QStringLiteral("assets/icon.png")));
    QPixmap out(QSize(side, side) * dpr);
    out.setDevicePixelRatio(dpr);
    // A new QPixmap starts with undefined content, so without this the corners outside the clip
    // would show garbage.
    out.fill(Qt::transparent);
    if (source.isNull())
        return out;
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), side * 0.22, side * 0.22);
    p.setClipPath(clip);
    p.drawImage(QRectF(0, 0, side, side), source);
    return out;
}

QString siteHost()
{
    QString host = productSite().host();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

} // namespace

QUrl productSite() { return QUrl(shareWebOrigin()); }

QString supportEmail() { return QStringLiteral("support@") + siteHost(); }

AboutPage::AboutPage(QString version, Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("aboutPage"));
    // The fallback is stored in deps_ itself, so the row actions can call openUrl without testing
    // it. The check and show callbacks get no fallback; the caller supplies them.
    if (!deps_.openUrl)
        deps_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    QWidget* body = settingsScaffold(this, t(QStringLiteral("app.me.aboutPage.title")));
    // The cast is unchecked: it relies on settingsScaffold giving the body a QVBoxLayout.
    auto* rows = static_cast<QVBoxLayout*>(body->layout());
    rows->addSpacing(28);
    auto* icon = new QLabel(body);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setFixedSize(kAboutIcon, kAboutIcon);
    icon->setPixmap(roundedIcon(kAboutIcon, devicePixelRatioF()));
    rows->addWidget(icon, 0, Qt::AlignHCenter);
    rows->addSpacing(12);
    auto* name = new QLabel(t(QStringLiteral("common.appName")), body);
    name->setObjectName(QStringLiteral("aboutName"));
    name->setFont(type::font(name->font(), type::kHeadline, QFont::DemiBold));
    name->setAlignment(Qt::AlignCenter);
    rows->addWidget(name);
    auto* versionLine = new QLabel(t(QStringLiteral("app.me.aboutPage.version"), {{QStringLiteral("version"), version}}), body);
    versionLine->setObjectName(QStringLiteral("aboutVersion"));
    versionLine->setAlignment(Qt::AlignCenter);
    versionLine->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textSecondary.name()));
    rows->addWidget(versionLine);
    rows->addSpacing(20);

    // Takes a translation key as title, not finished text. The object name is also the key by
    // which row() finds the row. The reference captures are fine because the helper is called only
    // while the constructor runs; the action itself is moved into the row.
    auto addRow = [&](const QString& objectName, const QString& glyph, const QString& title, std::function<void()> action) {
        auto* r = new MeRow(meIcon(glyph, this), t(title), std::move(action), body);
        r->setObjectName(objectName);
        rows->addWidget(r);
        return r;
    };
    addRow(QStringLiteral("checkUpdate"), QStringLiteral("refresh"), QStringLiteral("settings.checkUpdate"), [this] {
        // Dropping the task doesn't cancel it: a QCoro task starts at once and runs on without its
        // handle, which is why checkUpdate guards against the page's death itself.
        auto checking = checkUpdate();
        Q_UNUSED(checking);
    });
    auto* site = addRow(QStringLiteral("site"), QStringLiteral("globe"), QStringLiteral("app.me.aboutPage.site"),
                        [this] { deps_.openUrl(productSite()); });
    site->setSubtitle(productSite().host());
    auto* mail = addRow(QStringLiteral("email"), QStringLiteral("mail"), QStringLiteral("about.email"), [this] {
        deps_.openUrl(QUrl(QStringLiteral("mailto:") + supportEmail()));
    });
    mail->setSubtitle(supportEmail());
    rows->addWidget(new MeFoot(t(QStringLiteral("about.contactTip")), body));
    finishScaffold(body);
}

// Searches all descendants by object name, such as "checkUpdate" or "email"; nullptr when none
// matches.
MeRow* AboutPage::row(const QString& name) const { return findChild<MeRow*>(name); }

QCoro::Task<> AboutPage::checkUpdate()
{
    QPointer<AboutPage> self(this);
    std::optional<UpdateOffer> offer;
    QString failure;
    try {
        auto checking = deps_.check();
        offer = co_await std::move(checking);
    } catch (const std::exception& e) {
        // The text is taken out of the handler because the exception ends with it, and the toast
        // must wait for the check below.
        failure = errText(e);
    }
    // The page may have been deleted or left during the check. Its outcome, be it failure or
    // offer, is then dropped silently, and self must not be used before this test.
    if (!self || !Navigator::isStillShown(self))
        co_return;
    if (!failure.isEmpty()) {
        toast(self, textWith("settings.checkUpdateFailed", "err", failure));
        co_return;
    }
    // No failure and no offer means the check succeeded and found nothing newer.
    if (!offer) {
        toast(self, t(QStringLiteral("settings.alreadyLatest")));
        co_return;
    }
    auto showing = deps_.show(self, *offer);
    co_await std::move(showing);
}

} // namespace kesh::ui

#include "moc_about_page.cpp"
