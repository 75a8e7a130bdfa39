#include "core/sram.h"

SMultiCart MultiCart;
