// A program that updates itself, for the self-update's end-to-end test. It
// prints its version and the start's update message, then, while it is
// older than 0.1.68, installs the offer given on its command line (address,
// digest, update key) with the watcher, which starts the new program in its
// place with the same arguments. Built twice, as 0.1.67 and as 0.1.68.
#include <cstdio>
#include <string>

#include "hearthframe/http/http.h"
#include "hearthframe/update_check/self_update.h"
#include "ui/runtime.h"
#include "ui/test_host.h"

using namespace hearthframe;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: self_updater URL SHA256 KEY\n");
    return 2;
  }
  set_app_identity(AppIdentity{"sonivera", "Sonivera", SELF_UPDATER_VERSION, "verbolan", nullptr});
  set_update_key(argv[3]);
  const std::optional<std::string> message = failed_update_message();
  std::printf("version %s\nmessage %s\n", SELF_UPDATER_VERSION, message ? message->c_str() : "none");
  std::fflush(stdout);
  const UpdateOffer offer{"0.1.68", "", argv[1], argv[2]};
  if (*parse_version(offer.version) <= *parse_version(SELF_UPDATER_VERSION)) return 0;

  ui::TestHost host;
  ui::Signal<std::optional<InstallState>> state(InstallState(Downloading{0}));
  ui::Signal<std::optional<std::string>> error;
  ui::spawn(install_watcher(offer, state, error));
  // Success never comes back here: the new program takes this process over.
  for (int i = 0; i < 100 && !error.peek(); ++i) host.advance(200ms);
  std::printf("error %s\n", error.peek().value_or("the install did not end").c_str());
  return 1;
}
