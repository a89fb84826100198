#include "../runtime/console.h"
