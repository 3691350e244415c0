/*
 * Shows the upload jobs of a note as a row of tiles with a summary line, and draws the hint for
 * dropping images. The job queue holds the state: its changed signal runs refresh, which matches
 * tiles to jobs by id, updates those that stay, adds new ones and removes those whose job is gone.
 * The tiles' buttons only pass an id back to the queue, and the result shows at the next refresh.
 * NoteDropHint is a separate overlay with no link to the queue.
 */
#include "src/ui/notes/editor/note_image_strip.h"

#include "src/i18n/i18n.h"
#include "src/notes/note_image_jobs.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QToolButton>

namespace kesh::ui::notes {

using kesh::notes::NoteImageJob;

namespace {

constexpr int kNoteThumbWidth = 140;

// One job: its picture (or a sign), a veil with a progress ring while it
// uploads, a retry button when it failed, a close button in the corner.
class NoteJobTile : public QWidget {
public:
    // The picture or sign is chosen once, here; later job states reach the tile through follow.
    // The fixed size has to be set before the buttons are placed, because their geometry is
    // computed from rect() and width().
    NoteJobTile(const NoteImageJob& job, kesh::notes::NoteImageJobs* jobs, QWidget* parent)
        : QWidget(parent), id_(job.id)
    {
        setObjectName(QStringLiteral("img-job-%1").arg(job.id));
        setFixedSize(NoteImageStrip::kTile, NoteImageStrip::kTile);
        if (job.video) {
            icon_ = QStringLiteral("video");
            setProperty("videoKey", QStringLiteral("job-video-%1").arg(job.id));
        } else if (job.bytes) {
            // Decodes straight to thumbnail size instead of loading the full picture first. A 1400
            // x 700 image is read as 140 x 70; for 3000 x 10 the height would round down to 0, so
            // it is held at 1. If reading fails, thumb_ stays null and paintEvent draws the icon.
            QBuffer buffer;
            buffer.setData(*job.bytes);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            if (size.isValid() && size.width() > kNoteThumbWidth)
                reader.setScaledSize(QSize(kNoteThumbWidth, std::max(1, size.height() * kNoteThumbWidth / size.width())));
            thumb_ = reader.read();
        }
        retry_ = new QToolButton(this);
        retry_->setObjectName(QStringLiteral("img-retry-%1").arg(job.id));
        retry_->setText(t(QStringLiteral("notes.imageRetry")));
        retry_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        retry_->setAutoRaise(true);
        retry_->setStyleSheet(QStringLiteral("QToolButton{color:white;font-size:11px;border:none;}"));
        retry_->setIcon(lineIcon(QStringLiteral("refresh"), Qt::white, 16));
        // Below the close button in the corner.
        retry_->setGeometry(rect().adjusted(0, 20, 0, 0));
        // The handlers keep a guarded pointer and a copy of the id, since the queue may go before
        // the tile and the job reference is only good during this call.
        QPointer<kesh::notes::NoteImageJobs> queue(jobs);
        const int id = job.id;
        connect(retry_, &QToolButton::clicked, this, [queue, id] {
            if (queue)
                queue->retry(id);
        });
        discard_ = new QToolButton(this);
        discard_->setObjectName(QStringLiteral("img-discard-%1").arg(job.id));
        discard_->setToolTip(t(QStringLiteral("notes.imageDiscard")));
        discard_->setAccessibleName(t(QStringLiteral("notes.imageDiscard")));
        discard_->setIcon(lineIcon(QStringLiteral("close"), Qt::white, 12));
        discard_->setStyleSheet(QStringLiteral("QToolButton{background:rgba(0,0,0,150);border-radius:9px;border:none;}"));
        discard_->setGeometry(width() - 20, 2, 18, 18);
        connect(discard_, &QToolButton::clicked, this, [queue, id] {
            if (queue)
                queue->discard(id);
        });
        // Steps of 12 degrees every 50 ms make one turn in 1.5 seconds.
        spin_.setInterval(50);
        connect(&spin_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 12) % 360;
            update();
        });
        follow(job);
    }

    // Takes over the job's current state; called by the constructor and then by refresh for as
    // long as the job is listed. A retried job goes back from the retry button to the ring through
    // here.
    void follow(const NoteImageJob& job)
    {
        failed_ = job.failed;
        progress_ = job.progress;
        retry_->setVisible(failed_);
        retry_->setToolTip(job.error);
        // The ring spins only while nothing is known of the progress.
        if (!failed_ && progress_ <= 0)
            spin_.start();
        else
            spin_.stop();
        discard_->raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 8, 8);
        p.setClipPath(box);
        QColor back = tg(this).hairline;
        back.setAlphaF(0.4f);
        p.fillRect(rect(), back);
        if (!thumb_.isNull()) {
            // Scales the picture to cover the whole tile and centres it; what sticks out is cut
            // off by the rounded clip path.
            const QSize fitted = thumb_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), thumb_);
        } else {
            const int side = 24;
            p.drawPixmap((width() - side) / 2, (height() - side) / 2,
                         linePixmap(icon_, tg(this).textSecondary, side, devicePixelRatioF()));
        }
        // A failed job gets a darker veil and no ring, which leaves the middle to the retry
        // button, a child widget painted on top.
        if (failed_) {
            p.fillRect(rect(), QColor(0, 0, 0, 150));
            return;
        }
        p.fillRect(rect(), QColor(0, 0, 0, 90));
        const QRectF ring(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
        p.setPen(QPen(QColor(255, 255, 255, 70), 3));
        p.drawEllipse(ring);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Known
        // progress starts at the top (90 * 16) and runs clockwise through the negative span: 0.25
        // gives -1440, a quarter turn. Otherwise a fixed quarter arc is turned clockwise by
        // angle_.
        if (progress_ > 0)
            p.drawArc(ring, 90 * 16, -int(progress_ * 360 * 16));
        else
            p.drawArc(ring, -angle_ * 16, 90 * 16);
    }

