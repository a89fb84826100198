#include "app/main_routine.h"  // a unit test may include anything
