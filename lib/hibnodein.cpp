/*
 * Builds an input node whose default pin makes no daemon call.
 */
#include "hibnodein.h"

hibNodeIn::hibNodeIn() : hibNode(), hibCall(), hibState(false), pin() {}
