#pragma once

#include <QString>

#include <exception>

namespace kesh::ui {

// The display text of any failure: a printed errMsg field, the network-error
// text for failures of the HTTP client itself, else the failure's text form
// without a leading "Exception" or method-channel failure prefix, translated
// by tServer. Never fails.
QString errText(const std::exception& failure);
QString errText(std::exception_ptr failure);
// The same rule applied to a failure's text form (no HTTP client failure here).
QString errTextOf(const QString& textForm);

} // namespace kesh::ui
