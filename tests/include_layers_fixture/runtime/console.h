#include "runtime/platform/terminal.h"
