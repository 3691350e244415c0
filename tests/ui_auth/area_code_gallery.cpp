/*
 * Renders the phone registration page with its area-code list open, once per language and style in
 * a small table. The run first swaps in temporary preferences and sign-up settings, then for each
 * shot sets language and style, builds a new page, draws the open list over it and passes the
 * picture to save. Preferences, sign-in functions, language and style are shared by the whole
 * process, so they are put back before the function returns.
 */
#include "tests/ui_auth/area_code_gallery.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/ui/auth/area_code_picker.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/register_page.h"
#include "src/ui/widgets/navigator.h"

namespace kesh::test {

namespace {

// Static, so the reference given out through the deps stays valid between calls.
Observable<api::PublicConfig>& areaCodeGalleryConfig()
{
    static Observable<api::PublicConfig> config;
    return config;
}

// The page with the list window drawn over it where it opened.
QPixmap pageWithOpenList(QWidget* win, ui::AreaCodePicker* picker)
{
    picker->showPopup();
    QWidget* list = picker->view()->window();
    if (!QTest::qWaitFor([list] { return list->isVisible(); }))
        qWarning("gallery: the area-code list did not open");
    QCoreApplication::processEvents();
    // Grabbing the page does not include the list, which is a window of its own, so its picture is
    // painted in separately.
    QPixmap shot = win->grab();
    QPainter p(&shot);
    // The difference of the global positions places the list: at (124, 300) over a page at (100,
    // 100) it is drawn at (24, 200).
    p.drawPixmap(list->mapToGlobal(QPoint()) - win->mapToGlobal(QPoint()), list->grab());
    p.end();
    picker->hidePopup();
    return shot;
}

} // namespace

void areaCodeListGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // Language choices go to a throw-away store.
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    // From here the global instance points at a local object, so it must be cleared before this
    // function returns.
    Preferences::setInstanceForTesting(&prefs);
    ui::AuthDeps deps;
    deps.config = []() -> Observable<api::PublicConfig>& { return areaCodeGalleryConfig(); };
    ui::setAuthDeps(deps);
    api::PublicConfig config;
    config.registerEmail = false;
    config.registerPhone = true;
    areaCodeGalleryConfig().set(config);
    // Kept by name because setStyle can delete the style object it replaces.
    const QString appStyle = QApplication::style()->name();
    // The pop-up over the box of this style, and the list hanging below the
    // box that other desktop styles give.
    const struct {
        const char* lang;
        const char* style;
        const char* name;
    } shots[] = {{"en", nullptr, "auth-area-code-list-en"},
                 {"vi", nullptr, "auth-area-code-list-vi"},
                 {"en", "Windows", "auth-area-code-list-below-en"}};
    for (const auto& shot : shots) {
        auto choosing = setLang(QString::fromLatin1(shot.lang));
        // Waits for the language to be in place before the page is built with its texts.
        QCoro::waitFor(std::move(choosing));
        if (shot.style)
            QApplication::setStyle(QString::fromLatin1(shot.style));
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(440, 760);
        auto* layout = new QVBoxLayout(win);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new ui::RegisterPage;
        layout->addWidget(new ui::Navigator(page, win));
        win->show();
        QCoreApplication::processEvents();
        auto* picker = page->findChild<ui::AreaCodePicker*>(QStringLiteral("area-code"));
        // Without a picker this shot is skipped, but the window and the style are still cleaned
        // up.
        if (picker) {
            picker->setCurrentIndex(picker->findData(QStringLiteral("+1")));
            auto* label = new QLabel;
            label->setPixmap(pageWithOpenList(win, picker));
            label->resize(win->size());
            save(label, QString::fromLatin1(shot.name));
            // The label lives only until save returns, so save has to finish with it during the
            // call.
            delete label;
        }
        delete win;
        if (shot.style)
            QApplication::setStyle(appStyle);
    }
    // The other pages show the built-in language, which the program starts in.
    auto resetting = setLang(QStringLiteral("zh-CN"));
    // Done while the temporary preferences are still the active instance, so this choice does not
    // reach the real store either.
    QCoro::waitFor(std::move(resetting));
    ui::setAuthDeps(ui::AuthDeps{});
    Preferences::setInstanceForTesting(nullptr);
}

} // namespace kesh::test
