/*
 * Builds a row of tool buttons that format the selection of a NoteTextEdit and show which formats
 * are on there. The constructor makes the buttons through add(), which wraps an action in a check
 * for a missing or read-only editor. Formats with a fixed value go through toggle(), while colours
 * and links first wait for a dialog in a coroutine and then apply the answer. Signals from the
 * editor lead back to refresh(), which reads the selection's style and redraws the buttons. A
 * button's name ties these parts together: it picks the icon shape, the rule for "on" and the
 * object name.
 */
#include "src/ui/notes/editor/note_toolbar.h"

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/notes/editor/note_format.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/hscroll_strip.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/toast.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesh::ui::notes {

namespace {

// The bar is 46 high and the buttons 40, which leaves room for the margins and the two hairlines.
constexpr int kNoteBarHeight = 46;
constexpr int kNoteIconSide = 22;

// Line shapes on a 24-unit grid; "C" stands for the colour.
const QHash<QString, QString>& noteToolShapes()
{
    // Keys are the names passed to add(). The header buttons have no entry because they show text
    // instead of an icon. A new icon button needs its shape here, since value() gives an empty
    // string for an unknown name.
    static const QHash<QString, QString> s{
        {QStringLiteral("undo"), QStringLiteral("<path d='M9 14L4 9l5-5'/><path d='M4 9h10.5a5.5 5.5 0 0 1 0 11H11'/>")},
        {QStringLiteral("redo"), QStringLiteral("<path d='M15 14l5-5-5-5'/><path d='M20 9H9.5a5.5 5.5 0 0 0 0 11H13'/>")},
        {QStringLiteral("bold"), QStringLiteral("<path stroke-width='2.4' d='M7 5h6a3.5 3.5 0 0 1 0 7H7zM7 12h7a3.5 3.5 0 0 1 0 7H7z'/>")},
        {QStringLiteral("italic"), QStringLiteral("<path d='M10 5h8M6 19h8M14.5 5l-5 14'/>")},
        {QStringLiteral("underline"), QStringLiteral("<path d='M7 4v7a5 5 0 0 0 10 0V4M5 20h14'/>")},
        {QStringLiteral("strike"), QStringLiteral("<path d='M4 12h16M16.5 7.5C16 5.5 14 4.5 12 4.5c-2.8 0-4.5 1.5-4.5 3.5 0 "
                                                  "1.2.6 2.2 2 3M8 16.5c.5 2 2.3 3 4.3 3 2.8 0 4.5-1.4 4.5-3.5 0-.9-.3-1.7-1-2.3'/>")},
        {QStringLiteral("color"), QStringLiteral("<path d='M6 17L12 4l6 13M8.2 12.5h7.6'/><path stroke-width='3' d='M4 21h16'/>")},
        {QStringLiteral("background"), QStringLiteral("<path d='M14.5 4.5l5 5-8 8H6.5v-5z'/><path stroke-width='3' d='M4 21h16'/>")},
        {QStringLiteral("ol"), QStringLiteral("<path d='M10 6h10M10 12h10M10 18h10M4 5l1.5-1v5M3.5 14.5a1.5 1.5 0 0 1 3 0c0 1-3 2.5-3 "
                                               "4h3'/>")},
        {QStringLiteral("ul"), QStringLiteral("<path d='M10 6h10M10 12h10M10 18h10'/><circle cx='5' cy='6' r='1.3' fill='C'/>"
                                               "<circle cx='5' cy='12' r='1.3' fill='C'/><circle cx='5' cy='18' r='1.3' fill='C'/>")},
        {QStringLiteral("todo"), QStringLiteral("<rect x='3.5' y='4' width='7' height='7' rx='1.5'/><path d='M5 7.5l1.5 1.5 2.5-3'/>"
                                                 "<rect x='3.5' y='14' width='7' height='7' rx='1.5'/><path d='M14 7.5h6.5M14 17.5h6.5'/>")},
        {QStringLiteral("quote"), QStringLiteral("<path d='M5 5v14M9 8h10M9 12h10M9 16h6'/>")},
        {QStringLiteral("codeBlock"), QStringLiteral("<rect x='3' y='4' width='18' height='16' rx='2.5'/><path d='M9 9.5L6.5 12 9 14.5M15 "
                                                      "9.5l2.5 2.5-2.5 2.5'/>")},
        {QStringLiteral("code"), QStringLiteral("<path d='M8.5 7L3.5 12l5 5M15.5 7l5 5-5 5'/>")},
        {QStringLiteral("link"), QStringLiteral("<path d='M10 14a4.5 4.5 0 0 0 6.4 0l3-3a4.5 4.5 0 0 0-6.4-6.4l-1 1M14 10a4.5 4.5 0 0 0-6.4 "
                                                 "0l-3 3a4.5 4.5 0 0 0 6.4 6.4l1-1'/>")},
        {QStringLiteral("image"), QStringLiteral("<rect x='3' y='5' width='18' height='14' rx='2.5'/><circle cx='8.5' cy='10' r='1.6'/>"
                                                  "<path d='M4 17.5l5.5-5 4 3.5 2.5-2 4 3.5'/>")},
        {QStringLiteral("table"), QStringLiteral("<rect x='3' y='4' width='18' height='16' rx='2'/><path d='M3 10h18M3 15h18M10 4v16'/>")},
        {QStringLiteral("divider"), QStringLiteral("<path d='M3 12h18M7 6h10M7 18h10' stroke-opacity='0.5'/><path d='M3 12h18'/>")},
    };
    return s;
}

QIcon noteToolIcon(const QString& name, const QColor& color)
{
    // The shapes are drawn by the application's line icon set.
    QIcon icon;
    // One pixmap for normal and one for double pixel density, so QIcon can pick the sharper one.
    // The colour is baked into both, so a change of colour means building the icon again.
    for (const qreal dpr : {1.0, 2.0})
        icon.addPixmap(renderLineShapes(noteToolShapes().value(name), color, kNoteIconSide, dpr));
    return icon;
}

// When a button is "on" for the selection's style.
bool noteToolOn(const QString& name, const QJsonObject& style)
{
    // Button name to the style key and the value that lights it. The two can differ: "quote" looks
    // at "blockquote", and "h2" lights when "header" is 2. Buttons that share a key, such as "ol"
    // and "ul", are told apart by the value.
    static const QHash<QString, std::pair<QString, QJsonValue>> exact{
        {QStringLiteral("h1"), {QStringLiteral("header"), 1}},
        {QStringLiteral("h2"), {QStringLiteral("header"), 2}},
        {QStringLiteral("h3"), {QStringLiteral("header"), 3}},
        {QStringLiteral("bold"), {QStringLiteral("bold"), true}},
        {QStringLiteral("italic"), {QStringLiteral("italic"), true}},
        {QStringLiteral("underline"), {QStringLiteral("underline"), true}},
        {QStringLiteral("strike"), {QStringLiteral("strike"), true}},
        {QStringLiteral("ol"), {QStringLiteral("list"), QStringLiteral("ordered")}},
        {QStringLiteral("ul"), {QStringLiteral("list"), QStringLiteral("bullet")}},
        {QStringLiteral("quote"), {QStringLiteral("blockquote"), true}},
        {QStringLiteral("codeBlock"), {QStringLiteral("code-block"), true}},
        {QStringLiteral("code"), {QStringLiteral("code"), true}},
    };
    if (const auto it = exact.constFind(name); it != exact.constEnd())
        return styleIsOn(style, it->first, it->second);
    // A to-do item is stored as a list of one of two kinds, ticked or not, and both light the
    // button. That is why it has no single entry in the table.
    if (name == QLatin1String("todo"))
        return styleIsOn(style, QStringLiteral("list"), QStringLiteral("unchecked")) ||
               styleIsOn(style, QStringLiteral("list"), QStringLiteral("checked"));
    // These formats carry a free value, a colour or an address, so the key being there is enough.
    // It works because the button name equals the style key.
    if (name == QLatin1String("color") || name == QLatin1String("background") || name == QLatin1String("link"))
        return style.contains(name);
    // Undo, redo, image, table and divider end here: they act once and have no state to show.
    return false;
}

} // namespace

const QStringList& NoteToolbar::textColours()
{
    // The dialog lays these out in this order, four to a row, so eight colours fill two rows. The
    // string itself goes into the style sheet, the swatch's object name and the note's format.
    static const QStringList c{QStringLiteral("#D32F2F"), QStringLiteral("#F57C00"), QStringLiteral("#FBC02D"),
                               QStringLiteral("#388E3C"), QStringLiteral("#1976D2"), QStringLiteral("#7B1FA2"),
                               QStringLiteral("#C2185B"), QStringLiteral("#757575")};
    return c;
}

const QStringList& NoteToolbar::backgroundColours()
{
    // Six colours give a row of four and a row of two.
    static const QStringList c{QStringLiteral("#FFF59D"), QStringLiteral("#C8E6C9"), QStringLiteral("#BBDEFB"),
                               QStringLiteral("#F8BBD0"), QStringLiteral("#FFE0B2"), QStringLiteral("#E1BEE7")};
    return c;
}

// Buttons appear in the order of the add() calls, and the strip is handed the finished list, so a
// new button has to be added before the strip is made.
NoteToolbar::NoteToolbar(NoteTextEdit* editor, Hooks hooks, QWidget* parent) : QWidget(parent), editor_(editor)
{
    setObjectName(QStringLiteral("note-toolbar"));
    setFixedHeight(kNoteBarHeight);
    add(QStringLiteral("undo"), QStringLiteral("notes.tb.undo"), [this] { editor_->undoChange(); });
    add(QStringLiteral("redo"), QStringLiteral("notes.tb.redo"), [this] { editor_->redoChange(); });
    // The level is captured by value, because the lambda runs long after the loop has ended.
    for (int level = 1; level <= 3; ++level) {
        QToolButton* b = add(QStringLiteral("h%1").arg(level), QStringLiteral("notes.tb.h%1").arg(level),
                             [this, level] { toggle(QStringLiteral("header"), level); });
        b->setText(QStringLiteral("H%1").arg(level));
        // Besides hiding the icon, this style is how refresh() recognises a header button and
        // colours its text.
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFixedSize(40, 40);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    // For these four, one word serves as button name, style key and ending of the translation key.
    for (const char* inlineKey : {"bold", "italic", "underline", "strike"}) {
        const QString key = QString::fromLatin1(inlineKey);
        add(key, QStringLiteral("notes.tb.") + key, [this, key] { toggle(key, true); });
    }
    add(QStringLiteral("color"), QStringLiteral("notes.tb.color"), [this] { pickColour(QStringLiteral("color")); });
    add(QStringLiteral("background"), QStringLiteral("notes.tb.background"),
        [this] { pickColour(QStringLiteral("background")); });
    add(QStringLiteral("ol"), QStringLiteral("notes.tb.ol"), [this] { toggle(QStringLiteral("list"), QStringLiteral("ordered")); });
    add(QStringLiteral("ul"), QStringLiteral("notes.tb.ul"), [this] { toggle(QStringLiteral("list"), QStringLiteral("bullet")); });
    // toggle() compares with one value, which is not enough here. On a ticked item it would look
    // for "unchecked"; asking noteToolOn() accepts both kinds, so a click on either passes null to
    // take the list off.
    add(QStringLiteral("todo"), QStringLiteral("notes.tb.todo"), [this] {
        const bool on = noteToolOn(QStringLiteral("todo"), selectionStyle(editor_));
        formatSelection(editor_, QStringLiteral("list"), on ? QJsonValue(QJsonValue::Null) : QJsonValue(QStringLiteral("unchecked")));
    });
    add(QStringLiteral("quote"), QStringLiteral("notes.tb.quote"), [this] { toggle(QStringLiteral("blockquote"), true); });
    add(QStringLiteral("codeBlock"), QStringLiteral("notes.tb.codeBlock"), [this] { toggle(QStringLiteral("code-block"), true); });
    add(QStringLiteral("code"), QStringLiteral("notes.tb.code"), [this] { toggle(QStringLiteral("code"), true); });
    add(QStringLiteral("link"), QStringLiteral("notes.tb.link"), [this] { askLink(); });
    // add() receives a copy of the hook, so testing the original afterwards still works. An empty
    // hook leaves the button disabled as well as hidden.
    add(QStringLiteral("image"), QStringLiteral("notes.tb.image"), hooks.image)->setVisible(bool(hooks.image));
    add(QStringLiteral("table"), QStringLiteral("notes.tb.table"), hooks.table)->setVisible(bool(hooks.table));
    add(QStringLiteral("divider"), QStringLiteral("notes.tb.divider"),
        [this] { insertEmbed(editor_, QJsonObject{{QStringLiteral("divider"), true}}); });
    // One row that scrolls sideways (wheel, arrows) when the window is narrow.
    auto* strip = new HScrollStrip(QList<QWidget*>(buttons_.begin(), buttons_.end()), 2, QMargins(8, 1, 8, 1), this);
    auto* outer = new QVBoxLayout(this);
    // The free pixel above and below keeps the strip off the hairlines from paintEvent(): in a bar
    // of 46 they lie on rows 0 and 45, and the strip gets rows 1 to 44.
    outer->setContentsMargins(0, 1, 0, 1);
    outer->addWidget(strip);

    // The style under the caret can change through an edit, a caret move, a new selection or a
    // format chosen for the next typed text, so all four signals are followed. One action may fire
    // several of them; refresh() only reads from the editor, so repeats do no harm.
    connect(editor_, &NoteTextEdit::changed, this, [this] { refresh(); });
    connect(editor_, &QTextEdit::cursorPositionChanged, this, [this] { refresh(); });
    connect(editor_, &QTextEdit::selectionChanged, this, [this] { refresh(); });
    connect(editor_, &QTextEdit::currentCharFormatChanged, this, [this] { refresh(); });
    refresh();
}

QToolButton* NoteToolbar::add(const QString& name, const QString& tip, std::function<void()> action)
{
    auto* b = new QToolButton(this);
    b->setObjectName(QStringLiteral("tb-") + name);
    // The bare name, which refresh() reads back to find the button's rule and icon.
    b->setProperty("tool", name);
    b->setToolTip(t(tip));
    b->setAccessibleName(t(tip));
    b->setAutoRaise(true);
    // Without this a click would take the keyboard focus from the editor, and the user could not
    // simply type on after choosing a format.
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(kNoteIconSide, kNoteIconSide));
    b->setFixedSize(36, 40);
    if (action)
        connect(b, &QToolButton::clicked, this, [this, action = std::move(action)] {
            // The check is made at the click, so a switch to read-only after the toolbar was built
            // is respected by all actions, undo and redo included.
            if (editor_ && !editor_->isReadOnly())
                action();
        });
    else
        b->setEnabled(false);
    buttons_.append(b);
    return b;
}

QToolButton* NoteToolbar::button(const QString& name) const
{
    // The search covers all descendants, so it still finds a button that a layout has moved under
    // another parent. An unknown name gives null.
    return findChild<QToolButton*>(QStringLiteral("tb-") + name);
}

void NoteToolbar::toggle(const QString& key, const QJsonValue& value)
{
    // With the caret in a level 2 header, a click on H1 finds "header" not equal to 1 and sets 1.
    // A second click finds it on and passes null, which stands for no header.
    const bool on = styleIsOn(selectionStyle(editor_), key, value);
    formatSelection(editor_, key, on ? QJsonValue(QJsonValue::Null) : value);
}

void NoteToolbar::refresh()
{
    // The pointer clears itself when the editor is destroyed, and a palette change can still bring
    // the toolbar here after that.
    if (!editor_)
        return;
    const QJsonObject style = selectionStyle(editor_);
    const Tg& colours = tg(this);
    for (QToolButton* b : std::as_const(buttons_)) {
        const QString name = b->property("tool").toString();
        const bool on = noteToolOn(name, style);
        b->setProperty("selected", on);
        const QColor colour = on ? colours.accent : colours.textSecondary;
        // Only these two have their enabled state updated here. The others keep what add() gave
        // them, so a button without an action stays disabled.
        if (name == QLatin1String("undo"))
            b->setEnabled(editor_->canUndo());
        else if (name == QLatin1String("redo"))
            b->setEnabled(editor_->canRedo());
        // A text button has no icon to tint, so its colour comes from a style sheet.
        if (b->toolButtonStyle() == Qt::ToolButtonTextOnly)
            b->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(colour.name()));
        else
            b->setIcon(noteToolIcon(name, colour));
    }
}

