/*
 * Answers from the environment on each call when SARN_TEST_HOOKS is defined, otherwise with a
 * constant false.
 */
#include "roomwire/src/support/test_mode.h"

#include <QByteArray>
#include <QtGlobal>

namespace roomwire {

bool rwPlatformIsTestImplementation() {
#ifdef SARN_TEST_HOOKS
    return qgetenv("SARN_ROOM_TEST_MODE") == QByteArrayLiteral("1");
#else
    return false;
#endif
}

} // namespace roomwire
