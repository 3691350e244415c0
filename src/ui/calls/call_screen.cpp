/*
 * Lays out the full-window call page and turns button presses into requests to the call service.
 * refresh() reads the service's state, shows or hides the parts and hands the present button faces
 * to CallButtons; tick() rewrites only the status text. A press reaches the service through act(),
 * and the page shows the effect at the next refresh(). The remote video lies at the bottom, the
 * column of texts and buttons above it and the preview on top.
 */
#include "src/ui/calls/call_screen.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/calls/call_service.h"
#include "src/i18n/i18n.h"
#include "src/ui/calls/call_button.h"
#include "src/ui/calls/call_parts.h"
#include "src/ui/widgets/call_icons.h"
#include "src/ui/calls/video_view.h"
#include "src/ui/widgets/avatar.h"

namespace kesh::ui::calls {

using kesh::calls::CallPhase;

namespace {

constexpr int kSpaceX = 28;
constexpr int kSpaceY = 16;
constexpr int kMargin = 12;

} // namespace

CallButtons::CallButtons(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Brings the row of buttons in line with faces. The pressed callback is bound only when buttons
// are created, so a later call with the same number of faces keeps the earlier callback; callers
// must pass one that behaves the same each time.
void CallButtons::show(const QList<CallButtonFace>& faces, const std::function<void(CallAction)>& pressed)
{
    if (faces == specs_)
        return;
    // Only the count is compared: with equal counts the buttons are kept and given new faces,
    // otherwise all are built anew.
    const bool sameSet = faces.size() == specs_.size();
    specs_ = faces;
    if (sameSet) {
        for (int i = 0; i < faces.size(); ++i)
            buttons_[i]->setFace(faces[i]);
    } else {
        qDeleteAll(buttons_);
        buttons_.clear();
        for (const CallButtonFace& face : faces) {
            auto* b = new CallButton(face, this);
            // The action is read at the moment of the click, so a reused button acts for its
            // present face.
            connect(b, &QAbstractButton::clicked, this, [b, pressed] { pressed(b->face().action); });
            // Children added to a parent that is already visible stay hidden until shown.
            b->show();
            buttons_ << b;
        }
    }
    updateGeometry();
    // The widget's size may stay the same, and then no resize event would place the new buttons.
    place();
}

// The height depends on how many rows fit the present width; 400 is assumed while there is none.
QSize CallButtons::sizeHint() const { return {width(), heightForWidth(width() > 0 ? width() : 400)}; }

int CallButtons::heightForWidth(int width) const
{
    if (buttons_.isEmpty())
        return 0;
    const QSize b = buttons_.first()->sizeHint();
    // The last button of a row needs no gap after it, so one gap is added before dividing. At
    // width 400 with 84 wide buttons this is (400 - 24 + 28) / 112 = 3 per row; five buttons then
    // make 2 rows, 2 * 84 + 16 = 184 high. A very narrow widget still gets one per row.
    const int perRow = qMax(1, (width - 2 * kMargin + kSpaceX) / (b.width() + kSpaceX));
    const int rows = int((buttons_.size() + perRow - 1) / perRow);
    return rows * b.height() + (rows - 1) * kSpaceY;
}

void CallButtons::resizeEvent(QResizeEvent*) { place(); }

// Counts the buttons per row as heightForWidth() does; the two must change together or rows fall
// outside the height asked for.
void CallButtons::place()
{
    if (buttons_.isEmpty())
        return;
    const QSize b = buttons_.first()->sizeHint();
    const int perRow = qMax(1, (width() - 2 * kMargin + kSpaceX) / (b.width() + kSpaceX));
    for (int i = 0; i < buttons_.size(); ++i) {
        const int row = i / perRow;
        // The last row may be shorter and is centred by itself. Five buttons at width 400 give a
        // row of three, 308 wide from x = 46, and a row of two, 196 wide from x = 102 and y = 100.
        const int inRow = int(qMin<qsizetype>(perRow, buttons_.size() - qsizetype(row) * perRow));
        const int rowWidth = inRow * b.width() + (inRow - 1) * kSpaceX;
        const int x = (width() - rowWidth) / 2 + (i % perRow) * (b.width() + kSpaceX);
        buttons_[i]->setGeometry(x, row * (b.height() + kSpaceY), b.width(), b.height());
    }
}

CallScreen::CallScreen(kesh::calls::CallService& service, rtc::VideoRenderer* local, rtc::VideoRenderer* remote,
                       QWidget* parent)
    : QWidget(parent), service_(service)
{
    setObjectName(QStringLiteral("callScreen"));
    remoteView_ = new VideoView(this);
    remoteView_->setObjectName(QStringLiteral("callRemoteVideo"));
    remoteView_->setRenderer(remote);
    remoteView_->setFit(VideoView::Fit::cover);
    preview_ = new VideoView(this);
    preview_->setObjectName(QStringLiteral("callPreview"));
    preview_->setRenderer(local);
    // The user's own picture is shown as in a mirror.
    preview_->setMirror(true);
    preview_->setCornerRadius(12);

    column_ = new QWidget(this);
    auto* col = new QVBoxLayout(column_);
    col->setContentsMargins(0, 0, 0, 36);
    col->setSpacing(0);
    topLine_ = new QWidget(column_);
    topLine_->setFixedHeight(48);
    auto* top = new QHBoxLayout(topLine_);
    top->setContentsMargins(8, 0, 8, 0);
    minimize_ = minimizeButton(topLine_, QStringLiteral("callMinimize"), t(QStringLiteral("call.action.minimize")),
                               [this] { service_.setMinimized(true); });
    top->addWidget(minimize_);
    top->addStretch(1);
    col->addWidget(topLine_);

    chip_ = new QLabel(t(QStringLiteral("call.state.reconnecting")), column_);
    chip_->setObjectName(QStringLiteral("callReconnecting"));
    QFont cf = chip_->font();
    cf.setPixelSize(12);
    chip_->setFont(cf);
    chip_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 14px; padding: 4px 12px; }")
                             .arg(kChipColor.name(), kChipText.name()));
    col->addWidget(chip_, 0, Qt::AlignHCenter);

