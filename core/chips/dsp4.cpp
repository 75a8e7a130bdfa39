// The DSP-4's byte protocol, its step dispatch, and the arithmetic, object and sprite commands. A command is
// two bytes, low first; each step of a command takes a fixed number of parameter bytes, and the write of the
// last one runs the step. Result bytes are read back low byte first.
#include "core/chips/dsp4.h"

#include "core/chips/dsp.h"
#include "core/kq7assert.h"

using namespace dsp4;

// Turns the bytes written to the data register into commands and their results into bytes to read
// back. Kq7DSP4Process gathers a command word, then parameter bytes, and calls RunStep once the
// step has all it asked for. The step reads with ReadWord, appends with PutByte and PutWord, and
// either ends the command or calls Continue to ask for more. All state is in this one record, so
// sprite counts, row counts and the high table outlive a command: 0003 or 000E sets up the rows,
// 0005 the table, 000B and 0009 fill them, and 0006 returns the table.
SDSP4 DSP4;

const std::array<int16_t, 16> DSP4NibbleTable = {
    0x0000,  0x0030,  0x0060,  0x0090,  0x00C0,  0x00F0,  0x0120,  0x0150,
    -0x0180, -0x0150, -0x0120, -0x00F0, -0x00C0, -0x0090, -0x0060, -0x0030,
};

// Quotients are cut, not rounded (32768 / 3 gives 10922), and 32768 itself does not fit a signed
// word, so entry 1 wraps to -32768.
const std::array<int16_t, 64> DSP4DivTable = {
    0,    -32768, 16384, 10922, 8192, 6553, 5461, 4681, 4096, 3640, 3276, 2978, 2730, 2520, 2340, 2184,
    2048, 1927,   1820,  1724,  1638, 1560, 1489, 1424, 1365, 1310, 1260, 1213, 1170, 1129, 1092, 1057,
    1024, 992,    963,   936,   910,  885,  862,  840,  819,  799,  780,  762,  744,  728,  712,  697,
    682,  668,    655,   642,   630,  618,  606,  595,  585,  574,  564,  555,  546,  537,  528,  520,
};

namespace dsp4
{

// The cursor is shared with Skip, so the order of calls is the order of the parameters. Keep each
// call in its own declarator or statement: as arguments of one call their order would not be
// fixed.
int16_t ReadWord()
{
    SDSP4& d = DSP4;
    const int32_t i = d.in_index;
    d.in_index = i + 2;
    return static_cast<int16_t>(d.parameters[i & 0x1FF] | d.parameters[(i + 1) & 0x1FF] << 8);
}

void Skip(int32_t bytes)
{
    DSP4.in_index += bytes;
}

void PutByte(uint8_t byte)
{
    SDSP4& d = DSP4;
    if (d.out_count >= kDSP4BufferSize) return;
    d.output[d.out_count++] = byte;
}

// Only the low 16 bits go out, so callers may pass a 32-bit value unmasked.
void PutWord(int32_t word)
{
    PutByte(static_cast<uint8_t>(word));
    PutByte(static_cast<uint8_t>(word >> 8));
}

// Call it after the step's last ReadWord, since it rewinds the cursor. A step that does not call
// it ends the command, because RunStep has already set waiting4command. Results already appended
// stay pending.
void Continue(int8_t logic, int32_t bytes)
{
    SDSP4& d = DSP4;
    d.waiting4command = 0;
    d.in_count = bytes;
    d.in_index = 0;
    d.Logic = logic;
}

} // namespace dsp4

int32_t Kq7DSP4ReadLong()
{
    // Through uint16_t, a low word such as 0x8000 does not spread its sign over the high half:
    // 0x8000 then 0x0001 gives 0x00018000.
    const uint16_t low = static_cast<uint16_t>(ReadWord());
    const uint16_t high = static_cast<uint16_t>(ReadWord());
    return static_cast<int32_t>(static_cast<uint32_t>(high) << 16 | low);
}

