#include "OrvikStuff.h"
