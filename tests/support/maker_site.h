// The maker's site on loopback for the tests of the library's network
// features: an HTTPS server that the library's requests reach
// (HEARTHFRAME_TEST_SITE), trusted by libcurl and the curl tool
// (CURL_CA_BUNDLE), with the variables that move or stop the update check
// cleared.
//
//   LoopbackMakerSite maker;
//   maker.server.on("/downloads/notice.json", Answer(200, R"({"id":"n","text":"Hi"})"));
#pragma once

#include "support/env_var.h"
#include "support/https_server.h"

namespace sonivera::testing {

struct LoopbackMakerSite {
  HttpsServer server;
  EnvVar site{"HEARTHFRAME_TEST_SITE", server.origin().c_str()};
  EnvVar ca{"CURL_CA_BUNDLE", HttpsServer::ca_file().c_str()};
  EnvVar custom{"QUILLFEN_UPDATE_URL", nullptr};
  EnvVar enabled{"DISABLE_UPDATE_CHECK", nullptr};
};

}  // namespace sonivera::testing
