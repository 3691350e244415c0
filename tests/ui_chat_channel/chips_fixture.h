#pragma once

// A channel chat whose post p011 carries two latest comments, with the
// pointer driven over the reaction rows that its tail draws in the list.
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMouseEvent>

#include "tests/ui_chat_channel/channel_page_fixture.h"
#include "tests/ui_chat_channel/tail_taps.h"

namespace kesh::ui::chat::testing {

inline const QString kChipsThumb = QStringLiteral("👍");
inline const QString kChipsHeart = QStringLiteral("❤️");
inline const QString kChipsPray = QStringLiteral("🙏");
inline const QString kChipsPost = QStringLiteral("p011");

inline api::ChannelComment chipsComment(const QString& id, const QString& name, api::Reactions reactions)
{
    api::ChannelComment c;
    c.id = id;
    c.userID = name.toLower();
    c.name = name;
    c.text = QStringLiteral("a word from ") + name;
    c.reactions = std::move(reactions);
    return c;
}

// Channel posts with p011 as long as `postText` makes it (a wide bubble keeps
// the chips on one line).
inline QList<openim::Message> chipsPosts(const QString& postText)
{
    QList<openim::Message> posts = channelPosts(12);
    if (!postText.isEmpty())
        posts[10].textElem->content = postText;
    return posts;
}

// k1: a thumb of someone else's; k2: nothing yet.
inline QList<api::ChannelComment> chipsLatest()
{
    return {chipsComment(QStringLiteral("k1"), QStringLiteral("Mia"), api::Reactions{{{kChipsThumb, 1}}, {}}),
            chipsComment(QStringLiteral("k2"), QStringLiteral("Ola"), {})};
}

struct ChipsPage : ChannelPage {
    ChipsPage(int role, int width, const QString& postText = {}, QList<api::ChannelComment> latest = chipsLatest())
        : ChannelPage(true, role, 0, chipsPosts(postText))
    {
        api.latest.insert(11, std::move(latest));
        page->resize(width, 900);
        QCoreApplication::processEvents();
        sweep();
        page->state().flush();
        QCoreApplication::processEvents();
    }
    message::TimelineView& list() { return *page->layoutView().list(); }

    std::shared_ptr<const message::RowLayout> tail() { return test::postTailLayout(list(), kChipsPost); }
    QStringList chipsOf(int comment)
    {
        QStringList out;
        const auto layout = tail();
        if (layout && comment < layout->tail->comments.size())
            for (const post::ReactionChip& c : layout->tail->comments.at(comment).chips.chips)
                out << c.emoji;
        return out;
    }
    // The viewport point of a chip under a latest comment, or of its reaction
    // row's right end (no chip there) when emoji is empty.
    QPoint chipsPoint(int comment, const QString& emoji = {})
    {
        const auto layout = tail();
        if (!layout || comment >= layout->tail->comments.size())
            return {};
        const post::LatestCommentLayout& c = layout->tail->comments.at(comment);
        const QPointF origin = QPointF(list().rowRect(kChipsPost).topLeft()) + layout->tailOrigin + c.chipsOrigin;
        if (emoji.isEmpty())
            return (origin + QPointF(c.textRect.width() - 2, post::kChipHeight / 2)).toPoint();
        for (const post::ReactionChip& chip : c.chips.chips)
            if (chip.emoji == emoji)
                return (origin + chip.rect.center()).toPoint();
        return {};
    }
    void moveTo(QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), list().viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list().viewport(), &move);
    }
    void secondaryClick(QPoint at)
    {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, list().viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list().viewport(), &menu);
    }
};

} // namespace kesh::ui::chat::testing
