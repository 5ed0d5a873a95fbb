#pragma once

#include <QStringList>

namespace localstack {

// The statements that create schema version 1 on an empty database.
const QStringList &schemaV1();

} // namespace localstack
