// Business API basics: the public configuration, language packs and crash
// reports. Other "/biz" paths fall through to the server's 404 envelope.
#include "server/biz/public_config.h"
#include "server/core/dev_server.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace devserver {

namespace {

// Serves the public configuration, language packs and an intake for crash reports. None of these
// handlers asks for a sign-in, so crash reports are counted by address and in total instead of by
// user. One CrashRate lives in memory behind the crash route and is asked before a report is
// parsed or stored. Configuration and packs are read from disk on each request, so a changed file
// shows without a restart.
constexpr qsizetype kMaxCrashLog = 60000;
constexpr qsizetype kMaxCrashField = 128;
// Leaves room for a full log: 60,000 characters of three-byte UTF-8 take 180,000 of these 262,144
// bytes.
constexpr qint64 kMaxCrashBody = 256 * 1024;
// Crash reports taken per address, and from everyone, in one minute.
constexpr int kCrashReportsPerAddress = 10;
// Twelve addresses sending ten reports each use up the minute for everyone.
constexpr int kCrashReportsPerMinute = 120;

// Report counts in the current minute.
struct CrashRate {
    // No real clock gives minute -1, so the first call starts a fresh count.
    qint64 minute = -1;
    int total = 0;
    // Holds admitted addresses only and is emptied each minute, so it can't grow past
    // kCrashReportsPerMinute entries.
    QHash<QString, int> byAddress;

    // Counts in fixed clock minutes, not a sliding window: an address may send ten reports at
    // second 59 and ten more a second later.
    bool admit(const QString& address, qint64 nowMs)
    {
        if (nowMs / 60000 != minute) {
            minute = nowMs / 60000;
            total = 0;
            byAddress.clear();
        }
        // value() gives 0 for an unknown address without adding it. Refused reports change no
        // counter.
        if (total >= kCrashReportsPerMinute || byAddress.value(address) >= kCrashReportsPerAddress)
            return false;
        ++total;
        ++byAddress[address];
        return true;
    }
};


bool createCrashTable(DevServer& server)
{
    QSqlQuery q(server.db());
    if (!q.exec("CREATE TABLE IF NOT EXISTS crash_reports (id INTEGER PRIMARY KEY AUTOINCREMENT, received INTEGER NOT NULL,"
                " kind TEXT, version TEXT, device TEXT, os TEXT, log TEXT)")) {
        server.log("biz schema: " + q.lastError().text());
        return false;
    }
    return true;
}

QHttpServerResponse crashReport(DevServer& server, CrashRate& rate, const QHttpServerRequest& request)
{
    // Asked before parsing, so a malformed report also uses up one of the address's ten.
    if (!rate.admit(request.remoteAddress().toString(), server.nowMs()))
        return DevServer::errorReply(QHttpServerResponder::StatusCode::TooManyRequests, "too many reports, try later");
    const auto body = DevServer::jsonBody(request);
    if (!body)
        return DevServer::errorReply(QHttpServerResponder::StatusCode::BadRequest, "the report must be a JSON object");
    // Every field is bounded; only the log may be long.
    auto field = [&body](const char* key) { return body->value(QLatin1String(key)).toString().left(kMaxCrashField); };
    QSqlQuery q(server.db());
    q.prepare("INSERT INTO crash_reports (received, kind, version, device, os, log) VALUES (?, ?, ?, ?, ?, ?)");
    q.addBindValue(server.nowMs());
    // A missing member, or one that isn't a string, gives a null text; the text columns allow
    // NULL.
    q.addBindValue(field("kind"));
    q.addBindValue(field("version"));
    q.addBindValue(field("device"));
    // The client's key is "android" while the column is "os"; renaming either side alone would
    // lose the value.
    q.addBindValue(field("android"));
    const QString log = body->value(QLatin1String("log")).toString();
    // Keeps the end of the log: of 70,000 characters the first 10,000 are dropped.
    q.addBindValue(log.right(kMaxCrashLog));
    if (!q.exec())
        return DevServer::errorReply(QHttpServerResponder::StatusCode::InternalServerError, "cannot store the report");
    server.log(QStringLiteral("biz: crash report %1 (%2, %3 characters)")
                   .arg(field("kind"), field("version"))
                   .arg(qMin(log.size(), kMaxCrashLog)));
    return DevServer::jsonReply({{"ok", true}});
}

QHttpServerResponse languagePack(const QString& file)
{
    // Only plain pack names: no separators, no "..".
    static const QRegularExpression name(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*\\.json$"));
    // Accepts names such as "en.json" or "pt-BR.json". A refused name and a missing pack get the
    // same 404.
    if (!name.match(file).hasMatch())
        return DevServer::errorReply(QHttpServerResponder::StatusCode::NotFound, "not found");
    QFile pack(QDir(QStringLiteral(KESH_I18N_DIR)).filePath(file));
    if (!pack.open(QIODevice::ReadOnly))
        return DevServer::errorReply(QHttpServerResponder::StatusCode::NotFound, "not found");
    return QHttpServerResponse("application/json", pack.readAll());
}

} // namespace

QJsonObject publicConfig(const DevServer& server)
{
    QJsonObject config{
        {"register", QJsonObject{{"email", true}, {"phone", true}, {"username", true}}},
        {"registerOpen", true},
        {"inviteRequired", false},
        {"emailCode", false},
        {"smsCode", false},
        {"passwordReset", true},
        {"edit", QJsonObject{{"enabled", true}, {"minutes", 5}}},
        {"revokeHours", 24},
        {"usernameDays", 1},
        {"upload", QJsonObject{{"imageMB", 20}, {"videoMB", 200}, {"fileMB", 200}}},
        {"nudge", true},
        {"forBoth", QJsonObject{{"delete", true}, {"clear", true}}},
        {"channels", true},
        {"burn", true},
        {"calls", true},
        {"callLostSeconds", 30},
    };
    QFile file(QDir(server.dataDir()).filePath("config.json"));
    // A missing file leaves the defaults. So does invalid JSON, which parses to an empty object.
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject overrides = QJsonDocument::fromJson(file.readAll()).object();
        // Replaces whole top-level members without merging: an override of "upload" that holds
        // just "imageMB" drops "videoMB" and "fileMB".
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            config.insert(it.key(), it.value());
    }
    return config;
}

void installBizModule(DevServer& server)
{
    // If the table can't be made, the configuration and language routes are left out as well.
    if (!createCrashTable(server))
        return;
    server.http().route("/biz/config", QHttpServerRequest::Method::Get,
                        [&server] { return DevServer::jsonReply(publicConfig(server)); });
    // Shared ownership keeps one set of counts alive as long as the route, even if the handler is
    // copied. Counts start over with the process.
    auto rate = std::make_shared<CrashRate>();
    server.limitBody("/biz/diag/crash", BodyRule{kMaxCrashBody, {}});
    server.http().route("/biz/diag/crash", QHttpServerRequest::Method::Post,
                        [&server, rate](const QHttpServerRequest& request) { return crashReport(server, *rate, request); });
    server.http().route("/i18n/<arg>", QHttpServerRequest::Method::Get,
                        [](const QString& file) { return languagePack(file); });
}

} // namespace devserver
