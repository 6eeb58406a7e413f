// The property of the editor's views that show the current recording once
// its analysis is ready: the shared, read-only Scan (nothing is copied).
#pragma once

#include <memory>

#include "audio/scan.h"

namespace sonivera {

struct ScanProps {
  std::shared_ptr<const Scan> scan;
  bool operator==(const ScanProps&) const = default;
};

}  // namespace sonivera
