#include "table/text_width.h"
