// Fuzzes the key decoder with any bytes arriving at any times; tools/fuzz.sh builds and runs it.
//
// The input is a list of reads. Each read is a header byte, a split byte, then its bytes:
//   header bits 0-4: how many bytes the read holds (fewer when the input ends);
//   header bits 5-7: the time since the previous read, from kGapsMs;
//   split bits 0-4:  where the read is cut in two (modulo its length plus one);
//   split bits 5-7:  how long after the read the decoder is asked for keys, from kGapsMs (never
//                    later than the next read).
// Reads with no time between them make up one read of the terminal. Checked:
//   - every key is one byte (never 0) or byte 0 and a scan code (never 0);
//   - the keys are the same when each terminal read is fed at once with no question asked in
//     between, and when it is fed in pieces at the same time, asked for keys after each piece;
//   - from the ESC wait after the last byte on, once no key is left, no byte is held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/platform/ansi_keys.h"

namespace {

using plovrix::KeyDecoder;

constexpr std::int64_t kGapsMs[] = {0,
                                    1,
                                    20,
                                    KeyDecoder::kEscapeWaitMs - 1,
                                    KeyDecoder::kEscapeWaitMs,
                                    KeyDecoder::kEscapeWaitMs + 1,
                                    100,
                                    5000};

struct Read {
  std::int64_t at_ms = 0;
  std::string bytes;
  std::size_t cut = 0;
  std::int64_t ask_after_ms = 0;
};

void fail(const char* what) {
  std::fprintf(stderr, "key decoder: %s\n", what);
  std::abort();
}

void check_key(const std::string& key) {
  const bool character = key.size() == 1 && key[0] != '\0';
  const bool scan = key.size() == 2 && key[0] == '\0' && key[1] != '\0';
  if (!character && !scan) fail("a key that is neither a character nor a scan code");
}

// Takes every key there is at `now_ms`; afterwards nothing may be held once the ESC wait since
// the last byte has passed.
void take_keys(KeyDecoder& decoder, std::int64_t now_ms, std::int64_t last_byte_ms,
               std::vector<std::string>& keys) {
  for (std::string key = decoder.next_key(now_ms); !key.empty(); key = decoder.next_key(now_ms)) {
    check_key(key);
    keys.push_back(std::move(key));
  }
  if (now_ms - last_byte_ms >= KeyDecoder::kEscapeWaitMs && decoder.holds_partial()) {
    fail("bytes held after the ESC wait");
  }
}

std::vector<Read> reads_of(const std::uint8_t* data, std::size_t size) {
  std::vector<Read> reads;
  std::int64_t now = 0;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t header = data[at];
    const std::uint8_t split = data[at + 1];
    at += 2;
    Read read;
    const std::size_t length = std::min<std::size_t>(header & 0x1F, size - at);
    read.bytes.assign(reinterpret_cast<const char*>(data + at), length);
    at += length;
    now += kGapsMs[header >> 5];
    read.at_ms = now;
    read.cut = (split & 0x1F) % (length + 1);
    read.ask_after_ms = kGapsMs[split >> 5];
    reads.push_back(std::move(read));
  }
  // Asking for keys never happens after the next read has come.
  for (std::size_t i = 0; i + 1 < reads.size(); ++i) {
    reads[i].ask_after_ms = std::min(reads[i].ask_after_ms, reads[i + 1].at_ms - reads[i].at_ms);
  }
  return reads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<Read> reads = reads_of(data, size);
  if (reads.empty()) return 0;
  const std::int64_t end_ms = reads.back().at_ms + KeyDecoder::kEscapeWaitMs;

  // Each terminal read fed at once; keys asked for only at the end.
  std::vector<std::string> whole_keys;
  {
    KeyDecoder decoder;
    std::int64_t last_byte_ms = 0;
    for (std::size_t i = 0; i < reads.size();) {
      std::string bytes;
      const std::int64_t at_ms = reads[i].at_ms;
      for (; i < reads.size() && reads[i].at_ms == at_ms; ++i) bytes += reads[i].bytes;
      decoder.feed(bytes, at_ms);
      if (!bytes.empty()) last_byte_ms = at_ms;
    }
    take_keys(decoder, end_ms, last_byte_ms, whole_keys);
  }

  // Every read fed in two pieces, keys asked for after each.
  std::vector<std::string> split_keys;
  {
    KeyDecoder decoder;
    std::int64_t last_byte_ms = 0;
    for (const Read& read : reads) {
      const std::string_view bytes(read.bytes);
      decoder.feed(bytes.substr(0, read.cut), read.at_ms);
      if (read.cut > 0) last_byte_ms = read.at_ms;
      take_keys(decoder, read.at_ms, last_byte_ms, split_keys);
      decoder.feed(bytes.substr(read.cut), read.at_ms);
      if (read.cut < bytes.size()) last_byte_ms = read.at_ms;
      take_keys(decoder, read.at_ms + read.ask_after_ms, last_byte_ms, split_keys);
    }
    take_keys(decoder, end_ms, last_byte_ms, split_keys);
  }

  if (whole_keys != split_keys) fail("the keys depend on how the reads were split");
  return 0;
}
