#include "start_screen.h"

#include "runtime/console.h"
