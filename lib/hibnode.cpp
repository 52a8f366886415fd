#include "hibnode.h"
