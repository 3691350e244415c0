/*
 * Checks and formats the names by which a user signs in: e-mail address, phone number or username.
 * isPhone and validUsername judge typed text, cleanPhone strips it, and waitText words a waiting
 * time. identityLabel picks one display name from a MyIdentity, and refreshedAccount uses it to
 * replace a remembered account that no longer matches the identity. The functions keep no state
 * apart from compiled patterns.
 */
#include "src/util/account.h"

#include <QRegularExpression>

#include "src/util/util_text.h"

namespace kesh {

namespace {

const QRegularExpression& phoneSeparators()
{
    // The hyphen stands last in the class, so it is a literal character and not a range.
    static const QRegularExpression re(QStringLiteral("[\\s()-]"));
    return re;
}

// text is taken by value because QString::remove edits in place; the caller's string stays as it
// was.
QString removed(QString text, const QRegularExpression& re) { return text.remove(re); }

} // namespace

MyIdentity MyIdentity::fromJson(const QJsonObject& map)
{
    // The values are matched by position and are all texts, so a changed order would still compile
    // and put them in the wrong fields.
    return {json::strictText(map, "email"), json::strictText(map, "areaCode"), json::strictText(map, "phoneNumber"),
            json::strictText(map, "username")};
}

QList<std::pair<QString, QString>> areaCodes()
{
    // Built anew on each call, so each name is looked up through utilText again.
    return {
        {QStringLiteral("+86"), utilText("components.phoneInput.a86")},
        {QStringLiteral("+852"), utilText("components.phoneInput.a852")},
        {QStringLiteral("+853"), utilText("components.phoneInput.a853")},
        {QStringLiteral("+886"), utilText("components.phoneInput.a886")},
        {QStringLiteral("+1"), utilText("components.phoneInput.a1")},
        {QStringLiteral("+44"), utilText("components.phoneInput.a44")},
        {QStringLiteral("+81"), utilText("components.phoneInput.a81")},
        {QStringLiteral("+82"), utilText("components.phoneInput.a82")},
        {QStringLiteral("+65"), utilText("components.phoneInput.a65")},
        {QStringLiteral("+60"), utilText("components.phoneInput.a60")},
        {QStringLiteral("+66"), utilText("components.phoneInput.a66")},
        {QStringLiteral("+84"), utilText("components.phoneInput.a84")},
        {QStringLiteral("+63"), utilText("components.phoneInput.a63")},
        {QStringLiteral("+62"), utilText("components.phoneInput.a62")},
        {QStringLiteral("+61"), utilText("components.phoneInput.a61")},
        {QStringLiteral("+64"), utilText("components.phoneInput.a64")},
        {QStringLiteral("+49"), utilText("components.phoneInput.a49")},
        {QStringLiteral("+33"), utilText("components.phoneInput.a33")},
        {QStringLiteral("+39"), utilText("components.phoneInput.a39")},
        {QStringLiteral("+34"), utilText("components.phoneInput.a34")},
        {QStringLiteral("+7"), utilText("components.phoneInput.a7")},
        {QStringLiteral("+91"), utilText("components.phoneInput.a91")},
        {QStringLiteral("+971"), utilText("components.phoneInput.a971")},
    };
}

bool isPhone(const QString& text)
{
    static const QRegularExpression international(QStringLiteral("^\\+\\d{6,18}$"));
    static const QRegularExpression mainland(QStringLiteral("^1[3-9]\\d{9}$"));
    // "138 0000-0000" becomes "13800000000" and passes as a mainland number: 1, then 3 to 9, then
    // nine digits. The other form needs a plus sign and 6 to 18 digits.
    const QString digits = removed(text.trimmed(), phoneSeparators());
    return international.match(digits).hasMatch() || mainland.match(digits).hasMatch();
}

QString cleanPhone(const QString& text)
{
    // Works anywhere in the text and validates nothing: "138-0000 0000" becomes "13800000000".
    static const QRegularExpression re(QStringLiteral("[\\s-]"));
    return removed(text, re);
}

bool validUsername(const QString& text)
{
    // One letter plus 4 to 19 further characters makes 5 to 20 in all. Outer spaces are ignored
    // only for the test, so a caller that stores the name has to trim it itself.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{4,19}$"));
    return re.match(text.trimmed()).hasMatch();
}

QString waitText(qint64 seconds)
{
    if (seconds < 1)
        return {};
    const qint64 h = seconds / 3600;
    // Rounds up to whole minutes, so the wait is not understated: 61 s gives (61 + 59) / 60 = 2,
    // and 3601 s gives 1 hour and 1 minute. Exactly 3600 s leaves m at 0 and uses the text with
    // hours only.
    const qint64 m = (seconds % 3600 + 59) / 60;
    if (h > 0) {
        if (m == 0)
            return utilText("api.bizApi.waitHour", {{QStringLiteral("h"), h}});
        return utilText("api.bizApi.waitHourMin", {{QStringLiteral("h"), h}, {QStringLiteral("m"), m}});
    }
    return utilText("api.bizApi.waitMin", {{QStringLiteral("m"), std::max<qint64>(m, 1)}});
}

QString identityLabel(const std::optional<MyIdentity>& identity, const QString& fallback)
{
    if (!identity)
        return fallback;
    if (!identity->email.isEmpty())
        return identity->email;
    // trimmed removes the leading space that an empty area code would leave.
    if (!identity->phoneNumber.isEmpty())
        return (identity->areaCode + QLatin1Char(' ') + identity->phoneNumber).trimmed();
    if (!identity->username.isEmpty())
        return QLatin1Char('@') + identity->username;
    return fallback;
}

// Keeps the account as the user typed it while it still names this identity, and otherwise gives
// the identity's label. Without an identity the label falls back to the account itself.
QString refreshedAccount(const QString& account, const std::optional<MyIdentity>& identity)
{
    const QString lower = account.trimmed().toLower();
    const QString digits = removed(lower, phoneSeparators());
    if (!lower.isEmpty() && identity) {
        if (!identity->email.isEmpty() && lower == identity->email.toLower())
            return account;
        // Comparing only the end accepts the number with or without its area code: "+86 138 0000
        // 0000" is reduced to "+8613800000000", which ends in "13800000000".
        if (!identity->phoneNumber.isEmpty() && digits.endsWith(identity->phoneNumber))
            return account;
        // identityLabel puts "@" before a username, so a label it produced earlier is recognised
        // here too.
        const QString bare = lower.startsWith(QLatin1Char('@')) ? lower.mid(1) : lower;
        if (!identity->username.isEmpty() && bare == identity->username.toLower())
            return account;
    }
    return identityLabel(identity, account);
}

} // namespace kesh
