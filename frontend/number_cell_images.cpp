// The number cell's strip: minus, value and plus segments as base64 PNG text, drawn at two pixels a
// point by tools/make-number-cell-images.py (run it again to change them).
#include "frontend/table_view_cells.h"

// The quoted pieces are adjacent literals, which the language joins with nothing between them, so
// the whole is one unbroken run of base64. Their order and every character matter: PNG chunks
// carry checksums, and a hand edit can make the image unreadable.
const char* const KPTableViewNumberCell::kMinusImageBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAEgAAAA2CAYAAABkxd/2AAACS0lEQVR42u3bXWvTUBjA8X0kP4JX4uU+gh9I0Ks5C14oXikoyoao"
    "m9tU8AVxU4YvW9u0TZO+pE2aJmmbVnh8kqbk0SdzLXhudp7CD0pOLw5/8tLAOWtrS3yu39y8jG6gPeQh0MV5Ya4hQ6cgSwXCgUvo"
    "cPGj0p37sLP3FoyaCWE4guns14V3ZiA8uL64jJIwX75+g+l0pp3CQFmcdGD72S4MgwjieKYlFii7rLxFnDieaq0oUHrP2cI4k8lU"
    "e38Eyp5WcBvvOb4fwHgSa+/vQOmj/PDoGMbjWIxJoOxPYHr2jEYTkaGBkn/I8GL3NUQ4IOZooOT1AU7LBkTRWGRooPTR7ro+hDgg"
    "5mig9EvyCiFyLFAQjATBAiWvFSLHAw0jQbBA/jAUBAs08ENB8ECDQBAskIcHRY4Fcr2hICTQqoH6+KohcjxQ31fiytV1pVTNmwXq"
    "9QdKqA6kat4skNMbKKE6kKp5FwTylFAfSM28WaCu4ymhOpCqebNAHcdVQnUgVfPmgbquIFigdqcvCAm0aqBWuycIFsjGgyLHA7Uc"
    "QbBAlu0IggVq2l1B8EBWVxAskGl1BMECNZodQbDFC5WqCQ2zLTJs+cunz8dQxwExxxZQPdl6CfVGS2TYErxbpXtQwwExV7iIc//N"
    "BzDqtkCFy4A38Cw6Oa2DUbO1d+ZC8oePtqFas7T3z60ISaSKYWnt3M0sDzDSjxMDf9zU0lLboTZKd+HVwTsoV5vaWWlDXRLq8dPn"
    "8P7jEXz/aUC5Yl54siXzf+xZlU29m/AbyocipjMXzY8AAAAASUVORK5CYII=";

// The value segment. This text ends without the = that closes the other two: base64 turns three
// bytes into four characters, so this image's byte count divides by three while theirs leave two
// bytes over. The different ending does not mean that the text was cut short.
const char* const KPTableViewNumberCell::kBlankImageBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAIAAAAA2CAYAAAAPrZGjAAABHUlEQVR42u3dN47DABADQP4fV1x5j3NUtCwrR8sGePsPshiC9YL9"
    "4uf3j6YLPoL4AI7Pl6YLx/Gh6cL7/aHpigEcNF3Y94OmC9v+punCtkUxWVjXnaYLS4TpwrJsNF2YI0wX5nml6cI0rTRdGKeFpgvj"
    "GMVkYRhnmi70w0zThb6faLrQRZgutN1I0+UBqA+gaQeaLjRNFJOFV9PTdKF+9TRdMYCOpgvPuqPpQlW3NF2onlFMFh5VQ9PlAagP"
    "oHy8aLpQRJguFGVN04W8qGm6kBVPmi5keRSThTSvaLqQZBVNF5L0QdOFe4Tpwj0pabpwizBduN4Lmi5cb1FMFi63nKYL52tO0xUD"
    "yGi6cLpkNF04nVOaLr+M8c8gH0HZP0f4tU6L0YHPAAAAAElFTkSuQmCC";

// As with the other two segments, both the characters and the pointer are const and the literal
// lives as long as the program, so users can share it without copying and must not free it. The
// pointer is set by constant initialization, so it is valid even for code that runs before main.
const char* const KPTableViewNumberCell::kPlusImageBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAEYAAAA2CAYAAAB6DO9FAAACcklEQVR42u3bW2vTcBjH8b0kX8KuxMu+hL0gYV55GHiheKWgKBui"
    "bnZTwQNipwwPW9t/uxx6SJs0TZqehL//XTRJffJIhPx5YE8G35vm5tcPaRtYsnH9xm3JIE9VVW2rNjfy/DGB+Tuh2soFs1j+vrSF"
    "YSRFy5D71Xdy5+6DNFBNdeXfMIslm75++54GuviYVVCY+XzJqnEwkXvPD9JnTwWBWbAsheOtfaxWMLPZgm27CU4NwExnc7b5fiDv"
    "JN85W+sw0znrascn8U/5GkwUzdiXOms2Y5iJOsC9lwdvVjDbCcxkyr6zuljBVGOYUB3gnuv68U93AqMum8ui+IIvhgmCqCzIgLm4"
    "RKbo6rVKZlR7IMx4QhIKQ7QHwPjjkCQMhmoPgBn5IUkYDNUeCDMKSEJhiPYAGE+9SBEGQ7UHwLjemCQMhmpPCZMXZqguhynCYKj2"
    "QJihX3jYmy4qHZsBzGA4KjzdMDo2AxhnMCo83TA6NmfAeIWnH6b4zQCm73iFpxtGx2YA03PcwtMNo2MzhOm7JKFvmmgPgOn2hiRh"
    "MFR7Spi8MJ3ugCQMhmoPgLHVixRhMFR7IEzHIQmFIdoDYCzbIQmDodoDYEy7TxIGQ7UHwlh9klAYoj0AxrB6ZSoAc272yswsGKPL"
    "vkbTgP/Ub6sD3Pv85QTeBtI+77Dv6e4reONQSx3g3q2d+/BWM9G2WXf49mP2zYmiZbPt9KwtbyZny/rtrM2WxbZHj/fwG6AbwmJZ"
    "CiX7lvmGMFn181TIhwkK/pBFvWmy6fXRe/Wdci/fYzn1hnFp+/FLyA+fjuWTZy/SIPke5Cof/eMJ898Pi/4BOdPFpW8IDScAAAAA"
    "SUVORK5CYII=";
