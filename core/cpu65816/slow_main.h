// The main CPU's address routines of the slow table.
#pragma once

#include <cstdint>

// The address bank:pointer of [d], operand read through the bus at PB:PC; the caller adds Y for [d],y.
uint32_t Kq7LongIndirectAddress();
// The target of JMP (a,x) (kind 5) or JSR (a,x) (kind 8) in the program bank, operand through the bus.
uint16_t Kq7IndexedIndirectTarget(int kind);
