// The operating system's file calls as the record files use them.
#pragma once

#include <memory>

namespace plovrix {

class OsFiles {
 public:
  virtual ~OsFiles() = default;
};

/// The real file calls of this system.
std::unique_ptr<OsFiles> make_posix_files();

}  // namespace plovrix
