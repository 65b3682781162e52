#pragma once
// Integer and list names the protocol clients and jobs share with the phone's headers.
#include "phonetypes.h"
#include "qvaluelist.h"
