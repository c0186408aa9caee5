// The search of a file along a ";"-separated directory list.
#pragma once

#include <functional>
#include <string>

namespace common {

// Tries the name as written, then each element of the list joined with "/"
// (none when the element already ends with "/"; an empty element yields the
// root). Returns the first candidate that is an existing non-directory file,
// or an empty text.
std::string FindFile(const std::string& name, const std::string& directoryList);

// The same search with the existence test supplied by the caller.
std::string FindFile(const std::string& name, const std::string& directoryList,
                     const std::function<bool(const std::string&)>& exists);

}  // namespace common
