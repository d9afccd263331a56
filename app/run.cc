#include "app/kelvara_config.h"
