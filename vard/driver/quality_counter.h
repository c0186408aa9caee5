// The adaptive quality: a counter that climbs by one for every block that
// found no spare time and falls (never below 0) for every block that had to
// wait for the sound devices. High quality goes off when the counter passes
// 32 and comes back when it is down to 0 again; it starts 8 below 0, so a
// run has a few blocks to settle first.
#pragma once

#include <climits>
#include <cstdint>

#include "vard/base/settings.h"

namespace vard {

class QualityCounter {
  public:
    int value() const { return q_; }

    // Counts one block and returns the render flags that follow from it.
    std::uint16_t AfterBlock(bool waited, std::uint16_t flags) {
        // Held below the top: a counter that wrapped round would come
        // back through 0 and turn high quality on again.
        if (!waited) {
            if (q_ < INT_MAX) ++q_;
        } else if (q_ > 0) {
            --q_;
        }
        if (q_ > 32) flags &= static_cast<std::uint16_t>(~kHighQuality);
        if (q_ == 0) flags |= kHighQuality;
        return flags;
    }

  private:
    int q_ = -8;
};

}  // namespace vard
