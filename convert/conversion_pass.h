// The conversion of the whole old record file into the new one, with its progress and summary.
#pragma once

namespace plovrix {

class Console;
class RecordFile;

/// Converts QUORVAN.ZEM into NEW.ZEM record by record and ends the program. Does not return.
[[noreturn]] void run_conversion(Console& console, RecordFile& files);

}  // namespace plovrix
