/*
 * Builds the body of a report and asks the user for a reason before handing it over. A caller
 * prepares a payload, for a chat message through messageReportPayload(), and gives it to
 * showReportSheet(), which shows one row per reason, adds the chosen one through reportPayload()
 * and awaits the submit callback. The outcome ends in a toast, provided the calling widget still
 * exists.
 */
#include "src/ui/message/report_sheet.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::message {

// The id goes into the body as "reason", while the key is used just for the row's label, so a
// label can change without altering what is sent.
const QList<std::pair<QString, QString>>& reportReasons()
{
    static const QList<std::pair<QString, QString>> reasons = {
        {"spam", "components.reportSheet.spam"},   {"porn", "components.reportSheet.porn"},
        {"fraud", "components.reportSheet.fraud"}, {"abuse", "components.reportSheet.abuse"},
        {"other", "components.reportSheet.other"},
    };
    return reasons;
}

QString cutGraphemes(const QString& text, int n)
{
    // n counts graphemes, not UTF-16 units: "e", a combining accent and "x" cut at 1 keep two
    // units. A text with fewer than n graphemes comes back whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    while (count < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
        ++count;
    }
    return text.left(end);
}

QJsonObject reportPayload(QJsonObject payload, const QString& reason)
{
    payload.insert(QStringLiteral("reason"), reason);
    // erase() already yields the following entry, so the iterator steps forward only past an entry
    // that is kept.
    for (auto it = payload.begin(); it != payload.end();)
        it = it->isNull() ? payload.erase(it) : it + 1;
    return payload;
}

QJsonObject messageReportPayload(const openim::Message& m, const QString& conversationID, const QString& summary)
{
    // Absent fields become empty strings or 0 rather than null, so reportPayload() does not strip
    // them later.
    QJsonObject o{{"type", "message"},
                  {"targetID", m.clientMsgID.value_or(QString())},
                  {"conversationID", conversationID},
                  {"seq", m.seq.value_or(0)},
                  {"senderID", m.sendID.value_or(QString())},
                  {"summary", cutGraphemes(summary, 200)}};
    if (!m.groupID.value_or(QString()).isEmpty())
        o.insert(QStringLiteral("groupID"), *m.groupID);
    return o;
}

QCoro::Task<> showReportSheet(QWidget* context, QJsonObject payload, ReportSubmit submit)
{
    if (!context)
        co_return;
    QPointer<QWidget> screen(context);
    auto* sheet = new ModalDialog(context->window(), ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("report-sheet"));
    auto* header = new QLabel(t(QStringLiteral("components.reportSheet.title")), sheet);
    QFont hf = header->font();
    hf.setWeight(QFont::DemiBold);
    header->setFont(hf);
    header->setContentsMargins(16, 8, 16, 8);
    sheet->body()->addWidget(header);
    for (const auto& [id, key] : reportReasons()) {
        auto* row = new QPushButton(t(key), sheet);
        row->setObjectName(QStringLiteral("report-") + id);
        row->setFlat(true);
        row->setStyleSheet(QStringLiteral("text-align: left; padding: 12px 16px;"));
        QObject::connect(row, &QPushButton::clicked, sheet, [sheet, reason = id] { sheet->closeWith(reason); });
        sheet->body()->addWidget(row);
    }
    auto run = sheet->run();
    const std::optional<QVariant> chosen = co_await std::move(run);
    if (!chosen || !submit)
        co_return;
    const QJsonObject body = reportPayload(payload, chosen->toString());
    QString failure;
    bool ok = false;
    try {
        auto send = submit(body);
        co_await std::move(send);
        ok = true;
    } catch (const std::exception& e) {
        failure = errText(e);
    }
    // The submit call has already run by now; a widget that went away meanwhile costs the user the
    // toast, not the report.
    if (!screen)
        co_return;
    toast(screen, ok ? t(QStringLiteral("components.reportSheet.submitted"))
                     : t(QStringLiteral("components.reportSheet.submitFailed"), {{QStringLiteral("err"), failure}}));
}

} // namespace kesh::ui::message
