/*
 * Keeps the signed-in user's translation settings in step with the server and owns the translator.
 * Unforced loads made at the same time share one flight and wait for one request; setters change
 * the local value, announce it and then send it. A change of user raises a generation counter,
 * drops the flight and resets settings and translator, and a load compares that counter before it
 * writes anything. The translator is built on first use and its signal is passed on, so a listener
 * needs only one object.
 */
#include "src/im/tr.h"

#include <QJsonArray>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include "src/api/translation/translation_client.h"
#include "src/i18n/language.h"
#include "src/im/im.h"
#include "src/util/caught.h"
#include "src/util/json_strict.h"

namespace kesh::im {

namespace {

Tr* gTestInstance = nullptr;

QCoro::Task<> dropValue(QCoro::Task<QJsonValue> task)
{
    co_await std::move(task);
}

} // namespace

struct Tr::Flight {
    detail::Finish finish;
    bool done = false;
};

Tr& Tr::I()
{
    if (gTestInstance)
        return *gTestInstance;
    // Allocated once and not deleted, so no destructor runs at exit. appLang and the timers stay
    // unset, which selects currentLang() and Qt timers.
    static Tr* instance = [] {
        Deps d;
        d.getSettings = [] { return Im::I().biz().translation().getTranslate(); };
        d.putSettings = [](QJsonObject settings) { return dropValue(Im::I().biz().translation().putTranslate(std::move(settings))); };
        d.putAuto = [](QString conversationID, bool on) {
            return dropValue(Im::I().biz().translation().putTranslateAuto(std::move(conversationID), on));
        };
        d.translator.translateMessages = [](QString conversationID, QString target, QString trigger,
                                            QList<std::pair<QString, qint64>> items) {
            return Im::I().biz().translation().translateMessages(std::move(conversationID), std::move(target), std::move(trigger),
                                                   std::move(items));
        };
        d.translator.translateDraft = [](QString text, QString target) {
            return Im::I().biz().translation().translateDraft(std::move(text), std::move(target));
        };
        d.userID = &Im::I().userID;
        return new Tr(std::move(d));
    }();
    return *instance;
}

void Tr::setInstanceForTesting(Tr* tr)
{
    gTestInstance = tr;
}

Tr::Tr(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps))
{
    if (deps_.userID) {
        user_ = deps_.userID->value();
        deps_.userID->listen(this, [this](const std::optional<QString>&) { userChanged(); });
    }
}

Tr::~Tr() = default;

Translator& Tr::translator()
{
    if (!translator_) {
        translator_ = std::make_unique<Translator>(deps_.translator);
        QObject::connect(translator_.get(), &Translator::changed, this, &Tr::changed);
    }
    return *translator_;
}

QString Tr::appLang() const
{
    return deps_.appLang ? deps_.appLang() : currentLang();
}

void Tr::userChanged()
{
    const auto now = deps_.userID ? deps_.userID->value() : std::nullopt;
    if (now == user_)
        return;
    user_ = now;
    // Another user's settings and cached translations must not show.
    ++generation_;
    loaded_ = false;
    // Waiters hold their own pointer to the flight, so dropping it here only makes the next load()
    // start a request for the new user.
    flight_.reset();
    available = false;
    draftButton = false;
    lang.clear();
    mode = QStringLiteral("both");
    draftLang.clear();
    draftSend = QStringLiteral("both");
    autoOn.clear();
    if (translator_)
        translator_->reset();
    emit changed();
}

void Tr::apply(const QJsonObject& s)
{
    // Only a JSON true counts: 1 or "true" gives false.
    available = s.value(QLatin1String("available")) == QJsonValue(true);
    lang = json::strictText(s, "lang");
    const QString m = json::strictText(s, "mode");
    mode = m.isEmpty() ? QStringLiteral("both") : m;
    const QJsonValue a = s.value(QLatin1String("auto"));
    QStringList list;
    if (!a.isUndefined() && !a.isNull()) {
        if (!a.isArray())
            throw JsonTypeError(std::string("\"auto\" is not a list, got ") + json::kindName(a));
        for (const QJsonValue& v : a.toArray()) {
            if (!v.isString())
                throw JsonTypeError(std::string("\"auto\" holds a ") + json::kindName(v));
            list << v.toString();
        }
    }
    // Set only once each element has passed, so a bad list leaves the former one in place.
    autoOn = list;
    draftLang = json::strictText(s, "draftLang");
    const QString ds = json::strictText(s, "draftSend");
    draftSend = ds.isEmpty() ? QStringLiteral("both") : ds;
    draftButton = s.value(QLatin1String("draftButton")) == QJsonValue(true);
    emit changed();
}