// The key is taken by value because the coroutine goes on after the click handler and its
// temporary string are gone.
QCoro::Task<> NoteToolbar::pickColour(QString key)
{
    // The toolbar may be destroyed while the dialog is open. After the wait this has to be tested
    // before editor_, which is itself a member.
    QPointer self(this);
    const bool background = key == QLatin1String("background");
    auto* dlg = new ModalDialog(this);
    dlg->setObjectName(QStringLiteral("noteColourDialog"));
    dlg->body()->addWidget(dialogTitle(t(background ? QStringLiteral("notes.tb.background") : QStringLiteral("notes.tb.color")),
                                       dlg->card()));
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    const QStringList& colours = background ? backgroundColours() : textColours();
    for (qsizetype i = 0; i < colours.size(); ++i) {
        const QString colour = colours[i];
        // A background swatch carries a letter to show how text looks on it. Half of 32 as the
        // radius makes the swatch round.
        auto* swatch = new QPushButton(background ? QStringLiteral("A") : QString(), dlg->card());
        swatch->setObjectName(QStringLiteral("color-") + colour);
        swatch->setFixedSize(32, 32);
        swatch->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 16px; color: #212121; font-weight: 600; }")
                                  .arg(colour));
        connect(swatch, &QPushButton::clicked, dlg, [dlg, colour] { dlg->closeWith(colour); });
        // Four to a row: index 5 lands in row 1, column 1, counted from zero.
        grid->addWidget(swatch, int(i / 4), int(i % 4));
    }
    dlg->body()->addLayout(grid);
    auto* plain = dialogTextButton(t(QStringLiteral("notes.tb.default")), QStringLiteral("color-default"), dlg->card());
    // An empty string is a real answer, "no colour", and differs from dismissing the dialog, which
    // gives no value and changes nothing.
    connect(plain, &QPushButton::clicked, dlg, [dlg] { dlg->closeWith(QString()); });
    dlg->body()->addWidget(plain);
    const auto chosen = co_await dlg->run();
    if (!self || !chosen || !editor_)
        co_return;
    const QString colour = chosen->toString();
    formatSelection(editor_, key, colour.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(colour));
}

