/*
 * Answers whether a named feature is on, in beta or badged, from three tables held in Impl. init
 * fills them from the cached payload, or the flags from the built-in table, then arranges
 * refreshes through syncWithServer. A fetched or pulled payload goes through applyServerFlags,
 * which updates the tables and then hands the payload to the cached resource. The changed signal
 * is the cached resource's own, passed on by the constructor.
 */
#include "services/shell/FeatureFlagService.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "constants/StoreKeys.h"
#include "services/infra/ApiClient.h"
#include "services/infra/CachedResource.h"
#include "services/infra/ConnectivityService.h"
#include "store/LocalStorageService.h"

#include <QPointer>

namespace {

// On only for the boolean true or the number 1; the text "1" or "true" is off.
bool isOn(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() == 1.0;
    return false;
}

// Needs an object, which its caller checks. A key with an unusable value is kept as off rather
// than left out: {"a": 1, "b": "true"} gives a on and b off, and that off takes precedence over a
// built-in default.
QHash<QString, bool> readSwitches(const Json& section) {
    QHash<QString, bool> out;
    for (auto it = section.begin(); it != section.end(); ++it) out.insert(json::fromStd(it.key()), isOn(it.value()));
    return out;
}

QString badgeText(const Json& value) { return value.is_null() ? QString() : json::textForm(value); }

// The payload is read section by section when it is applied; as a record it only has to be an object.
Json payloadOf(const Json& value) { return value; }

} // namespace

// The three tables hold keys just as the payload spells them, which is why the lookups try several
// forms of a name.
struct FeatureFlagService::Impl {
    Impl(ApiClient& api, LocalStorageService& store, ConnectivityService& c)
        : connectivity(c),
          payload(api, store,
                  {StoreKeys::featureFlags, QStringLiteral("/flags"), QString(), payloadOf, lcFlags,
                   QStringLiteral("[FeatureFlagService init error]"),
                   QStringLiteral("[FeatureFlagService syncWithServer Error]"),
                   QStringLiteral("[FeatureFlagService persist error]"),
                   [](LocalStorageService& s, const Json& payload) { s.saveFeatureFlags(payload); }}) {}
    ConnectivityService& connectivity;
    CachedResource<Json> payload;
    bool initialised = false;
    QHash<QString, bool> flags;
    QHash<QString, bool> beta;
    QHash<QString, Badge> badges;
};

FeatureFlagService::FeatureFlagService(ApiClient& api, LocalStorageService& store, ConnectivityService& connectivity)
    : d(std::make_unique<Impl>(api, store, connectivity)) {
    connect(&d->payload, &CachedResourceSignals::changed, this, &FeatureFlagService::changed);
}
FeatureFlagService::~FeatureFlagService() = default;

FeatureFlagService& FeatureFlagService::instance() { return ServiceRegistry::instance().get<FeatureFlagService>(); }

const QHash<QString, bool>& FeatureFlagService::builtInDefaults() {
    // Built on the first call and shared from then on, so the returned reference stays valid for
    // later callers.
    static const QHash<QString, bool> defaults = [] {
        QHash<QString, bool> h;
        for (const char* key :
             {"app_study_tools_enabled", "app_focus_timer_enabled", "app_session_history_enabled",
              "app_timetable_enabled", "app_exam_countdown_enabled", "app_goals_enabled", "app_journal_enabled",
              "app_analytics_enabled", "app_syllabus_tracker_enabled", "app_revision_tracker_enabled",
              "app_habit_tracker_enabled", "app_notes_enabled", "app_hall_of_fame_enabled",
              "app_mock_analysis_enabled", "app_mock_hub_enabled", "app_error_matrix_enabled",
              "app_weak_topics_enabled", "app_learning_media_enabled", "app_tutorials_enabled",
              "app_playlists_enabled", "app_academic_vault_enabled", "app_flashcards_enabled",
              "app_formula_sheets_enabled", "app_current_affairs_enabled", "app_doubts_enabled",
              "app_exam_alerts_enabled", "app_wallet_enabled", "app_offline_sync_enabled", "study_tools_enabled",
              "focus_timer_enabled", "timetable_enabled", "goals_enabled", "journal_enabled",
              "mock_analysis_enabled", "flashcards_enabled", "notes_enabled"})
            h.insert(QString::fromLatin1(key), true);
        return h;
    }();
    return defaults;
}

// For "notes" the order is app_notes_enabled, app_notes, notes_enabled, notes. The order is a
// precedence, since isEnabled and isBeta stop at the first key present. A caller passing a full
// key such as app_notes_enabled is matched by the last form.
QStringList FeatureFlagService::candidateKeys(const QString& name) {
    return {QStringLiteral("app_") + name + QStringLiteral("_enabled"), QStringLiteral("app_") + name,
            name + QStringLiteral("_enabled"), name};
}

void FeatureFlagService::init() {
    if (d->initialised) return;
    // Without a cached payload only the flags get content; beta and badges stay empty. A cached
    // payload without a "flags" object leaves the flags empty, and isEnabled then goes to the
    // built-in table.
    if (const std::optional<Json> stored = d->payload.loadCached())
        parseAndApply(*stored);
    else
        d->flags = builtInDefaults();
    d->initialised = true;
    ConnectivityService& connectivity = d->connectivity;
    const QPointer<FeatureFlagService> self(this);
    // Captures a QPointer instead of this, so a reconnect after the service is destroyed does
    // nothing.
    connectivity.addReconnectListener(QStringLiteral("featureFlags"), [self] {
        if (self) async::startDetached(self->syncWithServer(), QStringLiteral("FeatureFlagService.syncWithServer"));
    });
    if (connectivity.online())
        async::startDetached(syncWithServer(), QStringLiteral("FeatureFlagService.syncWithServer"));
}