void Kq7DSP4EmitSprite(bool& draw, int16_t x, int16_t y, int16_t attribute, uint8_t size, bool terminate)
{
    SDSP4& d = DSP4;
    // Rows wrap at 32: y = 71 is row 8, and y = -5 is row 31, whose next row is 0.
    const int row = (y >> 3) & 31;
    const int next = (row + 1) & 31;
    if (y >= 0 && (y & 0x1FF) >= 235) draw = false;
    if (size != 0)
    {
        // A large sprite takes two places in both rows. With a limit of 33 it still fits at a
        // count of 31, but not at 32.
        if (d.OAM_Row[row] + 1 >= d.OAM_RowMax || d.OAM_Row[next] + 1 >= d.OAM_RowMax) draw = false;
    }
    else if (d.OAM_Row[row] >= d.OAM_RowMax)
        draw = false;
    if (d.sprite_count >= 128) draw = false;

    if (!draw)
    {
        if (terminate) PutWord(0x0000);
        return;
    }
    if (size != 0)
    {
        // Counts rise only after every test has passed, so a refused sprite uses no place in a row
        // or in the table.
        d.OAM_Row[row] = Low16(d.OAM_Row[row] + 2);
        d.OAM_Row[next] = Low16(d.OAM_Row[next] + 2);
    }
    else
        d.OAM_Row[row] = Low16(d.OAM_Row[row] + 1);
    PutByte(0x01);
    PutByte(0x00);
    PutByte(static_cast<uint8_t>(x));
    PutByte(static_cast<uint8_t>(y));
    PutWord(attribute);
    d.sprite_count = Low16(d.sprite_count + 1);

    // Two high-table bits: x beyond 255, and the size. The table has 16 words: no bit lands past it.
    if (d.OAM_index >= 0 && d.OAM_index < kDSP4HighTableWords && d.OAM_bits >= 0 && d.OAM_bits < 16)
    {
        uint16_t& word = d.OAM_attr[d.OAM_index];
        // The cast makes a negative x count as beyond 255: x = -3 sends the byte 0xFD and sets
        // this bit, which gives a 9-bit position.
        if (static_cast<uint16_t>(x) > 255) word = static_cast<uint16_t>(word | 1u << d.OAM_bits);
        if (size != 0) word = static_cast<uint16_t>(word | 1u << (d.OAM_bits + 1));
    }
    d.OAM_bits = Low16(d.OAM_bits + 2);
    // Eight sprites fill a word, so 128 sprites fill exactly 16 words and leave OAM_index at 16.
    if (d.OAM_bits >= 16)
    {
        d.OAM_bits = 0;
        d.OAM_index = Low16(d.OAM_index + 1);
    }
}

