#include "screens/start_screen.h"
