/*
 * Shows who has read a message, filling the sheet in stages. It opens with a loading hint, then
 * shows the fetched read list, and for groups finally replaces bare identifiers with names from a
 * second lookup. Each stage stores its result in the sheet's fields and calls rebuild, which draws
 * the content anew from them. The requests can outlast the sheet, so they hold it weakly and check
 * it after each wait.
 */
#include "src/ui/message/readers_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/util/read_time.h"

namespace kesh::ui::message {

namespace {
QLabel* hintLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1; padding: 6px 16px;").arg(tg(parent).textMuted.name()));
    return l;
}

// None when no read time is recorded for the reader, which differs from a recorded time of 0.
std::optional<qint64> readAtOf(const api::Readers& r, const QString& id)
{
    const auto it = r.readAt.constFind(id);
    return it == r.readAt.cend() ? std::nullopt : std::optional<qint64>(*it);
}
} // namespace

ReadersSheet::ReadersSheet(QWidget* parent, QString conversationID, std::optional<QString> groupID, qint64 seq, Loader loader,
                           MemberLookup lookup)
    : ModalDialog(parent, Kind::Sheet), conversationID_(std::move(conversationID)), groupID_(std::move(groupID)), seq_(seq),
      loader_(std::move(loader)), lookup_(std::move(lookup))
{
    // Nothing has been requested yet, so this draws the loading hint; load has to be called
    // separately.
    rebuild();
}

void ReadersSheet::load() { fetch(QPointer<ReadersSheet>(this), loader_, lookup_); }

// The loader and lookup are copies in the coroutine frame, so a request under way does not depend
// on the sheet's own members.
QCoro::Task<> ReadersSheet::fetch(QPointer<ReadersSheet> self, Loader loader, MemberLookup lookup)
{
    if (!self || !loader)
        co_return;
    const QString conversationID = self->conversationID_;
    const qint64 seq = self->seq_;
    QString failure;
    bool loaded = false;
    try {
        auto request = loader(conversationID, seq);
        api::Readers readers = co_await std::move(request);
        if (!self)
            co_return;
        // Runs before the list is moved away below. Readers without a nickname are left out of
        // names_, which is how the later step finds them.
        for (const auto* list : {&readers.read, &readers.unread})
            for (const api::Reader& r : *list)
                if (!r.nickname.isEmpty())
                    self->names_.insert(r.userID, {r.nickname, r.faceURL});
        self->readers_ = std::move(readers);
        self->rebuild();
        loaded = true;
    } catch (const std::exception& e) {
        // Only noted here; whether it is shown depends on what the sheet already holds.
        failure = errText(e);
    }
    if (!self)
        co_return;
    if (!loaded) {
        // A failed reload leaves a list that is already on screen alone; the error is for a sheet
        // with nothing to show.
        if (!self->readers_) {
            self->error_ = failure;
            self->rebuild();
        }
        co_return;
    }
    QStringList missing;
    // Collects each unnamed reader once, even if listed twice. With u1 named and u2 unnamed in the
    // read list, and u2 again in the unread list, the result is just u2.
    for (const auto* list : {&self->readers_->read, &self->readers_->unread})
        for (const api::Reader& r : *list)
            if (!self->names_.contains(r.userID) && !missing.contains(r.userID))
                missing.append(r.userID);
    // One-to-one sheets show no names, and without a group there is nowhere to look them up.
    if (missing.isEmpty() || !self->groupID_ || self->oneToOne() || !lookup)
        co_return;
    try {
        auto members = lookup(*self->groupID_, missing);
        const auto found = co_await std::move(members);
        if (!self)
            co_return;
        // Identifiers the lookup did not return stay absent from names_ and are drawn as they are.
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            self->names_.insert(it.key(), it.value());
        self->rebuild();
    } catch (const std::exception&) {
        // Identifiers stay as names.
    }
}