namespace
{

// ---- Arithmetic ----

// a x b at 32 bits, doubled and halved again: the product's top bit is copied down.
void Multiply()
{
    const int16_t a = ReadWord();
    const int16_t b = ReadWord();
    // Only -32768 x -32768 is changed by this: 0x40000000 becomes 0xC0000000. Every other product
    // is small enough to survive the doubling.
    const int32_t p = Shl32(Mul32(a, b), 1) >> 1;
    PutWord(p);
    PutWord(p >> 16);
}

void Nibbles()
{
    // Of the three words only the middle one counts. For 0x1234 the digits are taken as 2, 1, 4,
    // 3, giving 0x60, 0x30, 0xC0, 0x90.
    Skip(2);
    const uint16_t w = static_cast<uint16_t>(ReadWord());
    Skip(2);
    for (int shift : {8, 12, 0, 4})
        PutWord(DSP4NibbleTable[(w >> shift) & 15]);
}

// Bits 14-17 of w x 341: w / 48, four bits.
int Scale341(int16_t w)
{
    // 49 x 341 = 16709 gives 1, while 48 x 341 = 16368 still gives 0. A negative word keeps its
    // low four bits: -48 gives -1, stored as 15.
    return (Mul32(w, 341) >> 14) & 15;
}

void PackNibbles()
{
    const int16_t w0 = ReadWord(), w1 = ReadWord(), w2 = ReadWord(), w3 = ReadWord();
    PutByte(static_cast<uint8_t>(Scale341(w1) << 4 | Scale341(w0)));
    PutByte(static_cast<uint8_t>(Scale341(w3) << 4 | Scale341(w2)));
}

// ---- Sprites ----

void ClearRows(int16_t rowMax)
{
    // Row counts only grow while sprites are emitted, so this must run before each new set. A
    // limit of 33 lets a row take 33 small sprites or 16 large ones.
    DSP4.OAM_RowMax = rowMax;
    for (int16_t& row : DSP4.OAM_Row)
        row = 0;
}

void StartSprites()
{
    SDSP4& d = DSP4;
    // The count, word index and bit position advance together, one sprite being two bits, so they
    // are reset together. The row counts are left alone.
    d.sprite_count = 0;
    for (uint16_t& word : d.OAM_attr)
        word = 0;
    d.OAM_index = 0;
    d.OAM_bits = 0;
}

void HighTable()
{
    for (uint16_t word : DSP4.OAM_attr)
        PutWord(word);
}

void OneSprite()
{
    const int16_t x = ReadWord(), y = ReadWord(), attribute = ReadWord();
    DSP4.out_count = 0;
    bool draw = true;
    // With terminate set there is always an answer: six bytes starting with 0x01 for a drawn
    // sprite, or the two bytes of 0x0000 for a refused one.
    Kq7DSP4EmitSprite(draw, x, y, attribute, 0, true);
}

// ---- Objects (0009) ----

enum ObjectStep : int8_t
{
    // Values of Logic, with 0 for ObjectWindow. An object goes from raster to plane and plane
    // size, or to roadside, then alternates between part and draw until a part word ends it.
    kObjectRaster = 1,
    kObjectPlane = 2,
    kObjectPlaneSize = 3,
    kObjectRoadside = 4,
    kObjectPart = 5,
    kObjectDraw = 6,
};

void ObjectWindow()
{
    SDSP4& d = DSP4;
    d.viewport_cx = ReadWord();
    d.viewport_cy = ReadWord();
    Skip(2);
    d.viewport_left = ReadWord();
    d.viewport_right = ReadWord();
    d.viewport_top = ReadWord();
    d.viewport_bottom = ReadWord();
    d.poly_bottom[0][0] = Low16(d.viewport_bottom - d.viewport_cy);
    // Starts at 256 so that the first raster line below that sets sprite_clipy.
    d.poly_raster[0][0] = 256;
    Continue(kObjectRaster, 4);
}

void ObjectRaster()
{
    SDSP4& d = DSP4;
    d.raster = ReadWord();
    // The clip line follows the smallest raster so far and never moves back down within a command.
    // With viewport_bottom 200 and poly_bottom 100, raster 60 puts it at 160.
    if (d.raster < d.poly_raster[0][0])
    {
        d.sprite_clipy = Low16(d.raster + d.viewport_bottom - d.poly_bottom[0][0]);
        d.poly_raster[0][0] = d.raster;
    }
    d.distance = ReadWord();
    // The word is either a marker or the distance itself. The cast is needed because 0x8000 and
    // 0x9000 are negative as int16_t and would not match. 0x8000 ends the command by not calling
    // Continue.
    switch (static_cast<uint16_t>(d.distance))
    {
    case 0x0000:
        Continue(kObjectRaster, 4);
        break;
    case 0x8000:
        break;
    case 0x9000:
        Continue(kObjectPlane, 14);
        break;
    default:
        Continue(kObjectRoadside, 10);
        break;
    }
}

// An object on a plane: its x and y offsets interpolated by w0 (a fraction, unsigned) between two pairs.
void ObjectPlane()
{
    SDSP4& d = DSP4;
    const uint32_t f = static_cast<uint16_t>(ReadWord());
    const int16_t w1 = ReadWord(), w2 = ReadWord(), w3 = ReadWord(), w4 = ReadWord();
    // Replaces the 0x9000 marker, which is no scale factor.
    d.distance = ReadWord();
    const int16_t w6 = ReadWord();
    const int16_t q = Low16((w6 - w4) - static_cast<int32_t>((static_cast<uint32_t>(w3 - w4) * f) >> 16));
    // Unsigned arithmetic lets f use all 16 bits, and Low16 repairs a negative difference. With w1
    // = 20, w2 = 10 and f = 0x8000 the shifted product is 65531, and 10 - 65531 keeps the low word
    // 15, the midpoint.
    const int16_t r = Low16(w2 - static_cast<int32_t>((static_cast<uint32_t>(w2 - w1) * f) >> 16));
    d.sprite_x = Low16(d.viewport_cx + MulShr15(q, d.distance));
    d.sprite_y = Low16(d.viewport_bottom - d.poly_bottom[0][0] + MulShr15(r, d.distance));
    PutWord(q);
    Continue(kObjectPlaneSize, 4);
}

void ObjectPlaneSize()
{
    SDSP4& d = DSP4;
    d.sprite_y = Low16(d.sprite_y + ReadWord());
    // Parts start large; the first zero word in ObjectPart switches to small ones.
    d.sprite_size = 1;
    d.sprite_attr = ReadWord();
    Continue(kObjectPart, 2);
}

void ObjectRoadside()
{
    SDSP4& d = DSP4;
    const int16_t w0 = ReadWord(), w1 = ReadWord(), w2 = ReadWord(), w3 = ReadWord();
    d.poly_cx[0][0] = w0;
    d.poly_raster[0][1] = w1;
    d.segments = Low16(d.poly_bottom[0][0] - d.raster);
    d.sprite_x = Low16(d.viewport_cx - w0 + MulShr15(w2, d.distance));
    // viewport_bottom - segments is the screen line of this raster; the offset is scaled by
    // distance / 32768, so 0x4000 halves it.
    d.sprite_y = Low16(d.viewport_bottom - d.segments + MulShr15(w3, d.distance));
    d.sprite_size = 1;
    d.sprite_attr = ReadWord();
    Continue(kObjectPart, 2);
}

void ObjectPart()
{
    SDSP4& d = DSP4;
    // The word is kept because ObjectDraw adds it to sprite_attr to form the part's attribute.
    d.raster = ReadWord();
    const uint16_t raster = static_cast<uint16_t>(d.raster);
    if (raster == 0x8000) return;
    if (raster == 0)
    {
        // The first zero ends the large parts, the second ends the small ones and goes on to the
        // next object.
        if (d.sprite_size == 0)
            Continue(kObjectRaster, 4);
        else
        {
            d.sprite_size = 0;
            Continue(kObjectPart, 2);
        }
        return;
    }
    switch (raster >> 8)
    {
    case 0x20:
    case 0x2E:
    case 0x40:
    case 0x60:
    case 0xA0:
    case 0xC0:
    case 0xE0:
        Continue(kObjectDraw, 4);
        break;
    default:
        Continue(kObjectRaster, 4);
        break;
    }
}

// One part of the object: a sprite clipped at the clip line, the part itself, and the terminator.
void ObjectDraw()
{
    SDSP4& d = DSP4;
    d.out_count = 0;
    const int16_t dy = ReadWord(), dx = ReadWord();
    const int16_t x = Low16(dx + d.sprite_x);
    const int16_t y = Low16(dy + d.sprite_y);
    // The margin keeps a sprite that still shows one column or line: a large one at viewport_left
    // - 15 passes, at - 16 it does not.
    const int m = d.sprite_size != 0 ? 15 : 7;
    const bool inColumns = x >= d.viewport_left - m && x <= d.viewport_right;
    bool draw = true;
    // Applies when the part reaches the clip line. With the line at 160, a large part at y = 150
    // gets this extra sprite at y = 160, ahead of its own record.
    if (y >= d.sprite_clipy - m && y <= d.sprite_clipy && inColumns && d.sprite_clipy >= d.viewport_top - m &&
        d.sprite_clipy <= d.viewport_bottom)
        Kq7DSP4EmitSprite(draw, x, d.sprite_clipy, 0x00EE, d.sprite_size, false);
    if (inColumns && y >= d.viewport_top - m && y <= d.viewport_bottom && y <= d.sprite_clipy)
        Kq7DSP4EmitSprite(draw, x, y, Low16(d.raster + d.sprite_attr), d.sprite_size, false);
    // y = 256 fails the height test in Kq7DSP4EmitSprite, so this call only appends the word
    // 0x0000.
    Kq7DSP4EmitSprite(draw, 0, 256, 0, 0, true);
    Continue(kObjectPart, 2);
}

void Objects()
{
    switch (DSP4.Logic)
    {
    case 0:
        ObjectWindow();
        break;
    case kObjectRaster:
        ObjectRaster();
        break;
    case kObjectPlane:
        ObjectPlane();
        break;
    case kObjectPlaneSize:
        ObjectPlaneSize();
        break;
    case kObjectRoadside:
        ObjectRoadside();
        break;
    case kObjectPart:
        ObjectPart();
        break;
    case kObjectDraw:
        ObjectDraw();
        break;
    default:
        break;
    }
}

// Parameter bytes of each command's first step; -1 for an unrecognised command.
int32_t FirstStepBytes(uint16_t command)
{
    // Each count must equal what the first step reads and skips, or words would be stale or left
    // over. 000F takes 46 against 44 for 0001 because of two ignored bytes; 000D takes 42 because
    // its world_xenv is a word.
    switch (command)
    {
    case 0x0000:
        return 4;
    case 0x0001:
        return 44;
    case 0x0003:
    case 0x0005:
    case 0x0006:
    case 0x000E:
        return 0;
    case 0x0007:
        return 34;
    case 0x0008:
        return 90;
    case 0x0009:
        return 14;
    case 0x000A:
    case 0x000B:
        return 6;
    case 0x000D:
        return 42;
    case 0x000F:
        return 46;
    case 0x0010:
        return 36;
    case 0x0011:
        return 8;
    default:
        return -1;
    }
}

// Runs the current step of the current command.
void RunStep()
{
    SDSP4& d = DSP4;
    // Set before the dispatch so that Continue can clear it again.
    d.waiting4command = 1;
    d.out_index = 0;
    d.out_count = 0;
    // From here in_index is the read cursor instead of the count of bytes received.
    d.in_index = 0;
    switch (d.command)
    {
    case 0x0000:
        Multiply();
        break;
    case 0x0001:
        Road0001();
        break;
    case 0x0003:
        ClearRows(33);
        break;
    case 0x0005:
        StartSprites();
        break;
    case 0x0006:
        HighTable();
        break;
    case 0x0007:
        Road0007();
        break;
    case 0x0008:
        Road0008();
        break;
    case 0x0009:
        Objects();
        break;
    case 0x000A:
        Nibbles();
        break;
    case 0x000B:
        OneSprite();
        break;
    case 0x000D:
        Road000D();
        break;
    case 0x000E:
        ClearRows(16);
        break;
    case 0x000F:
        Road000F();
        break;
    case 0x0010:
        Road0010();
        break;
    case 0x0011:
        PackNibbles();
        break;
    default:
        break;
    }
}

} // namespace

