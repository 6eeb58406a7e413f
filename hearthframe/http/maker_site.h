// The address of the maker's site (scheme and host, no slash at the end):
// the update manifest, the notice feeds, the usage ping and the contact and
// apps pages lie under it.
#pragma once

#include <string>

namespace hearthframe {

// HEARTHFRAME_TEST_SITE when set and not empty (read at every call, so a
// test can point the library at its loopback server), else the address the
// build was configured with (CMake's HEARTHFRAME_SITE_URL).
std::string maker_site();

}  // namespace hearthframe
