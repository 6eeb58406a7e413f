/*
 * Chooses the site's address, letting a non-empty environment variable override the one compiled
 * in.
 */
#include "hearthframe/http/maker_site.h"

#include <cstdlib>

namespace hearthframe {

std::string maker_site() {
  if (const char* test_site = std::getenv("HEARTHFRAME_TEST_SITE"); test_site && *test_site) return test_site;
  return HEARTHFRAME_SITE_URL;
}

}  // namespace hearthframe