    // The name and status exist twice, in this header for video calls and in the plain one with
    // the avatar; refresh() shows one of the two.
    videoHeader_ = new QWidget(column_);
    auto* vh = new QVBoxLayout(videoHeader_);
    vh->setContentsMargins(0, 8, 0, 0);
    vh->setSpacing(2);
    videoName_ = callLabel(videoHeader_, QStringLiteral("callVideoName"), 17, 400, Qt::white, true);
    videoStatus_ = callLabel(videoHeader_, QStringLiteral("callVideoStatus"), 14, 400, Qt::white, true);
    vh->addWidget(videoName_);
    vh->addWidget(videoStatus_);
    col->addWidget(videoHeader_);

    plainHeader_ = new QWidget(column_);
    auto* ph = new QVBoxLayout(plainHeader_);
    ph->setContentsMargins(0, 0, 0, 0);
    ph->setSpacing(0);
    // An empty spacer whose height follows that of the page, which a fixed layout spacing could
    // not do.
    gap_ = new QWidget(plainHeader_);
    ph->addWidget(gap_);
    avatar_ = new Avatar(QString(), QString(), QString(), 96, plainHeader_);
    avatar_->setObjectName(QStringLiteral("callAvatar"));
    ph->addWidget(avatar_, 0, Qt::AlignHCenter);
    ph->addSpacing(16);
    name_ = callLabel(plainHeader_, QStringLiteral("callName"), 22, 600, Qt::white, false);
    ph->addWidget(name_);
    ph->addSpacing(6);
    status_ = callLabel(plainHeader_, QStringLiteral("callStatus"), 14, 400, QColor(255, 255, 255, 204), false);
    ph->addWidget(status_);
    peerMuted_ = new QLabel(plainHeader_);
    peerMuted_->setObjectName(QStringLiteral("callPeerMuted"));
    peerMuted_->setPixmap(callIcon(QStringLiteral("micOff"), QColor(255, 255, 255, 179), 18, 2.0));
    peerMuted_->setContentsMargins(0, 6, 0, 0);
    ph->addWidget(peerMuted_, 0, Qt::AlignHCenter);
    col->addWidget(plainHeader_);