void Kq7DSP4Process()
{
    SDSP4& d = DSP4;
    if (d.out_index < d.out_count)
    {
        // A write while results are pending skips one of them.
        d.out_index++;
        if (d.out_index == d.out_count) d.out_count = 0;
        return;
    }
    if (d.waiting4command)
    {
        if (!d.half_command)
        {
            d.command = d.byte;
            d.half_command = 1;
            return;
        }
        d.command = static_cast<uint16_t>(d.command | d.byte << 8);
        d.in_index = 0;
        d.waiting4command = 0;
        d.half_command = 0;
        d.out_count = 0;
        d.out_index = 0;
        d.Logic = 0;
        const int32_t bytes = FirstStepBytes(d.command);
        if (bytes < 0)
        {
            // half_command is already 0, so the next byte is taken as the low byte of a new
            // command.
            d.waiting4command = 1;
            return;
        }
        d.in_count = bytes;
    }
    else
    {
        KQ7_ASSERT(d.in_index >= 0 && d.in_index < kDSP4BufferSize); // a step owes bytes only while they fit
        d.parameters[d.in_index++] = d.byte;
    }
    // A command that wants no bytes passes this test at once and runs on its second command byte.
    if (d.in_index >= d.in_count) RunStep();
}

void Kq7DSP4Write(uint8_t byte, uint16_t address)
{
    if (address >= DSPLayout.boundary) return;
    DSP4.byte = byte;
    DSP4.address = address;
    Kq7DSP4Process();
}

