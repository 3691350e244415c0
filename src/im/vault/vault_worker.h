#pragma once

#include "src/util/worker.h"

namespace kesh::vault {

using kesh::onWorker;

} // namespace kesh::vault