QCoro::Task<bool> FeatureFlagService::syncWithServer() {
    if (!d->connectivity.online()) co_return false;
    const QPointer<FeatureFlagService> self(this);
    const std::optional<Json> answer = co_await d->payload.fetch();
    // self comes first because the service may be gone after the await. False therefore means
    // offline, no answer, or no service left to apply it to.
    if (!self || !answer) co_return false;
    applyServerFlags(*answer);
    co_return true;
}

// Each section replaces its whole table when it is an object and leaves the table alone otherwise.
// A payload holding only "flags" keeps the earlier beta marks and badges, while an empty "badges"
// object clears all badges.
void FeatureFlagService::parseAndApply(const Json& payload) {
    if (const Json* flags = json::find(payload, {"flags"}); flags && flags->is_object()) d->flags = readSwitches(*flags);
    if (const Json* beta = json::find(payload, {"beta"}); beta && beta->is_object()) d->beta = readSwitches(*beta);
    if (const Json* badges = json::find(payload, {"badges"}); badges && badges->is_object()) {
        QHash<QString, Badge> out;
        for (auto it = badges->begin(); it != badges->end(); ++it) {
            if (!it.value().is_object()) continue;
            // A badge sent without a style keeps the default amber; one sent without a text keeps
            // an empty text, which getBadge does not show.
            Badge b;
            if (const Json* t = json::find(it.value(), {"text"})) b.text = badgeText(*t);
            if (const Json* s = json::find(it.value(), {"style"})) b.style = badgeText(*s);
            out.insert(json::fromStd(it.key()), b);
        }
        d->badges = out;
    }
}

void FeatureFlagService::applyServerFlags(const Json& payload) {
    // The tables are updated before the payload is accepted, so listeners told of the change
    // already read the new values.
    parseAndApply(payload);
    d->payload.accept(payload);
}

bool FeatureFlagService::isEnabled(const QString& name) const {
    // All four forms are tried in the flags before any default, so a served "notes": false beats
    // the built-in app_notes_enabled. A name found in neither table is on.
    const QStringList keys = candidateKeys(name);
    for (const auto& key : keys)
        if (auto it = d->flags.constFind(key); it != d->flags.constEnd()) return *it;
    const auto& defaults = builtInDefaults();
    for (const auto& key : keys)
        if (auto it = defaults.constFind(key); it != defaults.constEnd()) return *it;
    return true;
}

// The first key present decides, even when it is off: with app_notes_enabled false and notes true,
// "notes" is not in beta.
bool FeatureFlagService::isBeta(const QString& name) const {
    for (const auto& key : candidateKeys(name))
        if (auto it = d->beta.constFind(key); it != d->beta.constEnd()) return *it;
    return false;
}

// Tries the name as given, then for a name without the app_ prefix the prefixed forms and the
// plain _enabled form. An entry with an empty text is no badge, and a beta mark is the last
// resort.
std::optional<QString> FeatureFlagService::getBadge(const QString& name) const {
    const auto& badges = d->badges;
    if (auto it = badges.constFind(name); it != badges.constEnd() && !it->text.isEmpty()) return it->text;
    if (!name.startsWith(QLatin1String("app_"))) {
        const QString appEnabled = QStringLiteral("app_") + name + QStringLiteral("_enabled");
        const QString app = QStringLiteral("app_") + name;
        auto it = badges.constFind(appEnabled);
        if (it == badges.constEnd()) it = badges.constFind(app);
        if (it != badges.constEnd() && !it->text.isEmpty()) return it->text;
        // The plain form counts only while the flags hold neither prefixed key, whatever their
        // value. With the flag app_notes_enabled present, a badge stored under notes_enabled is
        // not used for "notes".
        if (!d->flags.contains(appEnabled) && !d->flags.contains(app)) {
            const QString plain = name.endsWith(QLatin1String("_enabled")) ? name : name + QStringLiteral("_enabled");
            if (auto p = badges.constFind(plain); p != badges.constEnd() && !p->text.isEmpty()) return p->text;
        }
    }
    if (isBeta(name)) return QStringLiteral("BETA");
    return std::nullopt;
}

QString FeatureFlagService::getBadgeStyle(const QString& name) const {
    const auto& badges = d->badges;
    std::optional<Badge> badge;
    const QString appEnabled = QStringLiteral("app_") + name + QStringLiteral("_enabled");
    const QString app = QStringLiteral("app_") + name;
    if (auto it = badges.constFind(name); it != badges.constEnd()) {
        badge = *it;
    } else if (name.startsWith(QLatin1String("app_"))) {
        // no badge
    } else if (badges.contains(appEnabled) || badges.contains(app)) {
        badge = badges.contains(appEnabled) ? badges.value(appEnabled) : badges.value(app);
    } else if (d->flags.contains(appEnabled) || d->flags.contains(app)) {
        // no badge
    } else {
        // "notes" becomes notes_enabled, while a name already ending in _enabled is not given a
        // second ending.
        const QString plain = name.endsWith(QLatin1String("_enabled")) ? name : name + QStringLiteral("_enabled");
        if (auto p = badges.constFind(plain); p != badges.constEnd()) badge = *p;
    }
    // Amber covers a missing badge too, so a feature shown as "BETA" through its beta mark alone
    // gets that style.
    return badge ? badge->style : QStringLiteral("amber");
}
