#include "app/services/im_service.h"

namespace sarn {

ImService &ImService::I() {
    static ImService *service = new ImService(); // lives to the end of the process
    return *service;
}

} // namespace sarn
