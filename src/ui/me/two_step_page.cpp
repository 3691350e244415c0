/*
 * Shows whether two-step verification is on and switches it to the opposite state after the user
 * types a password. load() fetches the settings at construction, and rebuild() draws one of three
 * views from them: a loading ring, the form, or a note that it cannot be enabled. save() sends the
 * change, merges the reply into settings_ and rebuilds. Both requests are coroutines, so after the
 * wait they check that the page still exists before touching it.
 */
#include "src/ui/me/two_step_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "src/api/auth_api.h"
#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/guard.h"
#include "src/ui/widgets/toast.h"
#include "src/theme/type_scale.h"

namespace kesh::ui {

TwoStepPage::TwoStepPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("two-step-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new AuthScaffold(t(QStringLiteral("twoStep.title")), this);
    outer->addWidget(scaffold);
    body_ = scaffold->body();
    // The first rebuild() shows the ring, as there are no settings yet. The stretch added after it
    // stays below, since rebuild() inserts its content at index 0.
    rebuild();
    body_->addStretch(1);
    // The coroutine starts at once and goes on by itself after its task is dropped here.
    load();
}

QCoro::Task<> TwoStepPage::load()
{
    auto guard = ViewGuard(this);
    try {
        auto loading = authDeps().getTwoStep();
        const QJsonObject settings = co_await std::move(loading);
        if (!guard)
            co_return;
        settings_ = settings;
        rebuild();
    } catch (const std::exception& e) {
        if (guard)
            toast(this, errText(e));
    }
}

void TwoStepPage::rebuild()
{
    // Typed text survives a rebuild only through the fields kept below.
    const QString hintText = hint_ ? hint_->text() : QString();
    const QString passwordText = password_ ? password_->text() : QString();
    // The old fields are children of content_, so their text had to be read first. It is deleted
    // later rather than here because its own button can lead to a rebuild through save().
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    // The ring and the cannot view create no fields or button, so these must not keep pointing
    // into the old content; save() and setBusy() test them for null.
    hint_ = password_ = nullptr;
    saveButton_ = nullptr;
    content_ = new QWidget(this);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    const Tg& c = tg(this);
    if (!settings_) {
        auto* ring = new QProgressBar(content_);
        ring->setObjectName(QStringLiteral("loading"));
        // Equal bounds of 0 make the bar a busy indicator without a percentage.
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        col->addWidget(ring);
    } else {
        const bool on = isOn();
        const QString hint = settings_->value("hint").toString();
        auto* status = new QWidget(content_);
        auto* row = new QHBoxLayout(status);
        row->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        auto* title = new QLabel(t(QStringLiteral("twoStep.title")), status);
        title->setStyleSheet(type::css(type::kBody));
        texts->addWidget(title);
        if (on && !hint.isEmpty()) {
            auto* hintNow = new QLabel(t(QStringLiteral("twoStep.hintNow"), {{QStringLiteral("hint"), hint}}), status);
            hintNow->setObjectName(QStringLiteral("hint-now"));
            hintNow->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
            texts->addWidget(hintNow);
        }
        row->addLayout(texts, 1);
        auto* state = new QLabel(t(on ? QStringLiteral("twoStep.statusOn") : QStringLiteral("twoStep.statusOff")), status);
        state->setObjectName(QStringLiteral("status"));
        state->setStyleSheet(QStringLiteral("color: %1;").arg((on ? c.accent : c.textMuted).name()));
        row->addWidget(state);
        col->addWidget(status);
        auto* intro = new QLabel(t(QStringLiteral("twoStep.intro")), content_);
        intro->setWordWrap(true);
        intro->setStyleSheet(QStringLiteral("color: %1; %2").arg(c.textMuted.name(), type::css(type::kSmall)));
        col->addWidget(intro);
        // An explicit false hides the form; a missing canEnable is undefined, which differs from
        // false and leaves it shown. While two-step is on the form is shown regardless, so that it
        // can be turned off.
        if (on || settings_->value("canEnable") != QJsonValue(false)) {
            if (!on) {
                hint_ = authField(t(QStringLiteral("twoStep.hintPh")), QStringLiteral("hint"), false, content_);
                hint_->setMaxLength(kMaxHint);
                hint_->setText(hintText);
                col->addWidget(hint_);
            }
            password_ = authField(t(QStringLiteral("twoStep.password")), QStringLiteral("password"), true, content_);
            password_->setText(passwordText);
            col->addWidget(withEye(password_));
            auto* button = new PrimaryButton(t(on ? QStringLiteral("twoStep.disable") : QStringLiteral("twoStep.enable")),
                                             [this] { save(); }, content_);
            button->setObjectName(QStringLiteral("save"));
            if (on)
                button->setStyleSheet(QStringLiteral("border-radius: 12px; %3 background: %1; color: %2;")
                                          .arg(c.negative.name(), onColor(c.negative).name(), type::css(type::kLarge)));
            saveButton_ = button;
            col->addSpacing(8);
            col->addWidget(button);
            auto* foot = new QLabel(t(QStringLiteral("twoStep.foot")), content_);
            foot->setWordWrap(true);
            foot->setStyleSheet(QStringLiteral("color: %1; %2").arg(c.textMuted.name(), type::css(type::kSmall)));
            col->addWidget(foot);
        } else {
            auto* cannot = new QLabel(t(QStringLiteral("twoStep.cannot")), content_);
            cannot->setObjectName(QStringLiteral("cannot"));
            cannot->setWordWrap(true);
            cannot->setStyleSheet(QStringLiteral("color: %1;").arg(c.negative.name()));
            col->addWidget(cannot);
        }
    }
    body_->insertWidget(0, content_);
    // The new button starts enabled, and on success save() rebuilds while still busy, so the busy
    // state has to be applied again.
    setBusy(busy_);
}

void TwoStepPage::setBusy(bool on)
{
    busy_ = on;
    if (saveButton_)
        saveButton_->setEnabled(!on);
}

QCoro::Task<> TwoStepPage::save()
{
    // password_ is null in the views without a form, and busy_ keeps a second press from sending a
    // second request.
    if (!settings_ || busy_ || !password_)
        co_return;
    if (password_->text().isEmpty()) {
        toast(this, t(QStringLiteral("changePassword.enterCurrent")));
        co_return;
    }
    // Fixed before the wait, so that the request and the final toast speak of the same change
    // although settings_ is replaced in between.
    const bool target = !isOn();
    setBusy(true);
    // The hint is left empty when turning off. Both fields are read before the wait, so later
    // typing does not alter the request.
    const QString hint = target && hint_ ? hint_->text().trimmed() : QString();
    const QString passwordMd5 = api::md5Hex(password_->text());
    auto guard = ViewGuard(this);
    try {
        auto putting = authDeps().putTwoStep(target, passwordMd5, hint);
        const QJsonObject reply = co_await std::move(putting);
        if (!guard)
            co_return;
        // Keys in the reply replace the stored ones and the rest stay: stored on=false and
        // canEnable=true with a reply of on=true gives on=true and canEnable=true.
        QJsonObject merged = *settings_;
        for (auto it = reply.begin(); it != reply.end(); ++it)
            merged.insert(it.key(), it.value());
        settings_ = merged;
        // rebuild() carries typed text over into the new fields, so without clearing them first
        // the used password would reappear.
        if (hint_)
            hint_->clear();
        password_->clear();
        rebuild();
        toast(this, t(target ? QStringLiteral("twoStep.enabled") : QStringLiteral("twoStep.disabled")));
    } catch (const std::exception& e) {
        if (!guard)
            co_return;
        // The fields keep their text after a failure, so the user can try again without retyping.
        toast(this, errText(e));
    }
    setBusy(false);
}

} // namespace kesh::ui

#include "moc_two_step_page.cpp"
