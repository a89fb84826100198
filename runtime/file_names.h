// How a file name given by the program finds its directory entry on any system: letter case does
// not matter, as it never did for the files this program upgrades.
#pragma once

#include <string>
#include <string_view>

#include "runtime/platform/os_files.h"

namespace plovrix {

struct NameResult {
  std::string name;
  OsFailure failure = OsFailure::kNone;
  bool unlisted = false;  // a directory on the way may not be listed: a part may exist unseen
};

/// The name to use for `name` (parts separated by '/'), found part by part: an entry spelled
/// exactly as given wins, else the one entry that equals it when letter case is ignored; several
/// such entries are kAmbiguousName. From the first part that matches nothing on, the name stays
/// as given, so that the open meets and reports whatever is missing; `unlisted` says when that
/// part was missed in a directory that may not be listed.
NameResult find_name(OsFiles& os, std::string_view name);

}  // namespace plovrix
