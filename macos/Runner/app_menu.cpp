#include "app_menu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTextEdit>
#include <QPlainTextEdit>

#include "bundle_info.h"

namespace kesh::host {

namespace {

const QString kProductName = QStringLiteral("Kesh");

// Titles of this desktop's menu that the Mac's has not.
const QHash<QString, QString>& desktopMenuEnglish()
{
    static const QHash<QString, QString> table{{QStringLiteral("关闭窗口"), QStringLiteral("Close Window")}};
    return table;
}

QString localizedTitle(const QString& title, bool chinese, const QString& displayName)
{
    QString result = title;
    if (!chinese)
        result = menuEnglish().value(title, desktopMenuEnglish().value(title, title));
    result.replace(kProductName, displayName);
    result.replace(QLatin1String("APP_NAME"), displayName);
    return result;
}

// Runs a slot of the focused widget (the text widgets' undo, copy, paste...).
void toFocus(const char* slot)
{
    if (QWidget* focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

void pastePlain()
{
    QWidget* focus = QApplication::focusWidget();
    if (auto* edit = qobject_cast<QTextEdit*>(focus))
        edit->insertPlainText(QGuiApplication::clipboard()->text());
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        plain->insertPlainText(QGuiApplication::clipboard()->text());
    else
        toFocus("paste");
}

void deleteSelection()
{
    if (QWidget* focus = QApplication::focusWidget()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(focus, &press);
    }
}

QAction* addItem(QMenu* menu, const char* title, QKeySequence shortcut = {})
{
    QAction* action = menu->addAction(QString::fromUtf8(title));
    action->setShortcut(shortcut);
    return action;
}

} // namespace

const QHash<QString, QString>& menuEnglish()
{
    static const QHash<QString, QString> table = [] {
        static const char* const pairs[][2] = {
            {"关于Kesh", "About Kesh"},
            {"设置…", "Settings…"},
            {"服务", "Services"},
            {"隐藏Kesh", "Hide Kesh"},
            {"隐藏其他", "Hide Others"},
            {"全部显示", "Show All"},
            {"退出Kesh", "Quit Kesh"},
            {"编辑", "Edit"},
            {"撤销", "Undo"},
            {"重做", "Redo"},
            {"剪切", "Cut"},
            {"拷贝", "Copy"},
            {"粘贴", "Paste"},
            {"粘贴并匹配样式", "Paste and Match Style"},
            {"删除", "Delete"},
            {"全选", "Select All"},
            {"查找", "Find"},
            {"查找…", "Find…"},
            {"查找并替换…", "Find and Replace…"},
            {"查找下一个", "Find Next"},
            {"查找上一个", "Find Previous"},
            {"使用所选内容查找", "Use Selection for Find"},
            {"跳到所选内容", "Jump to Selection"},
            {"拼写和语法", "Spelling and Grammar"},
            {"拼写", "Spelling"},
            {"显示拼写和语法", "Show Spelling and Grammar"},
            {"立即检查文稿", "Check Document Now"},
            {"键入时检查拼写", "Check Spelling While Typing"},
            {"检查拼写和语法", "Check Grammar With Spelling"},
            {"自动纠正拼写", "Correct Spelling Automatically"},
            {"替换", "Substitutions"},
            {"显示替换", "Show Substitutions"},
            {"智能拷贝/粘贴", "Smart Copy/Paste"},
            {"智能引号", "Smart Quotes"},
            {"智能破折号", "Smart Dashes"},
            {"智能链接", "Smart Links"},
            {"数据检测器", "Data Detectors"},
            {"文本替换", "Text Replacement"},
            {"转换", "Transformations"},
            {"转为大写", "Make Upper Case"},
            {"转为小写", "Make Lower Case"},
            {"首字母大写", "Capitalize"},
            {"语音", "Speech"},
            {"开始朗读", "Start Speaking"},
            {"停止朗读", "Stop Speaking"},
            {"显示", "View"},
            {"进入全屏幕", "Enter Full Screen"},
            {"窗口", "Window"},
            {"最小化", "Minimize"},
            {"缩放", "Zoom"},
            {"前置全部窗口", "Bring All to Front"},
            {"帮助", "Help"},
        };
        QHash<QString, QString> t;
        for (const auto& pair : pairs)
            t.insert(QString::fromUtf8(pair[0]), QString::fromUtf8(pair[1]));
        return t;
    }();
    return table;
}

void buildAppMenu(QMainWindow* window)
{
    QMenuBar* bar = window->menuBar();
    bar->clear();

    // The desktop's conventions: the application menu closes the window and
    // quits; About sits under Help; nothing that only a Mac means (hiding the
    // application, showing all, zoom, bringing all to the front).
    QMenu* app = bar->addMenu(kProductName);
    QAction* close = addItem(app, "关闭窗口", QKeySequence::Close);
    QObject::connect(close, &QAction::triggered, window, [window] { window->close(); });
    app->addSeparator();
    QAction* quit = addItem(app, "退出Kesh", QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    QMenu* edit = bar->addMenu(QStringLiteral("编辑"));
    QObject::connect(addItem(edit, "撤销", QKeySequence::Undo), &QAction::triggered, window, [] { toFocus("undo"); });
    QObject::connect(addItem(edit, "重做", QKeySequence::Redo), &QAction::triggered, window, [] { toFocus("redo"); });
    edit->addSeparator();
    QObject::connect(addItem(edit, "剪切", QKeySequence::Cut), &QAction::triggered, window, [] { toFocus("cut"); });
    QObject::connect(addItem(edit, "拷贝", QKeySequence::Copy), &QAction::triggered, window, [] { toFocus("copy"); });
    QObject::connect(addItem(edit, "粘贴", QKeySequence::Paste), &QAction::triggered, window, [] { toFocus("paste"); });
    QObject::connect(addItem(edit, "粘贴并匹配样式"), &QAction::triggered, window, &pastePlain);
    QObject::connect(addItem(edit, "删除"), &QAction::triggered, window, &deleteSelection);
    QObject::connect(addItem(edit, "全选", QKeySequence::SelectAll), &QAction::triggered, window,
                     [] { toFocus("selectAll"); });

    QMenu* view = bar->addMenu(QStringLiteral("显示"));
    QObject::connect(addItem(view, "进入全屏幕", QKeySequence::FullScreen), &QAction::triggered, window, [window] {
        window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
    });

    QMenu* windowMenu = bar->addMenu(QStringLiteral("窗口"));
    QObject::connect(addItem(windowMenu, "最小化", QKeySequence(Qt::CTRL | Qt::Key_M)), &QAction::triggered, window,
                     [window] { window->showMinimized(); });

    QMenu* help = bar->addMenu(QStringLiteral("帮助"));
    QObject::connect(addItem(help, "关于Kesh"), &QAction::triggered, window, [window] {
        QMessageBox::about(window, displayName(),
                           displayName() + QLatin1Char(' ') + QCoreApplication::applicationVersion());
    });
}

void walk(QMenu* menu, bool chinese, const QString& displayName)
{
    menu->setTitle(localizedTitle(menu->title(), chinese, displayName));
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        if (QMenu* submenu = item->menu()) {
            // The item is the submenu's own title.
            walk(submenu, chinese, displayName);
            continue;
        }
        item->setText(localizedTitle(item->text(), chinese, displayName));
    }
}

void localizeAppMenu(QMainWindow* window, bool chinese, const QString& displayName)
{
    window->setWindowTitle(displayName);
    auto* bar = qobject_cast<QMenuBar*>(window->menuWidget());
    if (!bar)
        return;
    for (QAction* top : bar->actions()) {
        if (QMenu* menu = top->menu())
            walk(menu, chinese, displayName);
        else if (!top->isSeparator())
            top->setText(localizedTitle(top->text(), chinese, displayName));
    }
}

void localizeAppMenu(QMainWindow* window)
{
    localizeAppMenu(window, prefersChinese(preferredLanguages()), displayName());
}

} // namespace kesh::host
