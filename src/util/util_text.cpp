/*
 * Resolves a text key through one replaceable lookup function held for the whole process, falling
 * back to the key and its arguments, as in "k status=3".
 */
#include "src/util/util_text.h"

namespace kesh {

namespace {
UtilTextLookup& lookupSlot()
{
    // Built on first use, so calls from static initialisers find it ready.
    static UtilTextLookup lookup;
    return lookup;
}
} // namespace

QString utilText(const QString& key, const TArgs& args)
{
    if (lookupSlot())
        return lookupSlot()(key, args);
    QString text = key;
    for (const auto& [name, value] : args)
        text += QStringLiteral(" %1=%2").arg(name, value.toString());
    return text;
}

void setUtilTextLookup(UtilTextLookup lookup) { lookupSlot() = std::move(lookup); }

} // namespace kesh