uint8_t Kq7DSP4Read(uint16_t address)
{
    SDSP4& d = DSP4;
    // Answers a constant here without using up a result.
    if (address >= DSPLayout.boundary) return 0x80;
    d.address = address;
    uint8_t byte = 0xFF;
    if (d.out_count != 0)
    {
        // The mask matters after a snapshot, which may carry any out_index from 0 up.
        byte = d.output[d.out_index & 0x1FF];
        d.out_index++;
        // out_index stays where it is; with out_count at 0 the next write is no longer taken as a
        // skip.
        if (d.out_index >= d.out_count) d.out_count = 0;
    }
    d.byte = byte;
    return byte;
}

void Kq7DSP4Reset()
{
    DSP4 = SDSP4{};
    // Needed before the first write: in an all-zero record that byte would be stored as a
    // parameter and run command 0000.
    DSP4.waiting4command = 1;
}

bool Kq7DSP4SnapshotValid(const SDSP4& decoded)
{
    const SDSP4& d = decoded;
    // Equality is normal after a command's last step, where the cursor rests at the end of its
    // parameters.
    if (d.in_index < 0 || d.in_index > d.in_count || d.in_count > kDSP4BufferSize) return false;
    // A step that is owed bytes has room for them.
    if (d.waiting4command == 0 && d.in_index >= d.in_count) return false;
    if (d.out_count < 0 || d.out_count > kDSP4BufferSize || d.out_index < 0) return false;
    // Index 16 is the state after 128 sprites; Kq7DSP4EmitSprite checks the index before touching
    // the table.
    return d.OAM_index >= 0 && d.OAM_index <= kDSP4HighTableWords && d.OAM_bits >= 0 && d.OAM_bits < 16 &&
           d.OAM_bits % 2 == 0;
}
