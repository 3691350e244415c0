/*
 * Sets up a shown timeline view with its model and turns message ids and text into viewport points
 * that tests can click. Messages go in through add(), the delegate lays out their rows, and the
 * point helpers read those layouts back. Layout positions are relative to the row, so each helper
 * adds the row's top left corner. A lookup that finds nothing records a failure and returns the
 * point (0, 0), and the test runs on.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTextLine>

#include <gtest/gtest.h>

#include "src/ui/message/timeline_view.h"

namespace kesh::ui::message::testing {

// A shown timeline with a few helpers to click at laid-out positions.
class TimelineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<TimelineView>();
        // The view is the model's parent and deletes it, so the model pointer dangles once view is
        // reset.
        model = new TimelineModel(view.get());
        view->setTimeline(model);
        LayoutEnv env = view->messageDelegate()->env();
        env.selfID = QStringLiteral("me");
        view->messageDelegate()->setEnv(env);
        view->resize(640, 900);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Leaves sendTime unset, so tests that depend on dates or order have to fill it in themselves.
    static openim::Message textMessage(const QString& id, const QString& from, const QString& text)
    {
        openim::Message m;
        m.clientMsgID = id;
        m.sendID = from;
        m.contentType = 101;
        m.status = 2;
        m.textElem.emplace().content = text;
        return m;
    }

    // A "kesh.bot" message; entities as (type, offset, length, url).
    static openim::Message botMessage(const QString& id, const QString& from, const QString& text, const QJsonArray& entities,
                                      const QJsonArray& keyboard = {})
    {
        openim::Message m;
        m.clientMsgID = id;
        m.sendID = from;
        m.contentType = 110;
        m.status = 2;
        const QJsonObject o{{"type", "kesh.bot"}, {"text", text}, {"entities", entities}, {"keyboard", keyboard}};
        m.customElem.emplace().data = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        return m;
    }

    // Offset and length count UTF-16 units, as QString does; an emoji outside the basic plane
    // takes two.
    static QJsonObject ent(const QString& type, int offset, int length, const QString& url = {})
    {
        return {{"type", type}, {"offset", offset}, {"length", length}, {"url", url}};
    }

    // The mine flag comes from the caller and is not worked out from sendID. Adding an id that is
    // already present replaces its row.
    void add(openim::Message m, bool mine = false)
    {
        MessageRow r;
        r.message = std::move(m);
        r.mine = mine;
        model->upsert(r);
    }

    // Asks for the row's current width, so the positions match what the view shows there. The
    // shared pointer keeps the layout alive after the row changes.
    std::shared_ptr<const RowLayout> layoutOf(const QString& id)
    {
        const QModelIndex index = model->index(model->indexOf(id));
        return view->messageDelegate()->layoutFor(index, view->rowRect(id).width());
    }

    // The viewport point over a text offset of the row: the first text box
    // whose string holds needle, at the middle of the character.
    QPoint pointAt(const QString& id, const QString& needle, int extra = 0)
    {
        const auto layout = layoutOf(id);
        for (const TextBox& box : layout->texts) {
            const qsizetype at = box.layout->text().indexOf(needle);
            if (at < 0)
                continue;
            // The middle of the character is halfway between the cursor positions before and after
            // it; extra counts on from the needle's first character.
            const int pos = int(at) + extra;
            const QTextLine line = box.layout->lineForTextPosition(pos);
            const qreal x = (line.cursorToX(pos) + line.cursorToX(pos + 1)) / 2;
            const QPointF local = box.pos + QPointF(x, line.y() + line.height() / 2);
            return view->rowRect(id).topLeft() + local.toPoint();
        }
        ADD_FAILURE() << "no text holding " << needle.toStdString();
        return {};
    }

    QPoint zoneCenter(const QString& id, ZoneKind kind, int nth = 0)
    {
        // In the loop below nth is counted down only for zones of the right kind, because && stops
        // at the first false test.
        const auto layout = layoutOf(id);
        for (const Zone& z : layout->zones)
            if (z.kind == kind && nth-- == 0)
                return view->rowRect(id).topLeft() + z.rect.center().toPoint();
        ADD_FAILURE() << "no such zone";
        return {};
    }

    // The centre of the nth zone of the row's content kind named part.
    QPoint partCenter(const QString& id, QLatin1String part, int nth = 0)
    {
        const auto layout = layoutOf(id);
        for (const Zone& z : layout->zones)
            if (z.kind == ZoneKind::Content && z.part == part && nth-- == 0)
                return view->rowRect(id).topLeft() + z.rect.center().toPoint();
        ADD_FAILURE() << "no such part";
        return {};
    }

    void click(QPoint at) { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at); }

    std::unique_ptr<TimelineView> view;
    TimelineModel* model = nullptr;
};

} // namespace kesh::ui::message::testing
