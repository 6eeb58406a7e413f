// Makes permission bits bind a test that runs as root: CAP_DAC_OVERRIDE
// leaves the calling thread's effective capabilities for a scope, so a
// folder without write permission refuses new files and deletions there as
// it would for a user. A thread without the capability is left as it is.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sonivera::testing {

class NoPermissionOverride {
 public:
  NoPermissionOverride() {
    if (!read(saved_)) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    active_ = write(lowered);
  }
  ~NoPermissionOverride() {
    if (active_) write(saved_);
  }
  NoPermissionOverride(const NoPermissionOverride&) = delete;
  NoPermissionOverride& operator=(const NoPermissionOverride&) = delete;

 private:
  // Capabilities are per thread: pid 0 is the calling thread.
  static bool read(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
  }
  static bool write(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
  }

  __user_cap_data_struct saved_[2] = {};
  bool active_ = false;
};

}  // namespace sonivera::testing
