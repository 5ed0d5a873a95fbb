#include "app/navigation.h"

namespace sarn {

kit::NavigatorKey &navigatorKey() {
    static kit::NavigatorKey key;
    return key;
}

} // namespace sarn