    col->addStretch(1);
    buttons_ = new CallButtons(column_);
    buttons_->setObjectName(QStringLiteral("callButtons"));
    col->addWidget(buttons_);
}

void CallScreen::refresh(bool ready, qint64 nowMs)
{
    const auto& s = service_.state();
    const bool video = showsPeerVideo(service_);
    // The picture also waits for the renderers, while the header below depends on the video alone;
    // until they are ready the video header stands on the plain background.
    remoteView_->setVisible(video && ready);
    preview_->setVisible(ready && showsPreview(service_));
    minimize_->setVisible(s.phase != CallPhase::incoming && s.phase != CallPhase::ended);
    chip_->setVisible(s.reconnecting);
    videoHeader_->setVisible(video);
    plainHeader_->setVisible(!video);
    // Without a known name the peer's identifier from the state is shown.
    const QString name = service_.peerName().isEmpty() ? s.peer : service_.peerName();
    videoName_->setText(name);
    name_->setText(name);
    avatar_->setIdentity(s.peer, name, QString());
    peerMuted_->setVisible(service_.peerMuted());
    // A tenth of the height, such as 80 on a page 800 high; resizeEvent() keeps it so.
    gap_->setFixedHeight(height() / 10);
    tick(nowMs);
    QPointer<CallScreen> self(this);
    buttons_->show(callButtons(service_), [self](CallAction a) {
        if (self)
            self->act(a);
    });
    placeVideo();
    update();
}

// Fills both status labels, the hidden one too, so a switch of header shows the right text at
// once.
void CallScreen::tick(qint64 nowMs)
{
    const QString status = callStatus(service_.state(), nowMs);
    videoStatus_->setText(status);
    status_->setText(status);
}

void CallScreen::act(CallAction action)
{
    QPointer<CallScreen> self(this);
    switch (action) {
    case CallAction::decline: service_.decline(); break;
    case CallAction::accept:
        // The pointers are parameters and not captures: parameters are copied into the coroutine,
        // while captures would vanish with the temporary lambda at the first wait.
        [](QPointer<CallScreen> screen, kesh::calls::CallService* service) -> QCoro::Task<> {
            const std::optional<QString> error = co_await service->accept();
            // The page may have been deleted while the answer was pending, so it is tested before
            // the error is passed on.
            if (screen && error && screen->onError)
                screen->onError(*error);
        }(self, &service_);
        break;
    case CallAction::mute: service_.toggleMute(); break;
    case CallAction::camera: service_.toggleCamera(); break;
    case CallAction::speaker: service_.toggleSpeaker(); break;
    case CallAction::hangup: service_.hangup(); break;
    case CallAction::flip: service_.flipCamera(); break;
    case CallAction::toVoice: service_.toVoice(); break;
    case CallAction::screen: break;  // group calls only
    }
}

void CallScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kScreenColor);
}

void CallScreen::resizeEvent(QResizeEvent*)
{
    gap_->setFixedHeight(height() / 10);
    placeVideo();
}

void CallScreen::placeVideo()
{
    remoteView_->setGeometry(rect());
    // Keeps 12 from the right edge and starts below the 48 high top line; at width 400 the left
    // edge is at 292.
    preview_->setGeometry(width() - 12 - 96, 56, 96, 136);
    column_->setGeometry(rect());
    // Lowering the one and raising the other leaves the column in between, so the texts and
    // buttons stay above the remote video.
    remoteView_->lower();
    preview_->raise();
}

} // namespace kesh::ui::calls
