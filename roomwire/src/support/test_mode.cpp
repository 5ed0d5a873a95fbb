#include "roomwire/src/support/test_mode.h"

#include <QByteArray>
#include <QtGlobal>

namespace roomwire {

bool rwPlatformIsTestImplementation() {
    return qgetenv("SARN_ROOM_TEST_MODE") == QByteArrayLiteral("1");
}

} // namespace roomwire
