/*
 * Builds a short list of fixed chat rows, shows them in a timeline window in the given brightness
 * and hands that window to the caller's save callback. Each row starts as a plain text message
 * from one helper, and the sample list then attaches its translation state. The rows go into a
 * model, the model into the view, and the view's layout environment learns which user is "me"
 * before the window is shown. The window is deleted as soon as the callback returns, so the
 * callback must be done with the widget by then.
 */
#include "tests/ui_chat_tr/gallery_tr.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QVBoxLayout>

#include "src/theme/build_theme.h"
#include "src/ui/message/timeline_view.h"

namespace kesh::test {

namespace {

ui::message::MessageRow trGalleryRow(const QString& id, bool mine, const QString& body, int minute)
{
    ui::message::MessageRow r;
    r.message.clientMsgID = id;
    r.message.sendID = mine ? QStringLiteral("me") : QStringLiteral("u_ana");
    r.message.contentType = 101;
    r.message.status = 2;
    r.message.seq = minute;
    // The minute serves as sequence number and as clock time, so both give the same row order. It
    // must stay within 0 to 59, as QTime(10, 60) is invalid. The time is local, so row 1 reads
    // 10:01 in any time zone.
    r.message.sendTime = QDateTime(QDate(2026, 12, 16), QTime(10, minute)).toMSecsSinceEpoch();
    r.message.textElem.emplace().content = body;
    r.mine = mine;
    r.delivery = mine ? std::optional<Delivery>(Delivery::read) : std::nullopt;
    // 760 is also the window width set in chatTranslationGallery; change the two together.
    r.decor.bubbleMax = ui::message::bubbleMaxFor(760);
    return r;
}

ui::message::RowTranslation trGalleryState(ui::message::RowTranslation::State state, const QString& text = {},
                                           bool fixLink = false)
{
    ui::message::RowTranslation t;
    t.state = state;
    t.text = text;
    t.fixLink = fixLink;
    return t;
}

QList<ui::message::MessageRow> trGallerySample()
{
    using State = ui::message::RowTranslation::State;
    QList<ui::message::MessageRow> rows;
    auto done = trGalleryRow("t1", false, QStringLiteral("¿Nos vemos mañana en la estación a las ocho?"), 1);
    done.translation = trGalleryState(State::done, QStringLiteral("明天八点在车站见面吗？"), true);
    rows << done;
    auto loading = trGalleryRow("t2", false, QStringLiteral("Traigo los billetes."), 2);
    loading.translation = trGalleryState(State::loading);
    rows << loading;
    auto failed = trGalleryRow("t3", false, QStringLiteral("No olvides el paraguas, va a llover."), 3);
    failed.translation = trGalleryState(State::failed);
    rows << failed;
    auto mine = trGalleryRow("t4", true, QStringLiteral("好的，明天见！"), 4);
    mine.translation = trGalleryState(State::done, QStringLiteral("¡Vale, hasta mañana!"), true);
    rows << mine;
    auto only = trGalleryRow("t5", false, QStringLiteral("Gracias por todo."), 5);
    // The translated text stays empty here and the words go into the separate field instead.
    only.translation = trGalleryState(State::done, {}, true);
    only.translation->only = QStringLiteral("谢谢你做的一切。");
    rows << only;
    auto pic = trGalleryRow("t6", false, {}, 6);
    pic.message.contentType = 102;
    // The helper gives each row a text element, so the picture row has to drop it when it changes
    // its content type.
    pic.message.textElem.reset();
    auto& src = pic.message.pictureElem.emplace().sourcePicture.emplace();
    src.width = 400;
    src.height = 260;
    pic.message.ex = QStringLiteral("{\"caption\":\"La vista desde la cima\"}");
    pic.translation = trGalleryState(State::done, QStringLiteral("山顶的风景"));
    rows << pic;
    return rows;
}

} // namespace

void chatTranslationGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    setBrightness(win, b);
    win->resize(760, 1100);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* view = new ui::message::TimelineView(win);
    auto* model = new ui::message::TimelineModel(view);
    model->setRows(trGallerySample());
    view->setTimeline(model);
    // This is a copy, so the change takes effect only through setEnv below. The id matches the
    // sendID that trGalleryRow gives to own rows.
    ui::message::LayoutEnv env = view->messageDelegate()->env();
    env.selfID = QStringLiteral("me");
    view->messageDelegate()->setEnv(env);
    lay->addWidget(view);
    win->show();
    // Lets the pending layout and paint events run before the window is saved.
    QCoreApplication::processEvents();
    save(win, QStringLiteral("chat-translation"));
    // Takes the layout, the view and the model with it, since each has the window or the view as
    // its parent.
    delete win;
}

} // namespace kesh::test