private:
    int id_;
    // Null for videos, for jobs without bytes and for pictures that could not be read.
    QImage thumb_;
    QString icon_ = QStringLiteral("media");
    QToolButton* retry_ = nullptr;
    QToolButton* discard_ = nullptr;
    QTimer spin_;
    int angle_ = 0;
    bool failed_ = false;
    // Share of the full ring; 0 or less means unknown and makes the ring spin.
    double progress_ = 0;
};

} // namespace

NoteImageStrip::NoteImageStrip(kesh::notes::NoteImageJobs* jobs, QWidget* parent) : QWidget(parent), jobs_(jobs)
{
    setObjectName(QStringLiteral("note-image-strip"));
    setFixedHeight(kHeight);
    auto* line = new QHBoxLayout(this);
    // The top margin of 1 keeps the contents off the hairline that paintEvent draws there.
    line->setContentsMargins(12, 1, 8, 0);
    line->setSpacing(10);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("note-image-summary"));
    QFont small = summary_->font();
    small.setPixelSize(13);
    summary_->setFont(small);
    line->addWidget(summary_);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Transparent, so that the background painted by the strip itself shows behind the tiles.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* tiles = new QWidget(scroll);
    row_ = new QHBoxLayout(tiles);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);
    // This stretch stays the last item and pushes the tiles to the left; refresh inserts before
    // it.
    row_->addStretch(1);
    scroll->setWidget(tiles);
    line->addWidget(scroll, 1);
    connect(jobs, &kesh::notes::NoteImageJobs::changed, this, [this] { refresh(); });
    // Picks up jobs that were queued before the strip existed, and hides the strip when there are
    // none.
    refresh();
}

void NoteImageStrip::refresh()
{
    if (!jobs_)
        return;
    const QList<NoteImageJob>& jobs = jobs_->jobs();
    setVisible(!jobs.isEmpty());
    qsizetype failed = 0;
    QSet<int> present;
    for (const NoteImageJob& job : jobs) {
        failed += job.failed ? 1 : 0;
        present.insert(job.id);
        // The cast holds because tiles_ is filled only below, with NoteJobTile objects.
        if (QWidget* tile = tiles_.value(job.id)) {
            static_cast<NoteJobTile*>(tile)->follow(job);
            continue;
        }
        auto* tile = new NoteJobTile(job, jobs_, row_->parentWidget());
        // The index count() - 1 is the place just before the stretch. Tiles keep the order in
        // which they were added, even if the queue lists its jobs differently later.
        row_->insertWidget(row_->count() - 1, tile);
        tiles_.insert(job.id, tile);
    }
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleted later rather than at once, because this may run inside a click on the tile's own
        // discard button.
        it.value()->deleteLater();
        it = tiles_.erase(it);
    }
    const Tg& colours = tg(this);
    QPalette p = summary_->palette();
    // Failures take precedence: with 5 jobs of which 2 failed, the label reports the 2 in the
    // negative colour; with no failure it reports all 5 as uploading.
    if (failed > 0) {
        summary_->setText(t(QStringLiteral("notes.imagesFailed"), {{QStringLiteral("n"), QString::number(failed)}}));
        p.setColor(QPalette::WindowText, colours.negative);
    } else {
        summary_->setText(t(QStringLiteral("notes.imagesUploading"), {{QStringLiteral("n"), QString::number(jobs.size())}}));
        p.setColor(QPalette::WindowText, colours.textSecondary);
    }
    summary_->setPalette(p);
}

void NoteImageStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Tg& colours = tg(this);
    p.fillRect(rect(), colours.fillRaised);
    p.fillRect(QRect(0, 0, width(), 1), colours.hairline);
}

NoteDropHint::NoteDropHint(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("note-drop"));
    // Mouse events pass through to the widgets underneath while the hint covers them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void NoteDropHint::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tg& colours = tg(this);
    QColor surface = colours.paper;
    // Slightly see-through, so the content below stays visible. The frame is inset by 8 pixels,
    // which keeps its 2 pixel outline from being cut at the widget's edge.
    surface.setAlphaF(0.85f);
    p.setPen(QPen(colours.accent, 2));
    p.setBrush(surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(8, 8, -8, -8), 12, 12);
    QFont f = font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(colours.textPrimary);
    p.drawText(rect(), Qt::AlignCenter, t(QStringLiteral("notes.dropImages")));
}

} // namespace kesh::ui::notes
