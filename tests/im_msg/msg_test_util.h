#pragma once

#include <QByteArray>

#include "openim/client/message_records.h"

// A message record from its JSON text.
inline openim::Message msgOf(const char* json)
{
    return openim::Message::fromJsonText(QByteArray(json));
}
