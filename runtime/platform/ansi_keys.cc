#include "runtime/platform/ansi_keys.h"

namespace plovrix {

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms) {
  queue_.append(bytes);
  last_byte_ms_ = now_ms;
}
std::string KeyDecoder::next_key(std::int64_t) { return {}; }
bool KeyDecoder::holds_partial() const { return !queue_.empty(); }
void KeyDecoder::clear() { queue_.clear(); }

}  // namespace plovrix
