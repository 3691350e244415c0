/*
 * Shows the form for a new channel and creates the channel from it. The constructor builds the
 * fields and wires them up: the switch and the username field refresh the hints through
 * showPublic, while the picture and create buttons start coroutines. create checks the input,
 * uploads a chosen picture, creates the channel and opens it, with busy_ barring a second run
 * meanwhile. Uploading, creating, picking and opening go through NewChannelDeps. Coroutines guard
 * the page with a QPointer, as it may be closed while they wait.
 */
#include "src/ui/groups/new_channel_page.h"

#include <QCheckBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/api/channels/channels_client.h"
#include "src/i18n/i18n.h"
#include "src/im/channels/channel_rules.h"
#include "src/im/im.h"
#include "src/im/im_upload.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/groups/channel_picture.h"
#include "src/ui/groups/channel_rules_ui.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/share_link.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui::groups {
namespace {

// Lengths count UTF-16 units, as QLineEdit and QString do, so many emoji take two.
constexpr int kChannelNameMax = 64;
constexpr int kChannelIntroMax = 500;
constexpr int kUsernameFieldMax = 20;
constexpr int kPictureSide = 88;

// The chosen picture cropped to a circle, or the add-photo placeholder.
QPixmap pictureFace(const QString& path, const QColor& placeholder, const QColor& iconColor)
{
    QPixmap out(kPictureSide, kPictureSide);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, kPictureSide, kPictureSide));
    // An empty path and a file that cannot be read both give a null image and so end in the
    // placeholder.
    QImage image = path.isEmpty() ? QImage() : QImageReader(path).read();
    if (image.isNull()) {
        p.fillPath(circle, placeholder);
        constexpr int kCameraSide = 32;
        const QPixmap camera = linePixmap(QStringLiteral("camera"), iconColor, kCameraSide);
        // Centres the camera: (88 - 32) / 2 puts it 28 pixels in from the left and the top.
        p.drawPixmap((kPictureSide - kCameraSide) / 2, (kPictureSide - kCameraSide) / 2, camera);
        return out;
    }
    p.setClipPath(circle);
    // Scales until the shorter side fills the square, then centres the rest outside it. A 200 by
    // 100 picture becomes 176 by 88 and is drawn at x = -44, losing 44 pixels on either side.
    const QImage filled = image.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawImage(QPoint((kPictureSide - filled.width()) / 2, (kPictureSide - filled.height()) / 2), filled);
    return out;
}

} // namespace

// The lambdas hold im as a bare pointer, so it must outlive the page and any creation still
// running.
NewChannelDeps NewChannelDeps::fromIm(im::Im* im)
{
    NewChannelDeps d;
    d.upload = [im](QString path) { return im::uploadMomentFileWith(im, std::move(path)); };
    d.create = [im](QString face, QString intro, QString name, bool isPublic, QString username) {
        return im->biz().channels().createChannel(std::move(face), std::move(intro), std::move(name), isPublic, std::move(username));
    };
    d.pickPicture = [](QWidget* context) { return pickChannelPicture(context); };
    d.open = ChannelOpen::fromIm(im);
    return d;
}

