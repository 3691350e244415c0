/*
 * Parses the code text as decimal for the numeric code and the core flag: "10102" gives 10102 and
 * true, "desktop" gives 0 and false.
 */
#include "openim/client/openim_error.h"

namespace openim {

namespace {
qint64 decimalCode(const QString& text, bool* ok)
{
    const qint64 code = text.toLongLong(ok, 10);
    return *ok ? code : 0;
}
} // namespace

OpenIMError::OpenIMError(QString codeText, QString message)
    : kesh::AppError(
          [&] {
              bool ok = false;
              return decimalCode(codeText, &ok);
          }(),
          message, {}, QStringLiteral("OpenIMError(%1, %2)").arg(codeText, message)),
      codeText_(std::move(codeText))
{
    decimalCode(codeText_, &core_);
}

} // namespace openim
