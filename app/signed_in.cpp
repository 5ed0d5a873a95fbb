/*
 * Fetches the shared SignedIn record from the Services registry.
 */
#include "app/signed_in.h"

#include "app/services.h"

namespace sarn {

SignedIn &SignedIn::I() { return Services::I().get<SignedIn>(); }

} // namespace sarn