NewChannelPage::NewChannelPage(NewChannelDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    QVBoxLayout* col = pageColumn(this, QStringLiteral("newChannelPage"), t(QStringLiteral("channels.new")));
    QVBoxLayout* rows = nullptr;
    auto* area = rowsArea(QStringLiteral("newChannelBody"), this, &rows);
    QWidget* content = area->widget();
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(10);
    const Tg& c = tg(this);

    pictureButton_ = new QToolButton(content);
    pictureButton_->setObjectName(QStringLiteral("picture"));
    pictureButton_->setAutoRaise(true);
    pictureButton_->setCursor(Qt::PointingHandCursor);
    pictureButton_->setIconSize(QSize(kPictureSide, kPictureSide));
    pictureButton_->setIcon(pictureFace(QString(), c.sunken, c.textSecondary));
    pictureButton_->setAccessibleName(t(QStringLiteral("channels.pickPicture")));
    connect(pictureButton_, &QToolButton::clicked, this, [this] {
        // The coroutine runs on after its task object is dropped; nothing here waits for it.
        auto choosing = choosePicture();
        Q_UNUSED(choosing);
    });
    rows->addWidget(pictureButton_, 0, Qt::AlignHCenter);

    rows->addWidget(new QLabel(t(QStringLiteral("channels.namePh")), content));
    name_ = new QLineEdit(content);
    name_->setObjectName(QStringLiteral("channelName"));
    name_->setMaxLength(kChannelNameMax);
    name_->setStyleSheet(QStringLiteral("QLineEdit { padding: 8px; font-size: 15px; }"));
    rows->addWidget(name_);

    rows->addWidget(new QLabel(t(QStringLiteral("channels.intro")), content));
    intro_ = new QPlainTextEdit(content);
    intro_->setObjectName(QStringLiteral("channelIntro"));
    intro_->setTabChangesFocus(true);
    // The page's colours, not the application palette's (dark pages stay dark).
    intro_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                         " padding: 4px; font-size: 15px; }")
                              .arg(c.paper.name(QColor::HexArgb), c.textPrimary.name(QColor::HexArgb), c.hairline.name(QColor::HexArgb)));
    // Room for four lines of text, plus 16 pixels for padding and border.
    intro_->setFixedHeight(intro_->fontMetrics().lineSpacing() * 4 + 16);
    // QPlainTextEdit has no length limit of its own, so text over 500 is cut here: a paste of 600
    // keeps the first 500. setPlainText emits textChanged again, but the nested call finds 500 and
    // stops. It also puts the cursor at the start, hence the move to the end.
    connect(intro_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = intro_->toPlainText();
        if (text.size() > kChannelIntroMax) {
            intro_->setPlainText(text.left(kChannelIntroMax));
            intro_->moveCursor(QTextCursor::End);
        }
    });
    rows->addWidget(intro_);

    public_ = new SwitchRow(QStringLiteral("public"), t(QStringLiteral("channels.public")), false, [this](bool) { showPublic(); },
                            content);
    // Cancels the 16 pixel side margins of the row's own layout, so its title lines up with the
    // fields in a column that is already inset by 16.
    public_->setContentsMargins(-16, 0, -16, 0);
    rows->addWidget(public_);

    usernameBox_ = new QWidget(content);
    auto* ub = new QVBoxLayout(usernameBox_);
    ub->setContentsMargins(0, 0, 0, 0);
    ub->setSpacing(4);
    ub->addWidget(new QLabel(t(QStringLiteral("channels.username")), usernameBox_));
    auto* fieldRow = new QHBoxLayout;
    auto* at = new QLabel(QStringLiteral("@"), usernameBox_);
    at->setStyleSheet(QStringLiteral("font-size: 15px;"));
    fieldRow->addWidget(at);
    username_ = new QLineEdit(usernameBox_);
    username_->setObjectName(QStringLiteral("channelUsername"));
    username_->setMaxLength(kUsernameFieldMax);
    username_->setStyleSheet(QStringLiteral("QLineEdit { padding: 8px; font-size: 15px; }"));
    fieldRow->addWidget(username_, 1);
    ub->addLayout(fieldRow);
    usernameHint_ = noteLabel(QStringLiteral("usernameHint"), QString(), usernameBox_);
    ub->addWidget(usernameHint_);
    connect(username_, &QLineEdit::textChanged, this, [this] { showPublic(); });
    rows->addWidget(usernameBox_);

    create_ = new QPushButton(t(QStringLiteral("channels.create")), content);
    create_->setObjectName(QStringLiteral("create"));
    create_->setProperty("kind", kFilledButton);
    create_->setFixedHeight(48);
    create_->setCursor(Qt::PointingHandCursor);
    connect(create_, &QPushButton::clicked, this, [this] {
        // The button stays enabled while busy, so this test is what keeps a second click from
        // creating another channel.
        if (busy_)
            return;
        auto creating = create();
        Q_UNUSED(creating);
    });
    rows->addWidget(create_);
    rows->addStretch(1);
    col->addWidget(area, 1);
    // Sets the first hints and hides the username box, as the switch starts off. It must come
    // after the switch, the box, the field and the hint exist, because it uses them.
    showPublic();
    name_->setFocus();
}

