#include "src/util/caught.h"

#include <exception>

namespace kesh {

Q_LOGGING_CATEGORY(lcImCaught, "kesh.im")
Q_LOGGING_CATEGORY(lcUiCaught, "kesh.ui")
Q_LOGGING_CATEGORY(lcMediaCaught, "kesh.media")

void logCaught(const QLoggingCategory& category, const char* doing)
{
    QString why = QStringLiteral("unknown failure");
    try {
        if (const std::exception_ptr failure = std::current_exception())
            std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    } catch (...) {
        // Not a standard exception: its kind is all there is to say.
    }
    qCInfo(category).noquote() << doing << "failed:" << why;
}

} // namespace kesh
