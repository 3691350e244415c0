// The live invitation card shows its texts and buttons whole at every width
// the timeline gives it, down to the narrowest bubble, in every language.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <string>

#include "src/i18n/i18n.h"
#include "src/i18n/language.h"
#include "src/theme/build_theme.h"
#include "src/ui/viewer/live_widgets.h"
#include "tests/support/await.h"
#include "tests/ui_chat_page/live_card_samples.h"

namespace kesh::test {
namespace {

constexpr int kNarrowestBubble = 220;

QRect boxIn(const QWidget* w, const QWidget* outer) { return {w->mapTo(outer, QPoint(0, 0)), w->size()}; }

// Every shown label gets the room its text needs (no cut, no elision) and
// every button its full size, inside the card.
void expectWhole(const ui::viewer::LiveInviteCard& card)
{
    for (const QLabel* label : card.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&card) || label->text().isEmpty())
            continue;
        const QRect room = label->contentsRect();
        const int flags = int(label->alignment() & Qt::AlignHorizontal_Mask) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        const QRect need = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), flags, label->text());
        EXPECT_LE(need.width(), room.width()) << label->text().toStdString();
        EXPECT_LE(need.height(), room.height()) << label->text().toStdString();
        EXPECT_TRUE(card.rect().contains(boxIn(label, &card))) << label->text().toStdString();
    }
    for (const QPushButton* button : card.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&card))
            continue;
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        EXPECT_GE(button->height(), button->sizeHint().height()) << button->text().toStdString();
        EXPECT_TRUE(card.rect().contains(boxIn(button, &card))) << button->text().toStdString();
    }
}

class LiveCardFit : public ::testing::Test {
protected:
    void SetUp() override
    {
        await(chat.shares->refresh());
        applyTheme(&timeline, buildTheme(Brightness::Light));
        timeline.resize(400, 600);
        timeline.show();
    }
    void TearDown() override { await(setLang(QString())); }

    // The card of an invitation placed as the timeline places it: in a row
    // holder as wide as the list, at the height the card asks for that width.
    ui::viewer::LiveInviteCard* place(int invitation, int width)
    {
        delete holder_;
        holder_ = new QWidget;
        auto* lay = new QHBoxLayout(holder_);
        lay->setContentsMargins(0, 6, 0, 6);
        auto* card = new ui::viewer::LiveInviteCard(chat.messages[invitation], QStringLiteral("u_me"), chat.shares.get(),
                                                  chat.messages, QStringLiteral("Benjamin Li"), {}, {}, holder_);
        lay->addStretch();
        lay->addWidget(card);
        lay->addStretch();
        holder_->setParent(&timeline);
        const int height = card->placedHeight(width);
        holder_->setGeometry(0, 0, width, height + 12);
        holder_->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(card->size(), QSize(std::min(ui::viewer::LiveInviteCard::kMaxWidth, width), height)) << "the card needs more than the row gives";
        return card;
    }

    LiveFitChat chat;
    QWidget timeline;

private:
    QWidget* holder_ = nullptr;
};

TEST_F(LiveCardFit, EveryKindShowsWholeFromTheNarrowestBubbleToItsFullWidth)
{
    for (const QString& code : langCodes()) {
        await(setLang(code));
        for (const int width : {kNarrowestBubble, 260, ui::viewer::LiveInviteCard::kMaxWidth}) {
            for (const int at : chat.cards) {
                SCOPED_TRACE(code.toStdString() + " at " + std::to_string(width) + " px, card " + std::to_string(at));
                const ui::viewer::LiveInviteCard* card = place(at, width);
                expectWhole(*card);
            }
        }
    }
}

// The waiting text and its button share a line where both fit; elsewhere the
// button goes below the whole text.
TEST_F(LiveCardFit, TheWaitingTextKeepsItsButtonBesideOrBelow)
{
    const struct {
        const char* code;
        int width;
        bool beside;
    } cases[] = {{"zh-CN", ui::viewer::LiveInviteCard::kMaxWidth, true},
                 {"zh-CN", kNarrowestBubble, false},
                 {"en", ui::viewer::LiveInviteCard::kMaxWidth, false},
                 {"th", kNarrowestBubble, false},
                 {"vi", kNarrowestBubble, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " at " + std::to_string(c.width) + " px");
        await(setLang(QString::fromLatin1(c.code)));
        const ui::viewer::LiveInviteCard& card = *place(1, c.width);
        const auto* cancel = card.findChild<QPushButton*>(QStringLiteral("live-cancel"));
        ASSERT_NE(cancel, nullptr);
        const QLabel* waiting = nullptr;
        for (const QLabel* l : card.findChildren<QLabel*>())
            if (l->text() == t(QStringLiteral("live.card.waiting")))
                waiting = l;
        ASSERT_NE(waiting, nullptr);
        const QRect text = boxIn(waiting, &card);
        const QRect button = boxIn(cancel, &card);
        if (c.beside) {
            EXPECT_GT(button.left(), text.right());
            EXPECT_LT(button.top(), text.bottom());
        } else {
            EXPECT_GT(button.top(), text.bottom());
        }
        expectWhole(card);
    }
}

} // namespace
} // namespace kesh::test
