/*
 * Builds the interface-language page and, while the translation service reports itself available,
 * the translation settings below it. The language rows are made once in the constructor, and
 * picking one closes the pages before the language is changed. The translation part keeps no
 * values of its own: a click starts a save in im::Tr, and the service's changed signal has the
 * rows rebuilt from what it then holds. The same signal adds or removes the whole translation
 * part.
 */
#include "src/ui/me/lang_page.h"

#include <QPointer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/i18n/language.h"
#include "src/im/tr.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/settings_scaffold.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

namespace {

// The object name is the key the choice() look-ups use. The "tr-" and "lang-" prefixes keep the
// two groups apart, since the translation rows sit inside the page that is searched for language
// rows.
MeChoice* langChoiceRow(const QString& name, const QString& title, bool chosen, std::function<void()> action,
                        QWidget* parent)
{
    auto* row = new MeChoice(title, std::move(action), parent);
    row->setObjectName(name);
    row->setChosen(chosen);
    return row;
}

} // namespace

TranslateSettings::TranslateSettings(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("translateSettings"));
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    // Connected before load() is started below, so a change signalled by that load already reaches
    // rebuild().
    connect(&im::Tr::I(), &im::Tr::changed, this, [this] { rebuild(); });
    rebuild();
    // Settings already loaded stay: a second load answering after a change made here would undo it.
    auto loading = im::Tr::I().load();
    Q_UNUSED(loading);
}

// Null when no row has the name. A row found here lasts only until the next rebuild(), so the
// pointer must not be kept across a change.
MeChoice* TranslateSettings::choice(const QString& name) const { return findChild<MeChoice*>(name); }

void TranslateSettings::rebuild()
{
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the page at once: look-ups by name find the new rows only.
            w->hide();
            w->setParent(nullptr);
            // Deleted later because a rebuild can be set off by a click on one of these rows,
            // whose event handler would then still be running.
            w->deleteLater();
        }
        delete item;
    }
    im::Tr& tr = im::Tr::I();
    // Wraps a setter call into a click action; the setter itself is not called until the row is
    // clicked.
    auto change = [this](std::function<QCoro::Task<>()> run) {
        return [this, run] {
            auto saving = save(run);
            Q_UNUSED(saving);
        };
    };
    rows_->addWidget(new SectionHeader(t(QStringLiteral("translate.myLang")), this));
    // An empty tr.lang means following the interface language, so this row is marked and none of
    // the code rows below matches.
    auto* follow = langChoiceRow(QStringLiteral("tr-follow"), t(QStringLiteral("translate.followApp")), tr.lang.isEmpty(),
                                 change([] { return im::Tr::I().setLang(QString()); }), this);
    follow->setSubtitle(langName(currentLang()));
    rows_->addWidget(follow);
    for (const QString& code : langCodes())
        rows_->addWidget(langChoiceRow(QStringLiteral("tr-") + code, langName(code), tr.lang == code,
                                       change([code] { return im::Tr::I().setLang(code); }), this));
    rows_->addWidget(new SectionHeader(t(QStringLiteral("translate.mode")), this));
    // Every mode other than "only" counts as "both", so exactly one of the two rows is marked
    // whatever value is stored.
    const bool only = tr.mode == QLatin1String("only");
    rows_->addWidget(langChoiceRow(QStringLiteral("tr-both"), t(QStringLiteral("translate.modeBoth")), !only,
                                   change([] { return im::Tr::I().setMode(QStringLiteral("both")); }), this));
    rows_->addWidget(langChoiceRow(QStringLiteral("tr-only"), t(QStringLiteral("translate.modeOnly")), only,
                                   change([] { return im::Tr::I().setMode(QStringLiteral("only")); }), this));
    rows_->addWidget(new MeFoot(t(QStringLiteral("translate.settingsFoot")), this));
    // Each rebuild makes a new switch, so a pointer taken from composeButton() earlier goes stale.
    // The switch returns to its old position on a click and shows a new value once the service
    // signals the change.
    composeButton_ = new MeSwitch(t(QStringLiteral("translate.composeButton")), tr.draftButton, {}, this);
    composeButton_->setObjectName(QStringLiteral("tr-composeButton"));
    composeButton_->setAction([this](bool on) {
        auto saving = save([on] { return im::Tr::I().setDraftButton(on); });
        Q_UNUSED(saving);
    });
    rows_->addWidget(composeButton_);
    rows_->addWidget(new MeFoot(t(QStringLiteral("translate.composeButtonFoot")), this));
}

