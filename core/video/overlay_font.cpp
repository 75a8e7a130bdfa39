// The overlay font and the crosshair pictures. Glyphs are authored as ink only (at most 5 x 7 pixels, placed
// at column 1 and row 1 of their 8 x 9 cell); the black outline is every blank pixel that touches ink above,
// below, left or right, so the table below is all that a new glyph needs. Crosshairs are built from their
// shapes, with the same kind of outline where a picture is outlined.
#include <array>

#include "core/video/overlay.h"

namespace
{

// Builds two constant character tables at compile time, a font sheet and a set of crosshair
// pictures. MakeCell turns one glyph's ink string into an outlined cell, and MakeFont copies it to
// the place in the sheet that the character code gives. For the crosshairs, Shape::At answers for
// one pixel from its position relative to the centre, MakePicture runs it over the whole square
// and adds the outline, and MakePictures collects the slots. The two halves share no data, and
// nothing is computed at run time.
struct Glyph
{
    // Must be 32 or more: MakeFont subtracts 32 and divides, and a code of 17 to 31 would truncate
    // to group 0 and overwrite a glyph there. Unsigned, so that the katakana codes above 127 stay
    // positive.
    unsigned char Code;
    // Blank rows and columns at the end may be left out, and rows may differ in length. Leading
    // separators lower a glyph: "///###" puts its three pixels in ink row 3, which is cell row 4.
    const char* Ink; // rows top down, separated by '/'; '#' is ink
};

// ASCII 33-126 and the half-width katakana 161-223 of JIS X 0201; every other character is blank.
constexpr Glyph kGlyphs[] = {
    {'!', "#/#/#/#//#"},
    {'"', "#.#/#.#"},
    {'#', "/.#.#./#####/.#.#./#####/.#.#."},
    {'$', ".#../.###/#.#./.##./..##/###./.#.."},
    {'%', "#..#/...#/..#./.#../#.../#..#"},
    {'&', ".#../#.#./.#../#.##/#.#./.#.#"},
    {'\'', "#/#"},
    {'(', ".#/#./#./#./#./.#"},
    {')', "#./.#/.#/.#/.#/#."},
    {'*', "/#.#/.#./#.#"},
    {'+', "/.#./###/.#."},
    {',', "/////.#/#."},
    {'-', "///###"},
    {'.', "/////#"},
    {'/', "..#/..#/.#./.#./#../#.."},
    {'0', ".#./#.#/#.#/#.#/#.#/.#."},
    {'1', ".#./##./.#./.#./.#./###"},
    {'2', ".#./#.#/..#/.#./#../###"},
    {'3', "##./..#/.#./..#/..#/##."},
    {'4', "#.#/#.#/#.#/###/..#/..#"},
    {'5', "###/#../##./..#/..#/##."},
    {'6', ".##/#../##./#.#/#.#/.#."},
    {'7', "###/..#/..#/.#./.#./.#."},
    {'8', ".#./#.#/.#./#.#/#.#/.#."},
    {'9', ".#./#.#/#.#/.##/..#/##."},
    {':', "//#///#"},
    {';', "//.#///.#/#."},
    {'<', "/..#/.#./#../.#./..#"},
    {'=', "//###//###"},
    {'>', "/#../.#./..#/.#./#.."},
    {'?', ".#./#.#/..#/.#.//.#."},
    {'@', ".##./#..#/#.##/#.##/#.../.###"},
    {'A', ".##./#..#/#..#/####/#..#/#..#"},
    {'B', "###./#..#/###./#..#/#..#/###."},
    {'C', ".###/#.../#.../#.../#.../.###"},
    {'D', "###./#..#/#..#/#..#/#..#/###."},
    {'E', "####/#.../###./#.../#.../####"},
    {'F', "####/#.../###./#.../#.../#..."},
    {'G', ".###/#.../#.##/#..#/#..#/.###"},
    {'H', "#..#/#..#/####/#..#/#..#/#..#"},
    {'I', "###/.#./.#./.#./.#./###"},
    {'J', "..##/...#/...#/...#/#..#/.##."},
    {'K', "#..#/#.#./##../#.#./#..#/#..#"},
    {'L', "#.../#.../#.../#.../#.../####"},
    {'M', "#...#/##.##/#.#.#/#...#/#...#/#...#"},
    {'N', "#..#/##.#/#.##/#..#/#..#/#..#"},
    {'O', ".##./#..#/#..#/#..#/#..#/.##."},
    {'P', "###./#..#/#..#/###./#.../#..."},
    {'Q', ".##./#..#/#..#/#..#/#.#./.#.#"},
    {'R', "###./#..#/#..#/###./#.#./#..#"},
    {'S', ".###/#.../.##./...#/...#/###."},
    {'T', "#####/..#../..#../..#../..#../..#.."},
    {'U', "#..#/#..#/#..#/#..#/#..#/.##."},
    {'V', "#...#/#...#/#...#/.#.#./.#.#./..#.."},
    {'W', "#...#/#...#/#.#.#/#.#.#/##.##/#...#"},
    {'X', "#..#/#..#/.##./.##./#..#/#..#"},
    {'Y', "#...#/#...#/.#.#./..#../..#../..#.."},
    {'Z', "####/...#/..#./.#../#.../####"},
    {'[', "##/#./#./#./#./##"},
    {'\\', "#../#../.#./.#./..#/..#"},
    {']', "##/.#/.#/.#/.#/##"},
    {'^', ".#./#.#"},
    {'_', "//////####"},
    {'`', "#./.#"},
    {'a', "//.###/#..#/#..#/.###"},
    {'b', "#.../#.../###./#..#/#..#/###."},
    {'c', "//.##/#../#../.##"},
    {'d', "...#/...#/.###/#..#/#..#/.###"},
    {'e', "//.##./####/#.../.###"},
    {'f', "..#/.#./###/.#./.#./.#."},
    {'g', "//.###/#..#/.###/...#/.##."},
    {'h', "#.../#.../###./#..#/#..#/#..#"},
    {'i', ".#.//##./.#./.#./###"},
    {'j', "..#//.##/..#/..#/..#/##."},
    {'k', "#.../#.../#..#/#.#./###./#..#"},
    {'l', "##./.#./.#./.#./.#./###"},
    {'m', "//##.#./#.#.#/#.#.#/#.#.#"},
    {'n', "//###./#..#/#..#/#..#"},
    {'o', "//.##./#..#/#..#/.##."},
    {'p', "//###./#..#/###./#.../#..."},
    {'q', "//.###/#..#/.###/...#/...#"},
    {'r', "//#.##/##../#.../#..."},
    {'s', "//.###/##../..##/###."},
    {'t', ".#./.#./###/.#./.#./..#"},
    {'u', "//#..#/#..#/#..#/.###"},
    {'v', "//#.#/#.#/#.#/.#."},
    {'w', "//#...#/#.#.#/#.#.#/.#.#."},
    {'x', "//#..#/.##./.##./#..#"},
    {'y', "//#..#/#..#/.###/...#/.##."},
    {'z', "//####/..#./.#../####"},
    {'{', ".##/.#./#../.#./.#./.##"},
    {'|', "#/#/#/#/#/#/#"},
    {'}', "##./.#./..#/.#./.#./##."},
    {'~', "//.#.#/#.#."},
    // Half-width katakana: punctuation, the small kana, the long-vowel mark, the kana, the voicing marks.
    {0xA1, "////.#./#.#/.#."},
    {0xA2, "###/#../#../#.."},
    {0xA3, "///..#/..#/..#/###"},
    {0xA4, "/////#./.#"},
    {0xA5, "///#"},
    {0xA6, "#####/....#/#####/....#/...#./.##.."},
    {0xA7, "//####/...#/.##./.#../#..."},
    {0xA8, "//...#/..#./.##./#.#./..#."},
    {0xA9, "//..#./####/#..#/...#/..#."},
    {0xAA, "///###/.#./.#./###"},
    {0xAB, "//..#./####/..#./.##./#.#."},
    {0xAC, "//.#../####/.#.#/..#./..#."},
    {0xAD, "///###./..#./..#./####"},
    {0xAE, "//###/..#/###/..#/###"},
    {0xAF, "//#.#.#/#.#.#/....#/...#./.##.."},
    {0xB0, "///#####"},
    {0xB1, "#####/....#/..##./..#../..#../.#..."},
    {0xB2, "....#/...#./..##./.#.#./#..#./...#."},
    {0xB3, "..#../#####/#...#/....#/...#./.##.."},
    {0xB4, "/#####/..#../..#../..#../#####"},
    {0xB5, "...#./#####/...#./..##./.#.#./#..#."},
    {0xB6, ".#.../#####/.#..#/.#..#/#...#/#..#."},
    {0xB7, "..#../#####/..#../#####/..#../..#.."},
    {0xB8, ".#.../.####/#...#/....#/...#./.##.."},
    {0xB9, ".#.../.####/#..#./...#./...#./..#.."},
    {0xBA, "#####/....#/....#/....#/....#/#####"},
    {0xBB, ".#.#./#####/.#.#./...#./...#./.##.."},
    {0xBC, "##.../...../##..#/....#/...#./###.."},
    {0xBD, "#####/....#/...#./..#../.#.#./#...#"},
    {0xBE, ".#.../#####/.#..#/.#.#./.#.../..###"},
    {0xBF, "#...#/#...#/....#/...#./..#../##..."},
    {0xC0, ".#.../.####/#...#/.#.#./...#./.##.."},
    {0xC1, "...##/###../..#../#####/..#../.#..."},
    {0xC2, "#.#.#/#.#.#/....#/....#/...#./.##.."},
    {0xC3, "#####//#####/..#../..#../.#..."},
    {0xC4, ".#.../.#.../.##../.#.#./.#.../.#..."},
    {0xC5, "..#../#####/..#../..#../..#../.#..."},
    {0xC6, "/.####///#####"},
    {0xC7, "#####/....#/.#.#./..#../.#.#./#...."},
    {0xC8, "..#../#####/...#./..#../.###./#.#.#"},
    {0xC9, "....#/....#/...#./...#./..#../##..."},
    {0xCA, "/.#.#./.#..#/#...#/#...#"},
    {0xCB, "#..../#..##/###../#..../#..../.####"},
    {0xCC, "#####/....#/....#/...#./..#../##..."},
    {0xCD, "/.#../#.#./...#./....#"},
    {0xCE, "..#../#####/..#../#.#.#/#.#.#/..#.."},
    {0xCF, "#####/....#/...#./#.#../.#.../..#.."},
    {0xD0, "###../...##/###../...##/##.../..###"},
    {0xD1, "..#../..#../.#.../.#.#./#...#/#####"},
    {0xD2, "....#/....#/#.##./.##../.#.#./#...."},
    {0xD3, "#####/..#../#####/..#../..#../..###"},
    {0xD4, ".#.../#####/.#..#/.#.#./..#../..#.."},
    {0xD5, "/###../..#../..#../..#../#####"},
    {0xD6, "#####/....#/#####/....#/....#/#####"},
    {0xD7, "#####//#####/....#/...#./.##.."},
    {0xD8, "#..#/#..#/#..#/...#/..#./##.."},
    {0xD9, ".#.#./.#.#./.#.#./.#.#./#..##/#..#."},
    {0xDA, "#..../#..../#..../#...#/#..#./###.."},
    {0xDB, "#####/#...#/#...#/#...#/#...#/#####"},
    {0xDC, "#####/#...#/....#/...#./..#../##..."},
    {0xDD, "#..../.#..#/....#/...#./..#../##..."},
    {0xDE, "#.#./.#.#"},
    {0xDF, ".#./#.#/.#."},
};

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 9;

using Cell = std::array<std::array<char, kCellWidth>, kCellHeight>;

// The cell of a glyph: ink at column 1 + c and row 1 + r, then the outline around it.
constexpr Cell MakeCell(const char* ink)
{
    Cell cell{};
    for (auto& row : cell)
        row.fill(' ');
    int r = 0, c = 0;
    for (const char* p = ink; *p; p++)
    {
        if (*p == '/')
        {
            // A separator takes up no column, so the c++ below is skipped; otherwise the rows
            // after the first would start one pixel to the right.
            r++;
            c = 0;
            continue;
        }
        // Ink past 7 rows or 5 columns is dropped without an error, which keeps the outline of the
        // rest inside the cell. Any other character just moves on a column.
        if (*p == '#' && r < 7 && c < 5)
            cell[1 + r][1 + c] = '#';
        c++;
    }
    Cell outlined = cell;
    for (int y = 0; y < kCellHeight; y++)
        for (int x = 0; x < kCellWidth; x++)
        {
            // Ink has to be left alone here, as a pixel inside a stroke touches ink too and would
            // turn into outline.
            if (cell[y][x] == '#')
                continue;
            // The bounds tests come first so that an edge pixel does not read outside the cell.
            // Diagonal contact does not count: the single dot of '.' at row 6, column 1 gets marks
            // at rows 5 and 7 and at columns 0 and 2, while its four corners stay blank.
            const bool touches = (y > 0 && cell[y - 1][x] == '#') || (y + 1 < kCellHeight && cell[y + 1][x] == '#') ||
                                 (x > 0 && cell[y][x - 1] == '#') || (x + 1 < kCellWidth && cell[y][x + 1] == '#');
            if (touches)
                outlined[y][x] = '.';
        }
    return outlined;
}

// Places each listed glyph by its code, so the order of kGlyphs does not matter. A code that is
// not listed keeps the blanks of the first loop; one listed twice would show the later entry,
// because whole cells are copied.
constexpr std::array<std::array<char, kFontRowChars + 1>, kFontRows> MakeFont()
{
    std::array<std::array<char, kFontRowChars + 1>, kFontRows> font{};
    for (auto& row : font)
    {
        row.fill(' ');
        // The 129th character ends the row as a C string. This must follow the fill, which covers
        // that element too.
        row[kFontRowChars] = '\0';
    }
    for (const Glyph& g : kGlyphs)
    {
        const Cell cell = MakeCell(g.Ink);
        // For 'A', code 65, (65 - 32) / 16 is group 2 and 65 & 15 is 1, so its cell takes rows
        // 18-26 and columns 8-15.
        const int group = (g.Code - 32) / 16;
        const int column = kCellWidth * (g.Code & 15);
        for (int y = 0; y < kCellHeight; y++)
            for (int x = 0; x < kCellWidth; x++)
                font[kCellHeight * group + y][column + x] = cell[y][x];
    }
    return font;
}

// Crosshairs: the picture of a slot from its shape, d = (row, column) from the centre (-7 to 7).
using Picture = std::array<char, kCrosshairSide * kCrosshairSide + 1>;

constexpr int Abs(int v) { return v < 0 ? -v : v; }
constexpr int Max(int a, int b) { return a > b ? a : b; }

// What a slot shows at (r, c): '#' foreground, '.' background, 'o' where the outline may go, ' ' nothing.
// An outlined picture gets its background on every blank pixel next to the foreground, diagonals included.
struct Shape
{
    int Slot;

