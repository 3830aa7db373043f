/*
 * Reads a beta answer by trying alternative places for each value and refusing a value of the
 * wrong type, so a malformed field is reported rather than taken as absent.
 */
#include "models/profile/BetaStatus.h"

std::optional<BetaStatus> BetaStatus::fromAnswer(const Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    BetaStatus out;
    const Json* status = json::find(answer, {"status"});
    if (!status) {
        // Reached only when the top level yields no status:
        // {"status":"PENDING","data":{"status":"APPROVED"}} reads as PENDING.
        if (const Json* data = json::find(answer, {"data"}); data && data->is_object())
            status = json::find(*data, {"status"});
    }
    if (status) {
        if (!status->is_string()) throw json::ReadError("The beta status is not text");
        out.status = json::fromStd(status->get_ref<const std::string&>());
    }
    if (const Json* flag = json::find(answer, {"isBetaTester", "isBeta"})) {
        if (!flag->is_boolean()) throw json::ReadError("The beta tester flag is not a boolean");
        out.isBetaTester = flag->get<bool>();
    }
    return out;
}
