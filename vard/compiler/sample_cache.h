// The sound files `sample` has loaded, keyed by the path the file was found
// at: every further `sample` of the same file shares the first call's pool
// block, whatever format arguments it gives. The blocks live until the pool
// is released; the cache only remembers them.
#pragma once

#include <cstdint>

#include "common/containers/record_array.h"

namespace vard {

struct SampleCacheEntry {
    char* key;             // the found path, owned
    std::uint16_t handle;  // pool block of the converted sample data
    std::uint32_t length;  // sample bytes in the block (the block is longer)
};

using SampleCache = common::StringKeyedArray<SampleCacheEntry>;

constexpr std::size_t kSampleCacheDelta = 16;

}  // namespace vard
