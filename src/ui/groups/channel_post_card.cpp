/*
 * Draws one channel post as a card on its own, outside a chat. The content type decides once, in
 * the constructor, between two bodies: a one-row timeline that reuses the chat's bubble drawing,
 * or a label with the post's summary as rich text. Exactly one of view_ and text_ is therefore
 * set, and the later steps test which. The timeline body has no scroll bar, so its height is
 * fitted to its row on each resize.
 */
#include "src/ui/groups/channel_post_card.h"

#include <QDesktopServices>
#include <QLabel>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include "src/im/msg/message_texts.h"
#include "src/theme/tg.h"
#include "src/ui/message/message_row.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "src/util/timeline.h"

namespace kesh::ui::groups {

namespace {

// Picture, voice, video and file: the kinds drawn as in a bubble.
bool postCardDrawsBubble(qint64 contentType)
{
    // Both ends count. A post without a content type arrives here as 0 and is drawn as text.
    return contentType >= 102 && contentType <= 105;
}

} // namespace

// Walks through the matches and copies the plain text between them escaped, so markup typed in a
// post shows as typed.
QString postLinkHtml(const QString& text, const QColor& linkColor)
{
    static const QRegularExpression web(QStringLiteral(R"(https?://[^\s<>"]+)"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype at = 0;
    for (auto it = web.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(at, m.capturedStart() - at).toHtmlEscaped();
        const QString url = m.captured();
        // The three values go in with one arg call, which replaces the markers in a single pass.
        // With chained calls, a percent sequence inside an address, such as %20, could be taken
        // for a marker.
        out += QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>")
                   .arg(url.toHtmlEscaped(), linkColor.name(), url.toHtmlEscaped());
        at = m.capturedEnd();
    }
    out += text.mid(at).toHtmlEscaped();
    // Comes after the escaping, which would otherwise turn the break tags into visible text. The
    // pattern admits no white space, so no line break can sit inside a link.
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return out;
}

ChannelPostCard::ChannelPostCard(openim::Message post, std::function<void()> onMedia, std::optional<QString> selfID,
                                 QWidget* parent)
    : QFrame(parent), post_(std::move(post)), onMedia_(std::move(onMedia))
{
    setObjectName(QStringLiteral("postCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(6);
    // Reads post_ and not post, which has already been moved from.
    if (postCardDrawsBubble(post_.contentType.value_or(0))) {
        message::MessageRow row;
        row.message = post_;
        row.mine = false;
        model_ = new message::TimelineModel(this);
        model_->setRows({row});
        view_ = new message::TimelineView(this);
        view_->setObjectName(QStringLiteral("postBody"));
        view_->setTimeline(model_);
        view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_->setAutoFillBackground(false);
        // A scroll area's viewport fills its own background, so both are switched off to let the
        // rounded card show through.
        view_->viewport()->setAutoFillBackground(false);
        connect(view_->messageDelegate(), &message::MessageDelegate::mediaActivated, this, [this] {
            if (onMedia_)
                onMedia_();
        });
        col->addWidget(view_);
    } else {
        const QString summary = im::msg::summaryOf(post_, selfID);
        text_ = new QLabel(postLinkHtml(summary, tg(this).accent), this);
        text_->setObjectName(QStringLiteral("postText"));
        text_->setTextFormat(Qt::RichText);
        text_->setWordWrap(true);
        text_->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // Screen readers get the plain summary, without the link tags.
        text_->setAccessibleName(summary);
        connect(text_, &QLabel::linkActivated, this, [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
        col->addWidget(text_);
    }
    time_ = new QLabel(timeLabel(post_.sendTime.value_or(0)), this);
    time_->setObjectName(QStringLiteral("postTime"));
    col->addWidget(time_);
    // Must come last: restyle uses time_ without a null check.
    restyle();
}

void ChannelPostCard::restyle()
{
    const Tg& c = tg(this);
    setStyleSheet(QStringLiteral("QFrame#postCard { background: %1; border-radius: 12px; }")
                      .arg(c.fillRaised.name(QColor::HexArgb)));
    if (text_)
        text_->setStyleSheet(QStringLiteral("color: %1; font-size: 15.5px; line-height: 130%;")
                                 .arg(c.textPrimary.name(QColor::HexArgb)));
    time_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c.textSecondary.name(QColor::HexArgb)));
    if (view_)
        view_->refreshTheme();
}

// Gives the timeline the height of its only row. The hint is asked again after each resize because
// wrapping and picture size can change with the width. The comparison with the current height ends
// the cycle in which a new height causes another resize.
void ChannelPostCard::fitView()
{
    if (!view_ || model_->rowCount() == 0)
        return;
    const int h = view_->sizeHintForRow(0);
    if (h > 0 && view_->height() != h)
        view_->setFixedHeight(h);
}

void ChannelPostCard::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    fitView();
}

} // namespace kesh::ui::groups
