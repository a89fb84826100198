// Writes a small QUORVAN.ZEM for trying plovrix out: records with codes, records with blank
// codes, and fields holding the bytes 0x00 and 0xFF.
#include <cstdio>
#include <cstring>
#include <string>

// Builds fixed 55-byte records in memory, then writes them back to back, with no separators, to
// the path in the sole argument.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample FILE\n");
    return 2;
  }
  struct Sample {
    const char* code;
    const char* text;
  };
  const Sample samples[] = {{"A100001", "first record"},  {"       ", "blank code: not carried"},
                            {"B200002", "second record"}, {"C300003", "holds 0x00 and 0xFF"},
                            {"       ", "blank again"},   {"D400004", "last record"}};
  std::string bytes;
  int number = 0;
  for (const Sample& sample : samples) {
    char record[55];
    std::memset(record, ' ', sizeof record);
    record[0] = 'L';
    std::memcpy(record + 1, sample.code, 7);
    // Eight digits fill bytes 8 to 15; the terminating NUL lands on byte 16, so the "ABCDE" copy
    // must come afterwards to overwrite it.
    std::snprintf(record + 8, 9, "%08d", ++number);
    std::memcpy(record + 16, "ABCDE", 5);
    std::memcpy(record + 21, "NINEBYTES", 9);
    // Text has 25 bytes, 30 to 54; a longer one would overrun the record.
    std::memcpy(record + 30, sample.text, std::strlen(sample.text));
    // The fourth text ends at byte 48, so these two bytes replace only padding.
    if (number == 4) {
      record[54] = '\xFF';
      record[53] = '\0';
    }
    bytes.append(record, sizeof record);
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  // Buffered data may fail to reach disk until fclose, so its result counts too.
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
