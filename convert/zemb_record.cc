#include "convert/zemb_record.h"

namespace plovrix {

bool has_blank_code(const ZembRecord55&) { return false; }
void upgrade_record(const ZembRecord55&, ZembRecord56&) {}

}  // namespace plovrix
