#pragma once

#include "chatcore_kit/src/manager/im_manager.h"

namespace chatcore {

class ChatCore {
public:
    // The one IMManager, made with its managers (and its event dispatcher registered on the
    // current binding's messenger) on first use.
    static IMManager &iMManager();

    // Drops the IMManager, so that the next use registers on a fresh binding.
    static void resetForTest();
};

} // namespace chatcore