QCoro::Task<> NoteToolbar::askLink()
{
    QPointer self(this);
    // The prompt starts with the link already on the selection, so that it can be edited.
    const QJsonValue current = selectionStyle(editor_).value(QLatin1String("link"));
    PromptOptions options{t(QStringLiteral("notes.linkPh")), current.isString() ? current.toString() : QString()};
    // Called outside the co_await: temporaries inside one are destroyed twice by this compiler.
    auto asking = prompt(this, t(QStringLiteral("notes.tb.link")), 2000, std::move(options));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer || !editor_)
        co_return;
    // Confirming an empty field removes the link, while a dismissed prompt has already returned
    // above and leaves it alone.
    if (answer->isEmpty()) {
        setSelectionLink(editor_, QString());
        co_return;
    }
    const auto url = normalizedNoteLink(*answer);
    // An address that cannot be normalised is reported, and the selection keeps the link it had.
    if (!url) {
        toast(this, t(QStringLiteral("notes.linkInvalid")));
        co_return;
    }
    setSelectionLink(editor_, *url);
}

void NoteToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Tg& colours = tg(this);
    p.fillRect(rect(), colours.paper);
    p.fillRect(QRect(0, 0, width(), 1), colours.hairline);
    p.fillRect(QRect(0, height() - 1, width(), 1), colours.hairline);
}

void NoteToolbar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Icons and button style sheets hold fixed colours, so they must be made anew when the theme
    // changes. refresh() sets style sheets on the buttons and not on the toolbar, so it does not
    // set off this event again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}

} // namespace kesh::ui::notes

#include "moc_note_toolbar.cpp"
