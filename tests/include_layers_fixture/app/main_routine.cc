#include "main_routine.h"

#include "../convert/conversion_pass.h"
