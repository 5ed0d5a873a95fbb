#pragma once

#include <QStringList>

namespace localstack {

// The statements that create schema version 1 on an empty database.
const QStringList &schemaV1();
// The statements that take version 1 to version 2: each user's token generation.
const QStringList &schemaV2();

} // namespace localstack
