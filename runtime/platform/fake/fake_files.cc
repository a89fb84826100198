/*
 * Keeps files and directories in memory as maps from a normalized path key to shared file records,
 * and answers the file calls from them. A call logs itself, advances its kind's counter to look
 * for a scripted fault, and then checks the handle or path against the stored state. Opening and
 * creating put a shared pointer to the record under a new handle number, and reads, writes,
 * truncation and syncs reach the bytes through that handle. The log entry is filled in as the call
 * ends, so the entry's reference must not outlive the next logged call.
 */
#include "runtime/platform/fake/fake_files.h"

#include <algorithm>
#include <cstring>

namespace plovrix {

namespace {

// Expects a key from key_of: "A/B.DAT" gives "A", and "B.DAT" gives "", which is the root. The
// root's parent is again "", so loops that climb must stop on the empty key.
std::string parent_of(const std::string& key) {
  const std::size_t slash = key.find_last_of('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

std::string last_part_of(const std::string& key) {
  const std::size_t slash = key.find_last_of('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

// Both tests exclude the opposite mode, so kReadWrite passes each of them.
bool writes(FileAccess access) { return access != FileAccess::kReadOnly; }
bool reads(FileAccess access) { return access != FileAccess::kWriteOnly; }

}  // namespace

// The root is a member from the start, so the directory checks accept "" without a special case.
FakeFiles::FakeFiles() { directories_.insert(""); }

// The path as the files keep it: no leading '/', no "." parts, ".." taken back.
std::string FakeFiles::key_of(std::string_view path) {
  // For "/A/./B/../C.DAT" the empty part and "." are skipped, ".." drops "B", and the key is
  // "A/C.DAT". A ".." at the root is ignored, so no key climbs above it.
  std::vector<std::string> parts;
  std::size_t at = 0;
  // The bound includes path.size() so that an empty last part still gets its turn; the step to end
  // + 1 then ends the loop.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    at = end + 1;
  }
  std::string key;
  for (const std::string& part : parts) {
    if (!key.empty()) key += '/';
    key += part;
  }
  return key;
}

void FakeFiles::add_directory(std::string_view path) {
  std::string key = key_of(path);
  // Climbs to the root: "A/B" adds "A/B" and then "A". Directories already there are unaffected,
  // as the set drops duplicates.
  while (!key.empty()) {
    directories_.insert(key);
    key = parent_of(key);
  }
}

FakeFile& FakeFiles::add_file(std::string_view path, std::string_view bytes) {
  const std::string key = key_of(path);
  add_directory(parent_of(key));
  // Replacing a name makes a new record with a new id. Handles already open, and other names
  // linked to the old record, keep the old bytes.
  auto file = std::make_shared<FakeFile>();
  file->bytes = bytes;
  // Files set up this way count as already synced, so durable starts equal to bytes.
  file->durable = bytes;
  file->id = next_id_++;
  files_[key] = file;
  return *file;
}

void FakeFiles::add_link(std::string_view existing, std::string_view link) {
  const std::string key = key_of(link);
  add_directory(parent_of(key));
  // Both names share one record, so writes, rights and locks seen through one show through the
  // other. The existing name must be there, since at() throws std::out_of_range otherwise.
  files_[key] = files_.at(key_of(existing));
}

const FakeFile* FakeFiles::file(std::string_view path) const {
  auto found = files_.find(key_of(path));
  return found == files_.end() ? nullptr : found->second.get();
}

std::optional<std::string> FakeFiles::contents(std::string_view path) const {
  const FakeFile* found = file(path);
  if (found == nullptr) return std::nullopt;
  return found->bytes;
}

std::set<std::string> FakeFiles::entries() const {
  std::set<std::string> names;
  for (const auto& [key, file] : files_) names.insert(key);
  for (const std::string& key : directories_) {
    if (!key.empty()) names.insert(key + '/');
  }
  return names;
}

int FakeFiles::count(FileCall call) const {
  return static_cast<int>(
      std::count_if(log.begin(), log.end(), [&](const LoggedCall& l) { return l.call == call; }));
}

const FileFault* FakeFiles::next_fault(FileCall call) {
  // The count advances whether or not a fault matches, so each file call must come here exactly
  // once or later nth values would shift. If two faults name the same call, the one added first
  // wins.
  const int nth = ++calls_seen_.at(static_cast<std::size_t>(call));
  for (const FileFault& fault : faults_) {
    if (fault.call == call && fault.nth == nth) return &fault;
  }
  return nullptr;
}

LoggedCall& FakeFiles::logged(FileCall call, std::string name, FileHandle handle) {
  log.push_back({call, std::move(name), handle});
  // The reference points into a vector and dies when the log next grows. Callers finish with it
  // before anything else is logged.
  return log.back();
}

// Whether the directories on the way to `key` are all there.
OsFailure FakeFiles::checked_path(const std::string& key) const {
  std::string directory = parent_of(key);
  // The nearest part on the way that is a file, or missing, decides.
  std::vector<std::string> way;
  // Collects the directories from the innermost outwards, and the next loop walks them in reverse.
  // For "A/B/C.DAT" it gathers "A/B" and "A", then tests "A" first, so the problem closest to the
  // root is reported.
  for (; !directory.empty(); directory = parent_of(directory)) way.push_back(directory);
  for (auto part = way.rbegin(); part != way.rend(); ++part) {
    if (files_.count(*part) != 0) return OsFailure::kNotADirectory;
    if (directories_.count(*part) == 0) return OsFailure::kNotFound;
  }
  return OsFailure::kNone;
}

FakeFiles::OpenFile* FakeFiles::find_open(FileHandle handle) {
  auto found = open_.find(handle.value);
  return found == open_.end() ? nullptr : &found->second;
}

OpenResult FakeFiles::give_handle(std::shared_ptr<FakeFile> file, FileAccess access) {
  // Numbers only go up and are not reused, so a closed handle stays unknown instead of reaching a
  // newer file.
  const FileHandle handle{next_handle_++};
  open_[handle.value] = OpenFile{std::move(file), access};
  return {handle};
}

EntryState FakeFiles::entry_state(const std::string& path) {
  logged(FileCall::kEntryState, path);
  if (next_fault(FileCall::kEntryState)) return EntryState::kUnknown;
  const std::string key = key_of(path);
  if (files_.count(key) != 0 || directories_.count(key) != 0) return EntryState::kPresent;
  // A missing directory on the way proves the entry absent, while a file standing in for a
  // directory leaves the answer unknown.
  const OsFailure way = checked_path(key);
  if (way == OsFailure::kNotADirectory) return EntryState::kUnknown;
  return EntryState::kAbsent;
}

ListingResult FakeFiles::list_directory(const std::string& directory) {
  logged(FileCall::kListDirectory, directory);
  if (const FileFault* fault = next_fault(FileCall::kListDirectory)) {
    return {{}, false, fault->failure};
  }
  const std::string key = key_of(directory);
  if (directories_.count(key) == 0 || unlistable_.count(key) != 0) return {{}, false};
  ListingResult result;
  for (const std::string& name : entries()) {
    // entries() marks directories with a trailing '/', which must go before the parent is
    // compared. Only direct children match: for key "A", "A/B" is listed and "A/B/C" is not.
    std::string entry = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    if (parent_of(entry) == key) result.names.push_back(last_part_of(entry));
  }
  return result;
}

OpenResult FakeFiles::open(const std::string& name, FileAccess access) {
  LoggedCall& call = logged(FileCall::kOpen, name);
  call.access = access;
  OpenResult result;
  const std::string key = key_of(name);
  auto found = files_.find(key);
  // The order of the tests decides which failure is seen when several apply. A scripted fault
  // comes first, and a missing file answers kNotFound even on a read-only medium.
  if (const FileFault* fault = next_fault(FileCall::kOpen)) {
    result.failure = fault->failure;
  } else if (OsFailure way = checked_path(key); way != OsFailure::kNone) {
    result.failure = way;
  } else if (directories_.count(key) != 0) {
    result.failure = OsFailure::kIsADirectory;
  } else if (found == files_.end()) {
    result.failure = OsFailure::kNotFound;
  } else if (writes(access) && read_only_medium) {
    result.failure = OsFailure::kReadOnlyFileSystem;
  } else if ((writes(access) && !found->second->writable) ||
             (reads(access) && !found->second->readable)) {
    result.failure = OsFailure::kAccessDenied;
  } else {
    result = give_handle(found->second, access);
  }
  call.handle = result.handle;
  call.failure = result.failure;
  return result;
}

OpenResult FakeFiles::create(const std::string& name) {
  LoggedCall& call = logged(FileCall::kCreate, name);
  call.access = FileAccess::kWriteOnly;
  OpenResult result;
  const std::string key = key_of(name);
  auto found = files_.find(key);
  if (const FileFault* fault = next_fault(FileCall::kCreate)) {
    result.failure = fault->failure;
  } else if (OsFailure way = checked_path(key); way != OsFailure::kNone) {
    result.failure = way;
  } else if (directories_.count(key) != 0) {
    // Tested before existence, so on a read-only medium a new name and an existing one are refused
    // alike.
    result.failure = OsFailure::kIsADirectory;
  } else if (read_only_medium) {
    result.failure = OsFailure::kReadOnlyFileSystem;
  } else if (found != files_.end()) {
    if (!found->second->writable) {
      result.failure = OsFailure::kAccessDenied;
    } else {
      // An existing file keeps its bytes here; emptying it takes a separate truncate_to_empty
      // call.
      result = give_handle(found->second, FileAccess::kWriteOnly);
    }
  } else {
    // The path check has passed, so the parents exist and only the empty file is added.
    add_file(key);
    result = give_handle(files_.at(key), FileAccess::kWriteOnly);
  }
  call.handle = result.handle;
  call.failure = result.failure;
  return result;
}

TransferResult FakeFiles::read_at(FileHandle handle, std::span<std::byte> buffer,
                                  std::uint64_t position) {
  LoggedCall& call = logged(FileCall::kRead, {}, handle);
  TransferResult result;
  const OpenFile* open = find_open(handle);
  if (const FileFault* fault = next_fault(FileCall::kRead)) {
    result.failure = fault->failure;
  } else if (open == nullptr || !reads(open->access)) {
    // A position at or past the end falls through all branches, giving a count of 0 with no
    // failure, which is how the end of the file shows.
    result.failure = OsFailure::kBadHandle;
  } else if (position < open->file->bytes.size()) {
    const std::string& bytes = open->file->bytes;
    // With 10 bytes held, a buffer of 8 and position 6, the count is 4.
    result.count = std::min<std::size_t>(buffer.size(), bytes.size() - position);
    std::memcpy(buffer.data(), bytes.data() + position, result.count);
  }
  call.failure = result.failure;
  return result;
}

TransferResult FakeFiles::write_at(FileHandle handle, std::span<const std::byte> bytes,
                                   std::uint64_t position) {
  LoggedCall& call = logged(FileCall::kWrite, {}, handle);
  TransferResult result;
  OpenFile* open = find_open(handle);
  std::size_t wanted = bytes.size();
  const FileFault* fault = next_fault(FileCall::kWrite);
  if (fault != nullptr) {
    // The fault only caps the size; the bytes that remain are stored below like any others, so the
    // caller sees a partial write along with the failure.
    wanted = std::min(wanted, fault->store);
    result.failure = fault->failure;
  }
  // A bad handle outranks the scripted fault here, since a partial store needs a file to go to.
  // The fault's turn has been counted all the same.
  if (open == nullptr || !writes(open->access)) {
    call.failure = OsFailure::kBadHandle;
    return {0, OsFailure::kBadHandle};
  }
  std::string& file = open->file->bytes;
  if (space_left_) {
    // Growth of the file takes space; bytes over what the file holds already take none.
    const std::uint64_t room = file.size() + *space_left_;
    // With 10 bytes held, 5 of space left and 8 bytes written at position 12, room is 15 and fits
    // is 3. Those 3 are stored with kNoSpace, and growth to 15 uses up all 5, the gap of 2
    // included.
    const std::uint64_t fits = room > position ? room - position : 0;
    if (fits < wanted) {
      wanted = static_cast<std::size_t>(fits);
      result.failure = OsFailure::kNoSpace;
    }
  }
  // A write cut to nothing must not resize, or a position past the end would still grow the file.
  if (wanted > 0) {
    const std::uint64_t end = position + wanted;
    if (end > file.size()) {
      if (space_left_) *space_left_ -= end - file.size();
      file.resize(static_cast<std::size_t>(end), '\0');
    }
    std::memcpy(file.data() + position, bytes.data(), wanted);
  }
  result.count = wanted;
  call.failure = result.failure;
  return result;
}

SizeResult FakeFiles::size(FileHandle handle) {
  LoggedCall& call = logged(FileCall::kSize, {}, handle);
  SizeResult result;
  const OpenFile* open = find_open(handle);
  if (const FileFault* fault = next_fault(FileCall::kSize)) {
    result.failure = fault->failure;
  } else if (open == nullptr) {
    result.failure = OsFailure::kBadHandle;
  } else {
    result.size = open->file->bytes.size();
  }
  call.failure = result.failure;
  return result;
}

OsFailure FakeFiles::truncate_to_empty(FileHandle handle) {
  LoggedCall& call = logged(FileCall::kTruncate, {}, handle);
  OpenFile* open = find_open(handle);
  if (const FileFault* fault = next_fault(FileCall::kTruncate)) {
    call.failure = fault->failure;
  } else if (open == nullptr || !writes(open->access)) {
    call.failure = OsFailure::kBadHandle;
  } else {
    // The freed bytes return to the space left, and must be counted before the clear. The durable
    // copy stays as it was until the next sync.
    if (space_left_) *space_left_ += open->file->bytes.size();
    open->file->bytes.clear();
  }
  return call.failure;
}

OsFailure FakeFiles::sync(FileHandle handle) {
  LoggedCall& call = logged(FileCall::kSync, {}, handle);
  OpenFile* open = find_open(handle);
  if (const FileFault* fault = next_fault(FileCall::kSync)) {
    call.failure = fault->failure;
  } else if (open == nullptr) {
    call.failure = OsFailure::kBadHandle;
  } else {
    // Reached only on success, so a failed sync leaves the previous durable copy in place.
    open->file->durable = open->file->bytes;
    ++open->file->syncs;
  }
  return call.failure;
}

OsFailure FakeFiles::sync_directory_of(const std::string& name) {
  LoggedCall& call = logged(FileCall::kSyncDirectory, name);
  if (const FileFault* fault = next_fault(FileCall::kSyncDirectory)) call.failure = fault->failure;
  return call.failure;
}

OsFailure FakeFiles::close(FileHandle handle) {
  LoggedCall& call = logged(FileCall::kClose, {}, handle);
  // Erasing comes before the fault is looked up, so a second close answers kBadHandle even if the
  // first one reported a failure.
  const bool known = open_.erase(handle.value) != 0;
  if (const FileFault* fault = next_fault(FileCall::kClose)) {
    call.failure = fault->failure;
  } else if (!known) {
    call.failure = OsFailure::kBadHandle;
  }
  return call.failure;
}

bool FakeFiles::locked_by_other(FileHandle handle) {
  logged(FileCall::kLockProbe, {}, handle);
  // Called only to advance the count; the answer comes from the file's own flag, and an unknown
  // handle answers false.
  next_fault(FileCall::kLockProbe);
  const OpenFile* open = find_open(handle);
  return open != nullptr && open->file->locked_by_other;
}

IdentityResult FakeFiles::identity(FileHandle handle) {
  LoggedCall& call = logged(FileCall::kIdentity, {}, handle);
  IdentityResult result;
  const OpenFile* open = find_open(handle);
  if (const FileFault* fault = next_fault(FileCall::kIdentity)) {
    result.failure = fault->failure;
  } else if (open == nullptr) {
    result.failure = OsFailure::kBadHandle;
  } else {
    // The first two values are constant, so the id alone tells files apart. Linked names share a
    // record and therefore compare as the same file.
    result.identity = {1, 0, open->file->id};
  }
  call.failure = result.failure;
  return result;
}

}  // namespace plovrix
