#pragma once

// Test failures show texts in quotes (one definition for every test file of a target).
#include <QString>

#include <ostream>

namespace kesh::test {

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

} // namespace kesh::test
