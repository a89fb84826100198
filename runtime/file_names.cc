#include "runtime/file_names.h"

namespace plovrix {

namespace {

char folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

std::string joined(const std::string& directory, std::string_view part) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += part;
  return path;
}

// Looks for `part` in `directory` ("" is the current directory). Answers the entry's own
// spelling, or an empty name when nothing matches.
NameResult match_in_directory(OsFiles& os, const std::string& directory, std::string_view part) {
  switch (os.entry_state(joined(directory, part))) {
    case EntryState::kPresent:
      return {std::string(part)};
    case EntryState::kUnknown:
      return {};  // the open itself will meet and report the same condition
    case EntryState::kAbsent:
      break;
  }
  // A directory that cannot be listed cannot be matched ignoring case. Any other failure (no free
  // handle, a device failure) ends the open, so that a file that exists under other letter case
  // is never missed and created a second time.
  ListingResult listing = os.list_directory(directory);
  if (listing.failure != OsFailure::kNone) return {{}, listing.failure};
  if (!listing.listable) return {{}, OsFailure::kNone, listing.forbidden};
  NameResult found;
  int matches = 0;
  for (std::string& entry : listing.names) {
    if (!equal_ignoring_case(entry, part)) continue;
    ++matches;
    found.name = std::move(entry);
  }
  if (matches > 1) return {{}, OsFailure::kAmbiguousName};
  return found;
}

}  // namespace

NameResult find_name(OsFiles& os, std::string_view name) {
  const bool absolute = name.starts_with('/');
  std::string result(absolute ? 1 : 0, '/');
  std::string directory = result;  // the part found so far; "" is the current directory
  std::size_t at = result.size();
  bool matching = true;
  bool unlisted = false;
  while (at < name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    std::string spelled(part);
    if (matching && !part.empty() && part != "." && part != "..") {
      NameResult match = match_in_directory(os, directory, part);
      if (match.failure != OsFailure::kNone) return match;
      if (match.name.empty()) {
        matching = false;
        unlisted = match.unlisted;
      } else {
        spelled = std::move(match.name);
      }
    }
    result += spelled;
    directory = result;
    if (end < name.size()) result += '/';
    at = end + 1;
  }
  return {result, OsFailure::kNone, unlisted};
}

}  // namespace plovrix
