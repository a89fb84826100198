#include "convert/conversion_pass.h"

#include <cstdint>
#include <string_view>

#include "convert/zemb_record.h"
#include "runtime/console.h"
#include "runtime/number_display.h"
#include "runtime/program_end.h"
#include "runtime/record_file.h"
#include "screens/start_screen.h"

namespace plovrix {

namespace {

constexpr int kOldFileNumber = 1;
constexpr int kNewFileNumber = 2;
constexpr int kOldRecordLength = static_cast<int>(ZembRecord55::kLength);
constexpr int kNewRecordLength = static_cast<int>(ZembRecord56::kLength);

// The progress line of each record: "- Processing ZEMB code# " and the code, at row 9.
constexpr std::string_view kProgressLabel = "- Processing ZEMB code# ";

}  // namespace

void run_conversion(Console& console, RecordFile& files) {
  ZembRecord55 old_record;
  ZembRecord56 new_record;

  show_title_block(console);
  console.print_line("");
  console.print_line("- Opening original file (QUORVAN.ZEM)");
  files.open_random("QUORVAN.ZEM", kOldFileNumber, kOldRecordLength);
  console.print_line("- Figuring out total number of records");
  console.print_text("- Total record to process: ");
  const std::int32_t total =
      static_cast<std::int32_t>(files.file_size(kOldFileNumber) / kOldRecordLength);
  console.print_line(long_to_display(total));
  console.print_line("- Opening NEW.ZEM file");
  files.open_random("NEW.ZEM", kNewFileNumber, kNewRecordLength);
  // A NEW.ZEM left by an earlier run would keep its records in the slots this run skips and after
  // its last record: empty it, so that it holds this run's records only.
  files.empty_file(kNewFileNumber);

  Console::RepeatedLine progress(9, 1, kProgressLabel);
  std::int32_t visited = 0;
  for (std::int32_t n = 1; n <= total; ++n) {
    files.read_record(kOldFileNumber, n, old_record.bytes);
    console.print_repeated_line(progress, field_to_text(old_record.code()));
    ++visited;
    if (has_blank_code(old_record)) continue;
    upgrade_record(old_record, new_record);
    files.write_record(kNewFileNumber, n, new_record.bytes);
  }

  console.print_line("");
  console.print_text("- No of Records Processed: ");
  console.print_line(single_to_display(single_of_count(visited)));
  console.print_line("- Closing all files");
  console.print_line("");
  console.print_line("(Don't forget to rename the NEW.ZEM to QUORVAN.ZEM)");
  files.close_all();
  end_program();
}

}  // namespace plovrix
