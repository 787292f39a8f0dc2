// Root reads and searches every file whatever its mode, through two
// capabilities. While a NoReadOverride lives, the calling thread goes without
// them, so a file of mode 0 is as unreadable to root as to anyone else; for
// other users it changes nothing.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

namespace qv::test {

class NoReadOverride {
 public:
  NoReadOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;  // this thread
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct without[2] = {saved_[0], saved_[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      without[cap / 32].effective &= ~(1u << (cap % 32));
    }
    held_ = syscall(SYS_capset, &header_, without) == 0;
  }
  ~NoReadOverride() {
    if (held_) syscall(SYS_capset, &header_, saved_);
  }
  NoReadOverride(const NoReadOverride&) = delete;
  NoReadOverride& operator=(const NoReadOverride&) = delete;

  // False when the capabilities could not be read or dropped.
  bool Holds() const { return held_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool held_ = false;
};

}  // namespace qv::test
