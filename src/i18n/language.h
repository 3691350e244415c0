#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace kesh {

// The seven languages, in the order of the language list.
QStringList langCodes();

// The language in effect: the stored choice when there is one, else systemLang().
QString currentLang();
// The user's stored choice; empty means follow the system.
QString langChoice();
// The system's choice among the seven languages.
QString systemLang();
// The same choice from a list of locale tags, most preferred first.
QString systemLangFrom(const QStringList& tags);
// The language's own name; a code outside the seven gives the code itself.
QString langName(const QString& code);
// The locale for the application shell.
QLocale currentLocale();

// Reads the stored choice ("lang") and settles langChoice and currentLang.
void settleLangChoice();

// Tests: the system's preferred locale tags (none goes back to the system's).
void setSystemLocalesForTesting(std::optional<QStringList> tags);

} // namespace kesh
