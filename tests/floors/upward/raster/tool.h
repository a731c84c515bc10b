// A floor reaching a tool.
#pragma once

#include "tools/inspect/script_view.h"
#include <cstdint>
