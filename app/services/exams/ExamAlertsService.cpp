/*
 * Supplies exam notices from the device, the server or a fixed sample list. A load notes who is
 * asking, waits for the server, and checks that the service still exists and the same session is
 * asking before it reads the answer. Parsed notices then go through store() to the device, where
 * getStored() reads them back. The two readers differ in strictness: getStored() passes over a
 * notice it cannot parse, while load() lets the error reach its caller.
 */
#include "services/exams/ExamAlertsService.h"

#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "constants/StoreKeys.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"

#include <QPointer>

Q_LOGGING_CATEGORY(lcExamAlerts, "strivora.exams.alerts", QtInfoMsg)

namespace {
// The exam bodies' official sites the sample notices link to.
const QString kSscSite = QStringLiteral("https://ssc.gov.in");
const QString kSbiCareers = QStringLiteral("https://sbi.co.in/web/careers");
const QString kRrbApplySite = QStringLiteral("https://www.rrbapply.gov.in");
const QString kIbpsSite = QStringLiteral("https://www.ibps.in");
} // namespace

ExamAlertsService::ExamAlertsService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}

ExamAlertsService& ExamAlertsService::instance() { return ServiceRegistry::instance().get<ExamAlertsService>(); }

QList<ExamAlertItem> ExamAlertsService::getStored() {
    QList<ExamAlertItem> out;
    // Read where the store keeps them: a copy of a year of notices first costs about as much as reading them.
    _store.forEachEntity(StoreKeys::examNotifications, [&out](const Json& item) {
        if (!item.is_object()) return;
        // Caught inside the callback, so one bad notice is logged and the walk goes on to the
        // next.
        try {
            out.append(ExamAlertItem::fromJson(item));
        } catch (const std::exception& e) {
            logx::line(lcExamAlerts(), QStringLiteral("[ExamAlerts] Stored notice skipped: ") + QString::fromUtf8(e.what()));
        }
    });
    return out;
}

void ExamAlertsService::store(const QList<ExamAlertItem>& alerts) {
    JsonList list;
    for (const ExamAlertItem& a : alerts) list.push_back(a.toJson());
    _store.saveExamNotifications(list);
}

QCoro::Task<QList<ExamAlertItem>> ExamAlertsService::load() {
    QPointer<ExamAlertsService> self(this);
    // Taken before the request suspends this coroutine, because the account may change during the
    // wait; taken afterwards, it would describe the new session and the check below would prove
    // nothing.
    const ChangeClock::Ask asked = _sync.changes().asker();
    const Json answer = co_await _api.get(QStringLiteral("/exam-notifications"));
    // The service may be destroyed while the request travels, so no member may be touched before
    // this check.
    if (!self) co_return QList<ExamAlertItem>();
    // Asked for by an account that has gone since: the notices are not this one's to keep.
    if (!_sync.changes().stillAsking(asked)) co_return getStored();
    const Json* list = nullptr;
    if (answer.is_object()) {
        // The first key present wins, in this order: with both "items" and "data" in the answer,
        // only "items" is read.
        for (const char* key : {"items", "notifications", "data"})
            if (const auto it = answer.find(key); it != answer.end()) {
                // Points into answer, which lives in the coroutine until it returns, so the list
                // is not copied.
                list = &*it;
                break;
            }
    } else if (answer.is_array()) {
        list = &answer;
    }
    QList<ExamAlertItem> alerts;
    if (list && list->is_array())
        for (const Json& item : *list)
            if (item.is_object()) alerts.append(ExamAlertItem::fromJson(item));
    // Parsing is complete by now, so a notice that throws leaves the stored list as it was. An
    // empty result is not stored either, which keeps the earlier notices on the device.
    if (!alerts.isEmpty()) store(alerts);
    co_return alerts;
}

QList<ExamAlertItem> ExamAlertsService::defaultAlerts(const QDateTime& now) {
    const struct {
        const char* id;
        const char* title;
        const char* examName;
        const char* type;
        int daysAgo;
        // A reference is enough here, since the link strings above live as long as the program.
        const QString& link;
        std::optional<int> vacancies;
    } samples[] = {
        {"1", "SSC CGL 2025 Tier 1 Final Answer Key & Marks Released", "SSC CGL", "ANSWER KEY", 0, kSscSite, std::nullopt},
        {"2", "SBI PO 2025 Prelims Call Letter / Admit Card Download Link Live", "SBI PO", "ADMIT CARD", 1, kSbiCareers, std::nullopt},
        {"3", "RRB NTPC Graduate Level Recruitment 2025 Notification Published", "RRB NTPC", "NOTIFICATION", 3, kRrbApplySite, 11558},
        {"4", "IBPS Clerk 2025 Mains Exam Result & Cutoff Declared", "IBPS CLERK", "RESULTS", 5, kIbpsSite, std::nullopt},
    };
    QList<ExamAlertItem> out;
    for (const auto& s : samples) {
        ExamAlertItem a;
        a.id = QString::fromLatin1(s.id);
        a.title = QString::fromUtf8(s.title);
        a.examName = QString::fromUtf8(s.examName);
        a.type = QString::fromLatin1(s.type);
        // With now at 10 March, the sample with daysAgo 3 is dated 7 March at the same time of
        // day.
        a.date = now.addDays(-s.daysAgo);
        a.url = s.link;
        a.totalVacancies = s.vacancies;
        a.isSample = true;
        out.append(a);
    }
    return out;
}
