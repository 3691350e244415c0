/*
 * Holds one announcement as plain text members without any logic.
 */
#pragma once

#include <QString>

namespace kesh::api {

struct Announcement {
    QString id;
    QString title;
    QString body;
};

} // namespace kesh::api
