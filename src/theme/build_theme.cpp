/*
 * Turns a brightness into a finished look and puts it on a widget tree. buildTheme takes the
 * shared Tg for that brightness and derives both a QPalette and a style sheet from it, so the two
 * agree on their colours. applyTheme marks the root with the brightness, sets palette and style
 * sheet, and makes sure an application-wide event filter is running. That filter rewrites the
 * placeholder colour of text fields when Qt restyles them, finding the right colour through the
 * brightness mark.
 */
#include "src/theme/build_theme.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "src/theme/theme_roles.h"

namespace kesh {

namespace {

// Alpha goes out as 0 to 255, not as the 0 to 1 of web CSS: the light accent at alpha 0x40 becomes
// "rgba(200,58,39,64)".
QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Inactive windows get the same colours as active ones, so a selection keeps its colour when the
// window loses focus. Tooltips are inverted: the text colour is their base and the paper their
// text.
QPalette paletteOf(const Tg& p)
{
    QPalette pal;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Window, p.paper);
        pal.setColor(group, QPalette::Base, p.paper);
        pal.setColor(group, QPalette::AlternateBase, p.sunken);
        pal.setColor(group, QPalette::WindowText, p.textPrimary);
        pal.setColor(group, QPalette::Text, p.textPrimary);
        pal.setColor(group, QPalette::ButtonText, p.textPrimary);
        pal.setColor(group, QPalette::Button, p.fillRaised);
        pal.setColor(group, QPalette::Highlight, p.accent);
        pal.setColor(group, QPalette::HighlightedText, p.onAccent);
        pal.setColor(group, QPalette::PlaceholderText, p.textMuted);
        pal.setColor(group, QPalette::ToolTipBase, p.textPrimary);
        pal.setColor(group, QPalette::ToolTipText, p.paper);
        pal.setColor(group, QPalette::Link, p.accent);
        pal.setColor(group, QPalette::BrightText, p.negative);
        pal.setColor(group, QPalette::Mid, p.hairline);
        pal.setColor(group, QPalette::Dark, p.textMuted);
        pal.setColor(group, QPalette::Light, p.fillRaised);
    }
    // These overrides must follow the loop, which has just written the Disabled group too. They
    // keep the text hue and lower only its opacity, to an alpha of about 97 of 255.
    QColor disabled = p.textPrimary;
    disabled.setAlphaF(0.38f);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    pal.setColor(QPalette::Disabled, QPalette::Text, disabled);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return pal;
}

