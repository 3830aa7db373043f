#include "services/infra/Refusal.h"

#include "core/Async.h"
#include "services/infra/ApiException.h"

Refusal Refusal::of(int status, const std::exception_ptr& error) {
    Refusal refusal;
    refusal.status = status;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ApiException& e) {
        if (refusal.status == 0) refusal.status = e.statusCode();
        refusal.message = e.message().trimmed();
    } catch (...) {
        refusal.message = async::errorText(error);
    }
    // An answer whose message is blank still says that it was refused, and with what status.
    if (refusal.message.isEmpty())
        refusal.message = QStringLiteral("The server refused it (status ") + QString::number(refusal.status) + u')';
    return refusal;
}
