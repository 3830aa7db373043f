#include "models/dashboard/DashboardData.h"

#include "models/dashboard/RecordText.h"

Json WeeklyActivityDay::toJson() const {
    Json out = Json::object();
    out["dayLabel"] = json::toStd(dayLabel);
    out["date"] = json::toStd(record::isoText(date));
    out["hours"] = hours;
    out["minutes"] = minutes;
    out["sessionCount"] = sessionCount;
    return out;
}