// Fills a template: each @name is replaced by a colour of the palette or its roles. Button rules
// select on the properties "kind" and "role"; rules naming both are more specific than plain kind
// rules and win over them. A focused QLineEdit trades 1px of bottom padding for 1px of border (6 +
// 1 = 5 + 2), which keeps its text from shifting.
QString styleSheetOf(Brightness b)
{
    const Tg& p = Tg::of(b);
    QColor selection = p.accent;
    selection.setAlpha(0x40);
    // Style sheets stop palette colours from reaching children, so text colours are set here too.
    QString s = QStringLiteral(R"(
QWidget { color: @textPrimary; }
QDialog { background: @paper; }
QToolTip { background: @textPrimary; color: @paper; border: none; border-radius: 8px; padding: 4px 8px; font-size: 12.5px; }
QPushButton { min-height: 36px; padding: 0 18px; border-radius: 18px; font-size: 14px; font-weight: 600; }
QPushButton[kind="filled"] { background: @accent; color: @onAccent; border: none; }
QPushButton[kind="filled"]:disabled { background: @fillRaised; color: @textMuted; }
QPushButton[kind="outlined"] { background: transparent; color: @textPrimary; border: 1px solid @hairline; }
QPushButton[kind="text"] { background: transparent; color: @accent; border: none; padding: 0 12px; }
QPushButton[kind="text"]:disabled { color: @textMuted; }
QPushButton[kind="text"]:hover, QPushButton[kind="outlined"]:hover { background: @fillRaised; }
QPushButton[kind="text"][role="cancel"] { color: @textSecondary; font-weight: 500; }
QPushButton[kind="text"][role="danger"] { background: @negative; color: @onNegative; padding: 0 18px; }
QPushButton[kind="text"][role="danger"]:hover { background: @negativeHover; }
QLineEdit { background: transparent; color: @textPrimary; border: none; border-bottom: 1px solid @hairline;
            border-top-left-radius: 4px; border-top-right-radius: 4px; padding: 6px 2px; font-size: 15px;
            selection-background-color: @selection; selection-color: @textPrimary; }
QLineEdit:focus { border-bottom: 2px solid @accent; padding-bottom: 5px; }
QPlainTextEdit, QTextEdit { selection-background-color: @selection; selection-color: @textPrimary; }
QMenu { background: @paper; color: @textPrimary; border: 1px solid @hairline; border-radius: 14px; padding: 6px 0; }
QMenu::item { padding: 8px 20px; }
QMenu::item:selected { background: @hover; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar::handle:vertical { background: @hairline; border-radius: 4px; min-height: 32px; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }
QScrollBar::handle:horizontal { background: @hairline; border-radius: 4px; min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QCheckBox::indicator { width: 18px; height: 18px; border-radius: 5px; border: 2px solid @textMuted; }
QCheckBox::indicator:checked { background: @accent; border-color: @accent; }
QProgressBar { background: @fillRaised; border: none; border-radius: 2px; max-height: 4px; }
QProgressBar::chunk { background: @accent; border-radius: 2px; }
)");
    // Replacement is plain text and runs in this order, so a name that is a prefix of another must
    // come after it. With @negative ahead of @negativeHover, the light hover rule would end up as
    // "rgba(198,45,50,255)Hover".
    const std::pair<const char*, QColor> vars[] = {
        {"@paper", p.paper}, {"@textPrimary", p.textPrimary}, {"@textMuted", p.textMuted},
        {"@accent", p.accent}, {"@onAccent", p.onAccent}, {"@fillRaised", p.fillRaised},
        {"@hairline", p.hairline}, {"@selection", selection},
        {"@hover", themeRoles(b).hover}, {"@textSecondary", p.textSecondary}, {"@negativeHover", p.negative.darker(110)},
        {"@onNegative", themeRoles(b).onDanger}, {"@negative", p.negative},
    };
    for (const auto& [name, colour] : vars)
        s.replace(QLatin1String(name), rgba(colour));
    return s;
}

// Style sheets that set a text colour give placeholders that colour at half
// alpha, too faint to read (about 3:1); text fields take the theme's hint
// colour instead, again whenever their style or palette changes.
class PlaceholderTone : public QObject {
public:
    // The static initialiser runs once per process, so repeated applyTheme calls add no further
    // filters. It needs a live qApp, which becomes the owner of the object.
    static void install()
    {
        static PlaceholderTone* tone = [] {
            auto* t = new PlaceholderTone;
            t->setParent(qApp);
            qApp->installEventFilter(t);
            return t;
        }();
        Q_UNUSED(tone);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Polish || type == QEvent::StyleChange || type == QEvent::PaletteChange) &&
            isTextField(watched)) {
            auto* w = static_cast<QWidget*>(watched);
            // Style sheet polishes set the palette again; the hint colour follows each time.
            const QColor hint = themeRoles(brightnessOf(w)).placeholder;
            // setPalette sends another PaletteChange that comes back through this filter; the
            // comparison ends that loop, since the second pass finds the hint already in place.
            if (w->palette().color(QPalette::PlaceholderText) != hint) {
                QPalette pal = w->palette();
                for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                    pal.setColor(group, QPalette::PlaceholderText, hint);
                w->setPalette(pal);
            }
        }
        return false;
    }

private:
    static bool isTextField(QObject* o)
    {
        return qobject_cast<QLineEdit*>(o) || qobject_cast<QTextEdit*>(o) || qobject_cast<QPlainTextEdit*>(o);
    }
};

} // namespace

// tg points at one of the two static palettes, so a Theme can be copied and kept for as long as
// the program runs.
Theme buildTheme(Brightness brightness)
{
    Theme t;
    t.brightness = brightness;
    t.tg = &Tg::of(brightness);
    t.palette = paletteOf(*t.tg);
    t.styleSheet = styleSheetOf(brightness);
    return t;
}

void applyTheme(QWidget* root, const Theme& theme)
{
    // The brightness has to be in place first: setPalette and setStyleSheet send change events,
    // and the filter answers them by reading brightnessOf.
    setBrightness(root, theme.brightness);
    root->setPalette(theme.palette);
    root->setAutoFillBackground(true);
    // Installed before the style sheet, so the restyling that follows already passes through the
    // filter.
    if (qApp)
        PlaceholderTone::install();
    root->setStyleSheet(theme.styleSheet);
}

} // namespace kesh
