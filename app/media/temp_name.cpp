#include "app/media/temp_name.h"

#include "app/services.h"
#include "kit/clock.h"
#include "platform/paths.h"

#include <cstdint>

namespace sarn {

namespace {

// The last number handed out; a service, so that each test starts from its own clock.
struct TempNames {
    std::int64_t last = 0;
};

} // namespace

QString uniqueTempPath(const QString &prefix, const QString &suffix) {
    std::int64_t &last = Services::I().get<TempNames>().last;
    std::int64_t micros = kit::Clock::I().now() * 1000;
    if (micros <= last) micros = last + 1;
    last = micros;
    return platform::Paths::temporary() + QLatin1Char('/') + prefix + QString::number(micros) +
           suffix;
}

} // namespace sarn
