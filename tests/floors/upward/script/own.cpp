// Its own floor.
#include "script/compiler.h"
