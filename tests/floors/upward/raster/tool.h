// A floor reaching a tool.
#pragma once

#include "tools/examine/script_view.h"
#include <cstdint>
