/*
 * Turns exceptions into text and tells cancellation apart from other errors.
 */
#include "Error.h"

namespace quorvane {

const char* Error::what() const noexcept {
    try {
        // Kept in the member because the returned pointer must outlive this call.
        m_what = localizedDescription().toStdString();
    } catch (...) {
        m_what.clear();
    }
    return m_what.c_str();
}

bool isCancellation(const std::exception_ptr& error) {
    return errorAs<CancellationError>(error) != nullptr;
}

QString describeError(const std::exception_ptr& error) {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

} // namespace quorvane
