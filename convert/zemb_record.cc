#include "convert/zemb_record.h"

#include "runtime/record_file.h"
#include "runtime/text.h"

namespace plovrix {

bool has_blank_code(const ZembRecord55& record) {
  return texts_equal(field_to_text(record.code()), "       ");
}

void upgrade_record(const ZembRecord55& old, ZembRecord56& upgraded) {
  // Field by field, so that every byte of the new record is written: text9 takes one blank more.
  assign_fixed(old.lead(), upgraded.lead());
  assign_fixed(old.code(), upgraded.code());
  assign_fixed(old.text8(), upgraded.text8());
  assign_fixed(old.text5(), upgraded.text5());
  assign_fixed(old.text9(), upgraded.text10());
  assign_fixed(old.text25(), upgraded.text25());
}

}  // namespace plovrix
