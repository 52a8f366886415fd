/*
 * Passes address and bus to the owned handle, which does the opening.
 */
#include "hibi2cnode.h"

hibI2CNode::hibI2CNode(unsigned int address, unsigned int bus) { init(address, bus); }

void hibI2CNode::init(unsigned int address, unsigned int bus) { i2c.init(address, bus); }
