/*
 * Paints sample pictures and inserts stories for two demo accounts directly into the stories
 * table. The story feed calls ensureDemoStories on each request, so it first looks for a live demo
 * story and stops if there is one; once they have all expired, the next call writes a new set. The
 * rows bypass the publishing checks, so their body must keep the form the stories module reads
 * back.
 */
#include "server/stories/demo_stories.h"

#include "server/core/dev_server.h"
#include "server/demo/demo_data.h"
#include "server/stories/story_rules.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QSaveFile>
#include <QSqlQuery>
#include <QUuid>

namespace devserver::stories {

QString samplePicture(DevServer& server, const QColor& from, const QColor& to, int seed)
{
    QImage image(720, 1280, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 720, 1280);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        // The circles follow from the seed alone, so equal arguments paint the same picture. For
        // seed 1 and i = 0 the radius is 60 + 37 = 97 and the centre (131, 71); radii stay within
        // 60 to 199 for seeds that are not negative.
        const int r = 60 + (seed * 37 + i * 53) % 140;
        p.setBrush(QColor(255, 255, 255, 40 + i * 12));
        p.drawEllipse(QPoint((seed * 131 + i * 197) % 720, (seed * 71 + i * 263) % 1280), r, r);
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 85))
        return {};
    // Named by its content, so painting the same picture again reuses one file instead of adding
    // another.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) + ".jpg";
    const QDir media(QDir(server.dataDir()).filePath("media"));
    if (!media.exists() && !QDir().mkpath(media.path()))
        return {};
    // QSaveFile puts the file under its final name only on commit, so a failed write leaves no
    // half picture to be served.
    QSaveFile file(media.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return {};
    return QStringLiteral("https://%1/im-api/object/%2").arg(server.address(), name);
}

void ensureDemoStories(DevServer& server)
{
    const QList<DemoAccount> accounts = demoAccounts();
    // Accounts 1 and 2 of the list get stories, hence at least three entries are needed.
    if (accounts.size() < 3 || !server.user(accounts.at(1).userId))
        return;
    const qint64 now = server.nowMs();
    QSqlQuery live(server.db());
    live.prepare("SELECT 1 FROM stories WHERE owner IN (?, ?) AND expires > ? LIMIT 1");
    live.addBindValue(accounts.at(1).userId);
    live.addBindValue(accounts.at(2).userId);
    live.addBindValue(now);
    // A failed query stops here too, so an unreadable table does not lead to more inserts on each
    // call.
    if (!live.exec() || live.next())
        return;
    struct Demo {
        int account;
        QColor from, to;
        const char* filter;
        const char* text;
        qint64 agoMs;
    };
    // Ages are in milliseconds and must stay below kLifeMs, or a story would be expired as soon as
    // it is written.
    const Demo demos[] = {
        {1, QColor(255, 140, 90), QColor(120, 40, 160), "warm", "Good morning", 3 * 3600 * 1000},
        {1, QColor(40, 160, 220), QColor(20, 40, 90), "", "🌊", 50 * 60 * 1000},
        {2, QColor(90, 200, 120), QColor(240, 230, 120), "vivid", "Weekend!", 20 * 60 * 1000},
    };
    int seed = 1;
    for (const Demo& d : demos) {
        const QString url = samplePicture(server, d.from, d.to, seed++);
        if (url.isEmpty())
            continue;
        // size() counts UTF-16 units: the wave is a surrogate pair and gives 2, "Weekend!" gives
        // 8. An emoji built from more units would be treated as text.
        const bool emoji = QString::fromUtf8(d.text).size() <= 2;
        const QJsonObject overlay{{"kind", emoji ? "emoji" : "text"}, {"text", QString::fromUtf8(d.text)},
                                  {"x", 0.5}, {"y", 0.4}, {"scale", emoji ? 1.5 : 1.0}, {"rot", 0}};
        const QJsonObject body{{"media", QJsonObject{{"type", "img"}, {"url", url}, {"w", 720}, {"h", 1280}}},
                               {"filter", QString::fromLatin1(d.filter)},
                               {"overlays", QJsonArray{overlay}},
                               {"visibility", QJsonObject{{"mode", "public"}}}};
        QSqlQuery q(server.db());
        q.prepare("INSERT INTO stories (id, owner, body, at, expires) VALUES (?, ?, ?, ?, ?)");
        q.addBindValue(QStringLiteral("s") + QUuid::createUuid().toString(QUuid::Id128).left(16));
        q.addBindValue(accounts.at(d.account).userId);
        q.addBindValue(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
        q.addBindValue(now - d.agoMs);
        // The life runs from the backdated time, so the three-hour-old story ends three hours
        // before one published now.
        q.addBindValue(now - d.agoMs + kLifeMs);
        q.exec();
    }
}

} // namespace devserver::stories
