// The delete dialog speaks of one message or of several, in every language.
#include <gtest/gtest.h>

#include <QLabel>

#include "src/i18n/i18n.h"
#include "src/i18n/language.h"
#include "src/ui/chat/chat_menu.h"
#include "src/ui/chat/chat_selection_bar.h"
#include "tests/support/await.h"

namespace kesh::ui::chat {
namespace {

// A group in which the user may revoke everything, and one in which he may not.
DeleteFacts revokable(int count) { return {count, true, true, true, true, QString()}; }
// Differs from revokable only in the last flag, and that alone cuts the list from two options to
// one.
DeleteFacts keepOthers(int count) { return {count, true, true, true, false, QString()}; }

class DeleteTexts : public ::testing::Test {
protected:
    // The language is not part of the fixture and outlives a test, so it is set again here;
    // otherwise the next test would start in whichever pack the last one ended with.
    void TearDown() override { test::await(setLang(QString())); }
};

TEST_F(DeleteTexts, EnglishReadsInTheSingularForOneMessage)
{
    test::await(setLang(QStringLiteral("en")));
    const struct {
        int count;
        QString title, mineHint, allHint, keepOthers;
    } cases[] = {
        {1, "Delete this message?", "Others can still see it", "The message is unsent for every member",
         "Delete (others still see it)"},
        {3, "Delete 3 messages?", "Others can still see them", "The messages are unsent for every member",
         "Delete (others still see them)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(deleteTitle(c.count), c.title);
        const QList<DeleteOption> all = deleteOptions(revokable(c.count));
        // The size is asserted, not just expected, because the lines below index into the list. A
        // failure leaves the whole test, so the case of 3 is not run after a failed case of 1.
        ASSERT_EQ(all.size(), 2);
        EXPECT_EQ(all[0].hint, c.mineHint);
        EXPECT_EQ(all[1].hint, c.allHint);
        const QList<DeleteOption> keep = deleteOptions(keepOthers(c.count));
        ASSERT_EQ(keep.size(), 1);
        // With a single option left, the warning about the others sits in the label itself, so the
        // label is compared here and not the hint.
        EXPECT_EQ(keep[0].label, c.keepOthers);
    }
}

// Each pack has its own text for one message and for several, and the dialog shows the right one.
TEST_F(DeleteTexts, EveryPackTellsOneFromSeveral)
{
    for (const QString& code : langCodes()) {
        SCOPED_TRACE(code.toStdString());
        test::await(setLang(code));
        const QList<DeleteOption> one = deleteOptions(revokable(1));
        const QList<DeleteOption> several = deleteOptions(revokable(2));
        ASSERT_EQ(one.size(), 2);
        ASSERT_EQ(several.size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NE(one[i].hint, several[i].hint);
            // A lookup that fails shows up as a dotted key such as app.chat.something. The check
            // works by the dot alone, so no pack may use a full stop in these hints.
            EXPECT_FALSE(one[i].hint.contains(QLatin1Char('.'))) << "a key, not a text: " << one[i].hint.toStdString();
        }
        EXPECT_NE(deleteOptions(keepOthers(1))[0].label, deleteOptions(keepOthers(2))[0].label);

        // The dialog is given the singular list only. findChildren searches at every depth, so the
        // hints are found however deep the dialog nests its labels.
        DeleteDialog dialog(deleteTitle(1), one);
        QStringList shown;
        for (const QLabel* l : dialog.findChildren<QLabel*>())
            shown << l->text();
        EXPECT_TRUE(shown.contains(one[0].hint));
        EXPECT_TRUE(shown.contains(one[1].hint));
        // This says something only because the loop above has shown that the two hints differ in
        // this pack.
        EXPECT_FALSE(shown.contains(several[0].hint));
    }
}

} // namespace
} // namespace kesh::ui::chat
