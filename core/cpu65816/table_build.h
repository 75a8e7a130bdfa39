// Building a 256-entry table as a braced list: KQ7_ALL(X, a) expands to X(a, 0x00), X(a, 0x01), ..., X(a, 0xFF).
#pragma once

// No comma follows the last item, so rows can be joined with commas inside a braced list.
#define KQ7_SIXTEEN(X, a, r)                                                                                      \
    X(a, r + 0x0), X(a, r + 0x1), X(a, r + 0x2), X(a, r + 0x3), X(a, r + 0x4), X(a, r + 0x5), X(a, r + 0x6),      \
        X(a, r + 0x7), X(a, r + 0x8), X(a, r + 0x9), X(a, r + 0xA), X(a, r + 0xB), X(a, r + 0xC), X(a, r + 0xD),  \
        X(a, r + 0xE), X(a, r + 0xF)
// The rows ascend without gaps, so an entry's place in the list equals its opcode: row 0x40,
// column 0xA is element 74, or 0x4A. A table indexed by opcode depends on this order.
#define KQ7_ALL(X, a)                                                                                              \
    KQ7_SIXTEEN(X, a, 0x00), KQ7_SIXTEEN(X, a, 0x10), KQ7_SIXTEEN(X, a, 0x20), KQ7_SIXTEEN(X, a, 0x30),            \
        KQ7_SIXTEEN(X, a, 0x40), KQ7_SIXTEEN(X, a, 0x50), KQ7_SIXTEEN(X, a, 0x60), KQ7_SIXTEEN(X, a, 0x70),        \
        KQ7_SIXTEEN(X, a, 0x80), KQ7_SIXTEEN(X, a, 0x90), KQ7_SIXTEEN(X, a, 0xA0), KQ7_SIXTEEN(X, a, 0xB0),        \
        KQ7_SIXTEEN(X, a, 0xC0), KQ7_SIXTEEN(X, a, 0xD0), KQ7_SIXTEEN(X, a, 0xE0), KQ7_SIXTEEN(X, a, 0xF0)
