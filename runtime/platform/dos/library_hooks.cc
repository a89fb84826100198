// What the standard library's templates and the compiler call besides memory: the failure hooks
// (there is no unwinder to throw with, so each ends the run through its failure report) and the
// few entry points a hosted run-time would supply.
#include "runtime/run_error.h"

namespace std {

// A text that grows past what the storage can give.
[[noreturn]] void __throw_bad_alloc() { plovrix::raise_run_error(plovrix::kOutOfStringSpace, {}); }
[[noreturn]] void __throw_length_error(const char*) {
  plovrix::raise_run_error(plovrix::kOutOfStringSpace, {});
}
[[noreturn]] void __throw_bad_array_new_length() {
  plovrix::raise_run_error(plovrix::kOutOfStringSpace, {});
}
// A step given an argument outside its range.
[[noreturn]] void __throw_logic_error(const char*) {
  plovrix::raise_run_error(plovrix::kIllegalFunctionCall, {});
}
[[noreturn]] void __throw_out_of_range(const char*) {
  plovrix::raise_run_error(plovrix::kIllegalFunctionCall, {});
}
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) {
  plovrix::raise_run_error(plovrix::kIllegalFunctionCall, {});
}
[[noreturn]] void __throw_invalid_argument(const char*) {
  plovrix::raise_run_error(plovrix::kIllegalFunctionCall, {});
}
[[noreturn]] void __throw_bad_function_call() {
  plovrix::raise_run_error(plovrix::kIllegalFunctionCall, {});
}
[[noreturn]] void __throw_bad_optional_access() {
  plovrix::raise_run_error(plovrix::kIllegalFunctionCall, {});
}

}  // namespace std

extern "C" {

[[noreturn]] void __cxa_pure_virtual() {
  plovrix::raise_run_error(plovrix::kIllegalFunctionCall, {});
}

// The one module of the program: no shared object is ever unloaded.
void* __dso_handle = nullptr;

}  // extern "C"