// Hiding the box keeps the typed username, so switching to private and back restores it. The hint
// previews the link made from the cleaned name, or the placeholder text while nothing usable is
// typed.
void NewChannelPage::showPublic()
{
    const bool on = public_->box()->isChecked();
    public_->setSubtitle(on ? t(QStringLiteral("channels.publicHint")) : t(QStringLiteral("channels.privateHint")));
    usernameBox_->setVisible(on);
    const QString clean = channels::cleanUsername(username_->text());
    usernameHint_->setText(clean.isEmpty() ? t(QStringLiteral("channels.usernamePh")) : channelLink(clean));
}

void NewChannelPage::setBusy(bool busy)
{
    busy_ = busy;
    create_->setText(busy ? QStringLiteral("…") : t(QStringLiteral("channels.create")));
}

QCoro::Task<> NewChannelPage::choosePicture()
{
    QPointer<NewChannelPage> self(this);
    if (!deps_.pickPicture)
        co_return;
    auto picking = deps_.pickPicture(this);
    const QString path = co_await std::move(picking);
    // A cancelled choice gives an empty path and leaves the earlier picture in place.
    if (!self || path.isEmpty())
        co_return;
    // Just the path is kept; the file is uploaded in create(), so changing the picture before then
    // costs no upload.
    picture_ = path;
    pictureButton_->setIcon(pictureFace(picture_, tg(this).sunken, tg(this).textSecondary));
}

// The input is checked before the busy state begins, so the early returns need not undo it. The
// fields are read before the first await, so edits made during the upload do not reach this
// channel.
QCoro::Task<> NewChannelPage::create()
{
    QPointer<NewChannelPage> self(this);
    const QString name = name_->text().trimmed();
    const bool isPublic = public_->box()->isChecked();
    if (name.isEmpty()) {
        toast(this, t(QStringLiteral("channels.nameRequired")));
        co_return;
    }
    // A private channel sends an empty username even if the hidden field has text. For a public
    // one an empty result means the username was not accepted.
    const QString username = isPublic ? validChannelUsername(username_->text()) : QString();
    if (isPublic && username.isEmpty()) {
        toast(this, t(QStringLiteral("channels.usernamePh")));
        co_return;
    }
    setBusy(true);
    const QString intro = intro_->toPlainText().trimmed();
    // Copied out of the page because it is used after the last await of the creation, when the
    // page and its deps_ may be gone.
    const ChannelOpen open = deps_.open;
    QString channelID;
    try {
        QString face;
        if (!picture_.isEmpty()) {
            auto uploading = deps_.upload(picture_);
            face = co_await std::move(uploading);
            // deps_ belongs to the page, so without the page the channel can no longer be created
            // and the flow stops.
            if (!self)
                co_return;
        }
        auto creating = deps_.create(face, intro, name, isPublic, username);
        channelID = co_await std::move(creating);
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self)) {
            toast(self, t(QStringLiteral("channels.createFailed"), {{QStringLiteral("err"), errText(e)}}));
            setBusy(false);
        }
        co_return;
    }
    // The channel exists by now, so opening goes ahead even if the page was closed; self.data() is
    // then null.
    auto opening = open.joinedThenOpen(self.data(), channelID);
    co_await std::move(opening);
    if (self)
        setBusy(false);
}

} // namespace kesh::ui::groups
