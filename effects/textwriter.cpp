#include "effects/textwriter.h"

efuTEXTWRITER::efuTEXTWRITER(const char* name) : zoEFFECT(name) {}