// The function is taken by value so that the coroutine owns it: the row whose click started the
// save may be gone before the save ends.
QCoro::Task<> TranslateSettings::save(std::function<QCoro::Task<>()> change)
{
    // Turns null if the widget is destroyed while the save is awaited, so the error path tests it
    // before touching the widget.
    QPointer<TranslateSettings> self(this);
    try {
        auto running = change();
        co_await std::move(running);
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(self, errText(e));
    }
}

LangTranslatePage::LangTranslatePage(Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("langTranslatePage"));
    if (!deps_.setLang)
        deps_.setLang = [](QString code) { return setLang(std::move(code)); };
    body_ = settingsScaffold(this, t(QStringLiteral("me.lang")));
    auto* rows = static_cast<QVBoxLayout*>(body_->layout());
    rows->addWidget(new SectionHeader(langTitle(), body_));
    // Empty when the user follows the system, which marks the automatic row instead of one of the
    // codes.
    const QString chosen = langChoice();
    auto* automatic = langChoiceRow(QStringLiteral("lang-auto"), t(QStringLiteral("lang.auto")), chosen.isEmpty(),
                                    [this] { pick(QString()); }, body_);
    automatic->setSubtitle(langName(systemLang()));
    rows->addWidget(automatic);
    for (const QString& code : langCodes())
        rows->addWidget(langChoiceRow(QStringLiteral("lang-") + code, langName(code), chosen == code,
                                      [this, code] { pick(code); }, body_));
    connect(&im::Tr::I(), &im::Tr::changed, this, [this] { showTranslate(); });
    showTranslate();
    // Whether translation is offered comes with the settings: load them when no page did yet.
    auto loading = im::Tr::I().load();
    Q_UNUSED(loading);
    finishScaffold(body_);
}

MeChoice* LangTranslatePage::choice(const QString& code) const
{
    return body_->findChild<MeChoice*>(code.isEmpty() ? QStringLiteral("lang-auto") : QStringLiteral("lang-") + code);
}

// Brings the translation part in line with the service. Repeated calls with the same availability
// change nothing, so it can be run on each changed signal.
void LangTranslatePage::showTranslate()
{
    const bool available = im::Tr::I().available;
    if (available && !translate_) {
        translate_ = new TranslateSettings(body_);
        auto* rows = static_cast<QVBoxLayout*>(body_->layout());
        // A spacer at the end must stay last to keep the rows at the top: with 9 items of which
        // the last is a spacer the index is 8, without a spacer it is 9, which appends.
        rows->insertWidget(rows->count() - (rows->count() > 0 && rows->itemAt(rows->count() - 1)->spacerItem() ? 1 : 0),
                           translate_);
    } else if (!available && translate_) {
        // Hidden at once but deleted later, as this can run inside the changed signal the widget
        // itself listens to. Clearing the pointer lets a later call create the part again.
        translate_->hide();
        translate_->deleteLater();
        translate_ = nullptr;
    }
}

void LangTranslatePage::pick(const QString& code)
{
    if (code == langChoice())
        return;
    // The page closes with the pages above the first one; the language changes after.
    const auto setLanguage = deps_.setLang;
    // Closing the pages may destroy this one, so no member is read from here on; that is why
    // deps_.setLang was copied first.
    if (Navigator* nav = Navigator::of(this))
        nav->popUntilFirst();
    auto changing = setLanguage(code);
    Q_UNUSED(changing);
}

} // namespace kesh::ui

#include "moc_lang_page.cpp"
