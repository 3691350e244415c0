#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/msg/captions.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/chat/chat_tr_rows.h"
#include "src/ui/widgets/modal.h"

namespace kesh::ui::chat {

namespace {

constexpr qsizetype kTrFixMaxRunes = 200;

// The correction of a translation: one field of two to five lines.
class TranslationFixDialog : public ModalDialog {
public:
    TranslationFixDialog(QWidget* parent, const QString& current) : ModalDialog(parent)
    {
        setObjectName(QStringLiteral("translationFix"));
        const Tg& c = tg(this);
        auto* title = new QLabel(t(QStringLiteral("translate.fixTitle")), card());
        title->setObjectName(QStringLiteral("dialogTitle"));
        QFont tf = title->font();
        tf.setPixelSize(20);
        tf.setWeight(QFont::DemiBold);
        title->setFont(tf);
        body()->addWidget(title);
        field_ = new QPlainTextEdit(card());
        field_->setObjectName(QStringLiteral("fix-input"));
        field_->setPlaceholderText(t(QStringLiteral("translate.fixPlaceholder")));
        field_->setFixedWidth(420);
        QFont f = field_->font();
        f.setPixelSize(15);
        field_->setFont(f);
        const int line = QFontMetrics(f).lineSpacing();
        field_->setMinimumHeight(line * 2 + 20);
        field_->setMaximumHeight(line * 5 + 20);
        field_->setPlainText(im::msg::firstRunes(current, kTrFixMaxRunes));
        field_->moveCursor(QTextCursor::End);
        field_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 10px;"
                                             " padding: 6px 8px; color: %3; }")
                                  .arg(c.sunken.name(), c.hairline.name(), c.textPrimary.name()));
        connect(field_, &QPlainTextEdit::textChanged, this, [this] {
            const QString text = field_->toPlainText();
            const QString kept = im::msg::firstRunes(text, kTrFixMaxRunes);
            if (kept == text)
                return;
            const QSignalBlocker block(field_);
            field_->setPlainText(kept);
            field_->moveCursor(QTextCursor::End);
        });
        body()->addWidget(field_);
        auto* hint = new QLabel(t(QStringLiteral("translate.fixHint")), card());
        hint->setObjectName(QStringLiteral("fix-hint"));
        hint->setWordWrap(true);
        QFont hf = hint->font();
        hf.setPixelSize(13);
        hint->setFont(hf);
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
        body()->addWidget(hint);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* cancel = new QPushButton(t(QStringLiteral("common.cancel")), card());
        cancel->setObjectName(QStringLiteral("fix-cancel"));
        cancel->setProperty("kind", kTextButton);
        cancel->setAutoDefault(false);
        auto* done = new QPushButton(t(QStringLiteral("common.done")), card());
        done->setObjectName(QStringLiteral("fix-done"));
        done->setProperty("kind", kFilledButton);
        done->setAutoDefault(false);
        connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
        connect(done, &QPushButton::clicked, this, [this] { closeWith(field_->toPlainText().trimmed()); });
        row->addWidget(cancel);
        row->addWidget(done);
        body()->addLayout(row);
        QTimer::singleShot(0, field_, [f = field_] { f->setFocus(); });
    }

private:
    QPlainTextEdit* field_;
};

} // namespace

QCoro::Task<std::optional<QString>> askTranslationFix(QWidget* context, QString current)
{
    auto* dialog = new TranslationFixDialog(context, current);
    auto running = dialog->run();
    const std::optional<QVariant> result = co_await std::move(running);
    if (!result)
        co_return std::nullopt;
    co_return result->toString();
}

} // namespace kesh::ui::chat
