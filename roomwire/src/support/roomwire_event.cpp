/*
 * Names an event by its dynamic type, whichever struct derives from RoomwireEvent.
 */
#include "roomwire/src/support/roomwire_event.h"

#include "roomwire/src/support/object_id.h"

#include <typeinfo>

namespace roomwire {

std::string RoomwireEvent::toString() const { return className(typeid(*this)); }

} // namespace roomwire
