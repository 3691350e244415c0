/*
 * Shows a comment input while the host's target is set and sends what is typed to that target. The
 * host's target drives everything: choosing a post or comment elsewhere sets it, targetChanged()
 * reacts by showing, labelling and focusing the bar, and cancelling, sending or leaving the field
 * empty resets it to hide the bar again. The last target outlives a close, which is how a draft is
 * kept for the same target.
 */
#include "src/ui/moments/comment_bar.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/post_actions.h"
#include "src/ui/widgets/comment_input_bar.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::moments {

CommentBar::CommentBar(MomentsHost* host, QWidget* parent) : QWidget(parent), host_(host)
{
    setObjectName(QStringLiteral("comment-bar"));
    text_ = new QTextDocument(this);
    input_ = new CommentInputBar(text_, t(QStringLiteral("components.momentPost.comment")), [this] { send(); }, this);
    input_->setOnCancel([this] {
        if (host_)
            host_->target.set(std::nullopt);
        input_->field()->clearFocus();
    });
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(input_);
    // host must be non-null here; later uses check the QPointer, since the host may go first.
    host_->target.listen(this, [this](const std::optional<CommentTarget>&) { targetChanged(); });
    // Losing focus closes the bar only when the trimmed text is empty, so a started draft stays on
    // screen.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        if (old == input_->field() && host_ && host_->target.value() && text_->toPlainText().trimmed().isEmpty())
            host_->target.set(std::nullopt);
    });
    // Applies the target the host already holds, or hides the bar when there is none.
    targetChanged();
}

void CommentBar::targetChanged()
{
    const std::optional<CommentTarget> target = host_ ? host_->target.value() : std::nullopt;
    setVisible(target.has_value());
    if (!target)
        return;
    // last_ is not reset on closing, so reopening on an equal target keeps the draft.
    if (!last_ || !(*last_ == *target))
        text_->clear();
    last_ = target;
    const QString hint = target->comment
                             ? t(QStringLiteral("components.momentList.replyTo"),
                                 {{QStringLiteral("name"), momentsStore()
                                                               .nameOf(target->comment->user)}})
                             : t(QStringLiteral("components.momentPost.comment"));
    input_->field()->setPlaceholderText(hint);
    // Focus waits for the next event loop pass, after the event that set the target; the field may
    // be gone by then.
    QPointer<QPlainTextEdit> field(input_->field());
    QTimer::singleShot(0, this, [field] {
        if (field)
            field->setFocus();
    });
}

void CommentBar::send()
{
    const std::optional<CommentTarget> target = host_ ? host_->target.value() : std::nullopt;
    const QString text = text_->toPlainText().trimmed();
    if (!target || text.isEmpty())
        return;
    // Counts UTF-16 units after trimming: 300 pass, 301 show the toast and leave text and target
    // in place.
    if (text.size() > kMaxComment) {
        toast(this, t(QStringLiteral("app.moments.widgets.commentTooLong"), {{QStringLiteral("n"), QString::number(kMaxComment)}}));
        return;
    }
    text_->clear();
    // target is a local copy, so it survives this reset. Resetting before clearFocus() leaves the
    // focus handler nothing to close.
    host_->target.set(std::nullopt);
    input_->field()->clearFocus();
    sendComment(window(), *target, text);
}

} // namespace kesh::ui::moments
