// Who this application is to the shared library; main hands it over before
// anything else, in the window and the agent mode alike.
#pragma once

#include "hearthframe/http/http.h"

namespace sonivera {

// Id "sonivera", name "Sonivera", the program's version, folder "verbolan",
// and http_transport.
hearthframe::AppIdentity sonivera_identity();

}  // namespace sonivera
