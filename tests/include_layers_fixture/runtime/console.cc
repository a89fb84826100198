#include "console.h"

#include <runtime/platform/terminal.h>

#include <vector>
