/*
 * Rethrows the captured exception so that its type picks the wording; a null pointer skips the
 * throw and yields an empty string.
 */
#include "widgets/common/ErrorText.h"

#include "core/Async.h"
#include "core/ServiceError.h"

namespace error_text {

QString errorTextForm(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ServiceError& e) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return async::errorText(std::current_exception());
    }
    return {};
}

} // namespace error_text
