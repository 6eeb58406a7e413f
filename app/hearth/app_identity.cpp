/*
 * Builds the identity by named fields; any field left out keeps its default.
 */
#include "app/hearth/app_identity.h"

#include "app/hearth/http_transport.h"

namespace sonivera {

hearthframe::AppIdentity sonivera_identity() {
  return {.id = "sonivera", .name = "Sonivera", .version = "0.1.67", .folder_name = "verbolan", .http = http_transport};
}

}  // namespace sonivera