    // For the slots listed here At gives '#' and ' ' and nothing else; their background comes from
    // MakePicture. Slots 1, 6-9, 13 and 16 place their own background in At instead, and slot 14
    // has none.
    constexpr bool Outlined() const
    {
        switch (Slot)
        {
        case 2: case 3: case 4: case 5: case 10: case 11: case 12: case 15:
            return true;
        default:
            return false;
        }
    }

    constexpr char At(int r, int c) const
    {
        // Absolute values make the pictures symmetrical in all four quarters; slot 1 alone also
        // looks at the sign of c. far counts square rings: far == 3 is the edge of a 7 x 7 square.
        const int ar = Abs(r), ac = Abs(c), far = Max(ar, ac);
        const bool plus = r == 0 || c == 0;
        const bool diagonal = ar == ac;
        const int d2 = r * r + c * c;
        switch (Slot)
        {
        case 1:
            return (r == 0 && c == 0) ? '#' : (r == 0 && c == 1) ? '.' : ' ';
        case 2:
            return plus && far <= 3 ? '#' : ' ';
        case 3:
            return plus ? '#' : ' ';
        case 4:
            return diagonal && ar <= 3 ? '#' : ' ';
        // Ends at 6 so that the outline around the tips, at 7, still fits inside the picture.
        case 5:
            return diagonal && ar <= 6 ? '#' : ' ';
        case 6:
            return diagonal && ar <= 3 ? '#' : plus && far <= 3 ? '.' : ' ';
        case 7:
            return diagonal && ar <= 6 ? '#' : plus ? '.' : ' ';
        // A diamond, through (7, 0) and (3, 4) for example, with a centre dot. The background arms
        // stop one pixel short of its points.
        case 8:
            return (ar + ac == 7 || (r == 0 && c == 0)) ? '#' : plus && ar + ac < 7 ? '.' : ' ';
        // A thin ring: (7, 0) gives 49 and (5, 5) gives 50, both within 43-56, while (5, 4) gives
        // 41 and stays out. Along the arms 6 squared is 36, so the background runs right up to the
        // ring.
        case 9:
            return ((d2 >= 43 && d2 <= 56) || (r == 0 && c == 0)) ? '#' : plus && d2 < 43 ? '.' : ' ';
        case 10:
            return (far == 3 || (plus && far >= 3)) ? '#' : ' ';
        case 11:
            return plus && far >= 3 ? '#' : ' ';
        case 12:
            return diagonal && ar >= 3 ? '#' : ' ';
        case 13:
            return diagonal && ar >= 3 ? '#' : plus && far >= 3 ? '.' : ' ';
        case 14:
            return ((ar == 7 && ac >= 4) || (ac == 7 && ar >= 4) || (plus && far <= 1)) ? '#' : ' ';
        case 15:
            return ((ar == 3 && ac >= 3) || (ac == 3 && ar >= 3)) ? '#' : ' ';
        case 16:
            return plus ? '#' : far == 4 ? '.' : ' ';
        default:
            return ' ';
        }
    }
};

constexpr Picture MakePicture(int slot)
{
    Picture p{};
    p.fill(' ');
    p[kCrosshairSide * kCrosshairSide] = '\0';
    const Shape shape{slot};
    for (int r = -7; r <= 7; r++)
        for (int c = -7; c <= 7; c++)
        {
            char ch = shape.At(r, c);
            // Only blanks are looked at, so an outline cannot cover foreground. The inner break
            // and the ch test of the outer loop end the search at the first foreground neighbour.
            if (ch == ' ' && shape.Outlined())
                for (int dr = -1; dr <= 1 && ch == ' '; dr++)
                    for (int dc = -1; dc <= 1; dc++)
                    {
                        const int rr = r + dr, cc = c + dc;
                        // At has no limits of its own: slot 3 would answer '#' at (8, 0) as well.
                        // The range test lets only neighbours inside the picture count.
                        if (rr >= -7 && rr <= 7 && cc >= -7 && cc <= 7 && shape.At(rr, cc) == '#')
                        {
                            ch = '.';
                            break;
                        }
                    }
            // Shifts the centre-based position to row-major order: the centre (0, 0) becomes 7 *
            // 15 + 7 = 112.
            p[(r + 7) * kCrosshairSide + (c + 7)] = ch;
        }
    return p;
}

constexpr std::array<Picture, kCrosshairSlots> MakePictures()
{
    std::array<Picture, kCrosshairSlots> pictures{};
    for (int slot = 0; slot < kCrosshairSlots; slot++)
    {
        if (slot >= 1 && slot <= 16)
            pictures[slot] = MakePicture(slot);
        else
        {
            // An empty slot is blanks with a terminator, not zero characters, so it has the same
            // form as a drawn one.
            pictures[slot].fill(' ');
            pictures[slot][kCrosshairSide * kCrosshairSide] = '\0';
        }
    }
    return pictures;
}

} // namespace

// constinit makes the build fail unless the table is a compile-time constant, so it is ready
// before any code runs, start-up code of other files included.
constinit const std::array<std::array<char, kFontRowChars + 1>, kFontRows> OverlayFont = MakeFont();
constinit const std::array<Picture, kCrosshairSlots> CrosshairPictures = MakePictures();