void ReadersSheet::rebuild()
{
    // Deleting the old widget also removes its children and its place in the body layout, so the
    // new content takes its place and is not stacked below it. Pointers to earlier labels are
    // invalid after this.
    delete content_;
    content_ = new QWidget(this);
    auto* lay = new QVBoxLayout(content_);
    lay->setContentsMargins(0, 0, 0, 12);
    lay->setSpacing(0);
    auto* title = new QLabel(t(oneToOne() ? QStringLiteral("components.readersSheet.msgDetail")
                                          : QStringLiteral("components.readersSheet.readDetail")),
                             content_);
    QFont tf = title->font();
    tf.setPixelSize(17);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(0, 8, 0, 8);
    lay->addWidget(title);
    auto row = [&](const QString& id, const QString& name, const QString& face, const QString& time, bool avatar) {
        auto* w = new QWidget(content_);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(16, 6, 16, 6);
        if (avatar)
            h->addWidget(new Avatar(id, name, face, 32, w));
        // The stretch goes to the name, which pushes the time to the right edge. An empty time
        // adds no label.
        h->addWidget(new QLabel(name, w), 1);
        if (!time.isEmpty()) {
            auto* tl = new QLabel(time, w);
            QFont f = tl->font();
            f.setPixelSize(14);
            tl->setFont(f);
            tl->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textMuted.name()));
            h->addWidget(tl);
        }
        lay->addWidget(w);
    };
    if (!error_.isEmpty()) {
        lay->addWidget(hintLabel(error_, content_));
    } else if (!readers_) {
        lay->addWidget(hintLabel(t(QStringLiteral("common.loading")), content_));
    } else if (oneToOne()) {
        QString label;
        // With a single peer the read list answers the question: empty means unread, otherwise its
        // first entry gives the time. A read without a usable time gets its own text, so it cannot
        // be taken for unread.
        if (readers_->read.isEmpty()) {
            label = t(QStringLiteral("components.readersSheet.peerUnread"));
        } else {
            label = readTimeLabel(readAtOf(*readers_, readers_->read.first().userID));
            if (label.isEmpty())
                label = t(QStringLiteral("components.readersSheet.readNoTime"));
        }
        row({}, t(QStringLiteral("components.readersSheet.read")), {}, label, false);
    } else {
        const auto nameOf = [&](const QString& id) { return names_.contains(id) ? names_[id].first : id; };
        const auto faceOf = [&](const QString& id) { return names_.contains(id) ? names_[id].second : QString(); };
        // The total is the sum of both lists: 3 read and 2 unread give n = 3 and total = 5.
        lay->addWidget(new SectionHeader(t(QStringLiteral("components.readersSheet.readCount"),
                                           {{QStringLiteral("n"), readers_->read.size()},
                                            {QStringLiteral("total"), readers_->read.size() + readers_->unread.size()}}),
                                         content_));
        if (readers_->read.isEmpty())
            lay->addWidget(hintLabel(t(QStringLiteral("components.readersSheet.nobodyRead")), content_));
        for (const api::Reader& r : readers_->read)
            row(r.userID, nameOf(r.userID), faceOf(r.userID), readTimeLabel(readAtOf(*readers_, r.userID)), true);
        lay->addWidget(new SectionHeader(
            t(QStringLiteral("components.readersSheet.unreadCount"), {{QStringLiteral("n"), readers_->unread.size()}}), content_));
        if (readers_->unread.isEmpty())
            lay->addWidget(hintLabel(t(QStringLiteral("components.readersSheet.allRead")), content_));
        for (const api::Reader& r : readers_->unread)
            row(r.userID, nameOf(r.userID), faceOf(r.userID), QString(), true);
    }
    body()->addWidget(content_);
}

QStringList ReadersSheet::texts() const
{
    QStringList out;
    if (!content_)
        return out;
    // The search goes through nested widgets too, so names and times inside the rows are included,
    // not only the title and hints.
    for (const QLabel* l : content_->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            out.append(l->text());
    return out;
}

QCoro::Task<> showReadersSheet(QWidget* context, QString conversationID, std::optional<QString> groupID, qint64 seq,
                               ReadersSheet::Loader loader, ReadersSheet::MemberLookup lookup)
{
    if (!context)
        co_return;
    auto* sheet = new ReadersSheet(context->window(), std::move(conversationID), std::move(groupID), seq, std::move(loader),
                                   std::move(lookup));
    // Started before run, because the wait below lasts until the sheet closes. The returned task
    // is dropped and the request carries on by itself.
    sheet->load();
    auto done = sheet->run();
    co_await std::move(done);
}

} // namespace kesh::ui::message

#include "moc_readers_sheet.cpp"