// Joins the running flight, or starts a new one when there is none or when forced. A failed
// request does not throw here, since runLoad() catches it.
QCoro::Task<> Tr::load(bool force)
{
    if (!force && loaded_)
        co_return;
    std::shared_ptr<Flight> flight = flight_;
    if (force || !flight) {
        flight = std::make_shared<Flight>();
        flight_ = flight;
        runLoad(flight, user_, generation_);
    }
    // runLoad() starts at once and may finish without suspending; its signal would then be gone,
    // and waiting for it would never end.
    if (!flight->done)
        co_await qCoro(&flight->finish, &detail::Finish::done);
}

// The generation is compared as well as the user, because a switch from A to B and back to A gives
// an equal user but a newer generation. A failure leaves loaded_ as it was, so after a failed
// first load the next load() asks again.
QCoro::Task<> Tr::runLoad(std::shared_ptr<Flight> flight, std::optional<QString> user, quint64 generation)
{
    QPointer<Tr> self(this);
    try {
        const QJsonObject settings = co_await deps_.getSettings();
        // Only for the user who asked, and only while no newer change of user came.
        if (self && generation == generation_ && user == user_) {
            apply(settings);
            loaded_ = true;
        }
    } catch (...) {
        logCaught(lcImCaught(), "loading translation settings");
    }
    // A forced load or a change of user may have put another flight here, which must stay.
    if (self && flight_ == flight)
        flight_.reset();
    flight->done = true;
    emit flight->finish.done();
}

QString Tr::target() const
{
    return lang.isEmpty() ? appLang() : lang;
}

QString Tr::draftTarget() const
{
    if (!draftLang.isEmpty())
        return draftLang;
    // With the app in "en" drafts go to "zh-CN"; with "de" they go to "en".
    return appLang() == QLatin1String("en") ? QStringLiteral("zh-CN") : QStringLiteral("en");
}

QCoro::Task<> Tr::put(QString key, QJsonValue value)
{
    QJsonObject body;
    body.insert(key, value);
    if (deps_.putSettings)
        co_await deps_.putSettings(body);
}

// The new value shows before the server has it; when the request fails, the exception reaches the
// caller and the value stays.
QCoro::Task<> Tr::setMode(QString value)
{
    mode = value;
    emit changed();
    co_await put(QStringLiteral("mode"), value);
}

QCoro::Task<> Tr::setLang(QString code)
{
    // Targets are compared, not codes: with the app in "en", a change from "" to "en" keeps the
    // cached translations.
    const QString before = target();
    lang = code;
    if (target() != before && translator_)
        translator_->reset();
    emit changed();
    co_await put(QStringLiteral("lang"), code);
}

QCoro::Task<> Tr::setDraftLang(QString code)
{
    draftLang = code;
    emit changed();
    co_await put(QStringLiteral("draftLang"), code);
}

QCoro::Task<> Tr::setDraftSend(QString value)
{
    draftSend = value;
    emit changed();
    co_await put(QStringLiteral("draftSend"), value);
}

QCoro::Task<> Tr::setDraftButton(bool on)
{
    draftButton = on;
    emit changed();
    co_await put(QStringLiteral("draftButton"), on);
}

QCoro::Task<> Tr::setAuto(QString conversationID, bool on)
{
    // Removed first, so switching on twice leaves one entry.
    autoOn.removeAll(conversationID);
    if (on)
        autoOn << conversationID;
    emit changed();
    if (deps_.putAuto)
        co_await deps_.putAuto(conversationID, on);
}

} // namespace kesh::im

#include "moc_tr.cpp"
