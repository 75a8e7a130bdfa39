// The DSP-3's board commands: the board size (06), cell indexes (03), a step in a hex direction with
// wrap-around (07), the origin (3E) and the costs around it (1E: the terrain and cost of each cell handed in
// ring by ring, the costs spread outward, the accumulated costs handed out ring by ring).
//
// Columns are offset by half a cell: a step with a sideways part from an odd column also moves one row down.
#include <cstdint>

#include "core/chips/dsp3.h"

namespace
{

constexpr uint16_t kReady = 0x0080;
constexpr uint16_t kByteMode = 0x0004;
constexpr uint16_t kImpassable = 0x00FF; // what a cell outside the maps reads as
constexpr uint16_t kWalkOver = 0xFFFF;

// Row steps of the unwrapped hex step by direction, for even then odd columns, and column steps; an entry
// of 0x00FF is one cell back (-1).
constexpr uint16_t kHexRowStep[16] = {0, 0x00FF, 0, 1, 1, 1, 0, 0, 0, 0x00FF, 0x00FF, 0, 1, 0, 0x00FF, 0};
constexpr uint16_t kHexColumnStep[8] = {0, 0, 1, 1, 0, 0x00FF, 0x00FF, 0};

int16_t StepValue(uint16_t entry)
{
    return static_cast<int8_t>(static_cast<uint8_t>(entry));
}

bool InMaps(int16_t cell)
{
    return cell >= 0 && cell < kDSP3MapCells;
}

int16_t Terrain(int16_t cell)
{
    return InMaps(cell) ? DSP3.TerrainMap[cell] : static_cast<int16_t>(kImpassable);
}

int16_t Cost(int16_t cell)
{
    return InMaps(cell) ? DSP3.CostMap[cell] : static_cast<int16_t>(kImpassable);
}

uint16_t Result(int16_t cell)
{
    return InMaps(cell) ? DSP3.ResultMap[cell] : kImpassable;
}

void SetTerrain(int16_t cell, int16_t value)
{
    if (InMaps(cell)) DSP3.TerrainMap[cell] = value;
}

void SetCost(int16_t cell, int16_t value)
{
    if (InMaps(cell)) DSP3.CostMap[cell] = value;
}

void SetResult(int16_t cell, uint16_t value)
{
    if (InMaps(cell)) DSP3.ResultMap[cell] = value;
}

// A value outside 0..size-1 brought back by one board size.
int32_t WrapOnce(int32_t value, int32_t size)
{
    if (value >= size) return value - size;
    if (value < 0) return value + size;
    return value;
}

struct Position
{
    int32_t x, y;
};

// From (x, y) in direction d by the data ROM's pair, wrapped once into the board.
Position WrappedStep(uint16_t x, uint16_t y, uint16_t direction)
{
    const uint32_t at = (2u * direction + 0x3B2u) & 0x3FEu;
    const int32_t dy = static_cast<int16_t>(DSP3DataROM[at]);
    const int32_t dx = static_cast<int16_t>(DSP3DataROM[at + 1]);
    int32_t row = y & 0xFF;
    const int32_t column = x & 0xFF;
    if (column & 1) row += dx & 1;
    return {WrapOnce(column + dx, DSP3.BoardWidth), WrapOnce(row + dy, DSP3.BoardHeight)};
}

// The walker's wrapped step; the cursor follows it.
void WalkerStep(uint16_t direction)
{
    SDSP3& d = DSP3;
    const Position p = WrappedStep(static_cast<uint16_t>(d.WalkX), static_cast<uint16_t>(d.WalkY), direction);
    d.CursorX = d.WalkX = static_cast<int16_t>(p.x);
    d.CursorY = d.WalkY = static_cast<int16_t>(p.y);
}

// From (x, y) in direction d by the step tables, without wrap: the caller drops positions off the board.
Position UnwrappedStep(int16_t x, int16_t y, int16_t direction)
{
    const int32_t column = x & 0xFF;
    int32_t row = y & 0xFF;
    const uint32_t d = static_cast<uint16_t>(direction) & 7u;
    const int32_t dx = StepValue(kHexColumnStep[d]);
    const int32_t dy = StepValue(kHexRowStep[(column & 1) ? d + 8 : d]);
    if (column & 1) row += dx & 1;
    return {column + dx, row + dy};
}

bool OnBoard(Position p)
{
    return p.x >= 0 && p.x < DSP3.BoardWidth && p.y >= 0 && p.y < DSP3.BoardHeight;
}

int16_t CellAt(Position p)
{
    return Kq7DSP3CellIndex(static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y));
}

// ---- Ring walks: each side of the rings FirstRing..LastRing from its corner, one side after another ----

void RestartWalker(int16_t steps, int16_t direction)
{
    DSP3.WalkX = static_cast<int16_t>(DSP3.OriginX);
    DSP3.WalkY = static_cast<int16_t>(DSP3.OriginY);
    for (int16_t i = 0; i < steps; i++)
        WalkerStep(static_cast<uint16_t>(direction));
}

// The walker's cell into DR and CellIndex, moving to the next ring or side first when this side is done;
// DR = 0xFFFF once the six sides are walked.
void FindCell()
{
    SDSP3& d = DSP3;
    if (d.RingStepsLeft == 0)
    {
        d.RingRadius++;
        d.RingStepsLeft = static_cast<uint16_t>(d.RingRadius);
        RestartWalker(d.RingRadius, d.Direction);
        if (d.RingRadius > d.LastRing)
        {
            d.Direction++;
            d.SidesLeft--;
            d.RingRadius = d.FirstRing;
            d.RingStepsLeft = static_cast<uint16_t>(d.FirstRing);
            RestartWalker(d.FirstRing, d.Direction);
        }
    }
    if (d.SidesLeft == 0)
    {
        d.DR = kWalkOver;
        return;
    }
    d.CellIndex = Kq7DSP3CellIndex(static_cast<uint16_t>(d.WalkX), static_cast<uint16_t>(d.WalkY));
    d.DR = static_cast<uint16_t>(d.CellIndex);
}

// A walk from the word r | h << 8: rings r (at least 1, and beyond the phase's largest ring so far) to h.
void StartWalk(int16_t& maxRing)
{
    SDSP3& d = DSP3;
    const int16_t r = static_cast<int16_t>(d.DR & 0xFF);
    const int16_t h = static_cast<int16_t>(d.DR >> 8);
    d.FirstRing = r == 0 ? 1 : r;
    d.LastRing = h;
    if (maxRing >= d.FirstRing) d.FirstRing = static_cast<int16_t>(maxRing + 1);
    if (h > maxRing) maxRing = h;
    d.RingRadius = d.FirstRing;
    d.RingStepsLeft = static_cast<uint16_t>(d.FirstRing);
    d.SidesLeft = 6;
    d.Direction = 0;
    RestartWalker(d.FirstRing, 0);
    FindCell();
}

void NextCell()
{
    WalkerStep(static_cast<uint16_t>(DSP3.Direction + 2));
    DSP3.RingStepsLeft--;
    FindCell();
}

// ---- 03, 06, 07, 3E ----

void Command07Index()
{
    DSP3.DR = static_cast<uint16_t>(Kq7DSP3CellIndex(static_cast<uint16_t>(DSP3.CursorX),
                                                     static_cast<uint16_t>(DSP3.CursorY)));
    DSP3Step = Kq7DSP3Reset;
}

void Command07Position()
{
    SDSP3& d = DSP3;
    const int32_t x = d.DR & 0xFF;
    int32_t y = d.DR >> 8;
    const int32_t dx = d.CursorX, dy = d.CursorY;
    if (x & 1) y += dx & 1;
    const int32_t nx = WrapOnce(x + dx, d.BoardWidth);
    const int32_t ny = WrapOnce(y + dy, d.BoardHeight);
    d.CursorX = static_cast<int16_t>(nx);
    d.CursorY = static_cast<int16_t>(ny);
    const uint16_t row = static_cast<uint16_t>(ny);
    d.DR = static_cast<uint16_t>(static_cast<uint16_t>(nx) | row << 8 | row >> 8);
    DSP3Step = Command07Index;
}

// ---- 1E ----

void CostsOutputValueRead();

// Phase 3: the CPU has read a cell index; its accumulated cost goes out as one byte.
void CostsOutputIndexRead()
{
    SDSP3& d = DSP3;
    const uint16_t value = Result(d.CellIndex);
    NextCell();
    d.DR = value;
    d.SR = kReady | kByteMode;
    DSP3Step = CostsOutputValueRead;
}

// The next cell's index goes out (found when the value was); the index 0xFFFF ends the command.
void CostsOutputValueRead()
{
    SDSP3& d = DSP3;
    d.SR = kReady;
    d.DR = d.SidesLeft == 0 ? kWalkOver : static_cast<uint16_t>(d.CellIndex);
    DSP3Step = d.DR == kWalkOver ? Kq7DSP3Reset : CostsOutputIndexRead;
}

void CostsOutputStart()
{
    StartWalk(DSP3.OutputMaxRing);
    DSP3.SR = kReady;
    DSP3Step = DSP3.DR == kWalkOver ? Kq7DSP3Reset : CostsOutputIndexRead;
}

void CostsIndexRead();

// Phase 1: the terrain byte, then the cost byte of the cell whose index the CPU read.
void CostsCost()
{
    SDSP3& d = DSP3;
    const int16_t cost = static_cast<int16_t>(d.DR & 0xFF);
    SetCost(d.CellIndex, cost);
    const bool passable = d.RingRadius == 1 && !(Terrain(d.CellIndex) & 1);
    SetResult(d.CellIndex, passable ? static_cast<uint16_t>(cost) : kImpassable);
    NextCell();
    d.SR = kReady;
    DSP3Step = CostsIndexRead;
}

void CostsTerrain()
{
    SetTerrain(DSP3.CellIndex, static_cast<int16_t>(DSP3.DR & 0xFF));
    DSP3Step = CostsCost;
}

// The index 0xFFFF (also a cell's, -1, on a board too large for 15-bit indexes) ends the input.
void CostsIndexRead()
{
    SDSP3& d = DSP3;
    if (d.DR == kWalkOver)
    {
        Kq7DSP3PropagateCosts();
        DSP3Step = CostsOutputStart;
        return;
    }
    d.SR = kReady | kByteMode;
    DSP3Step = CostsTerrain;
}

} // namespace

int16_t Kq7DSP3CellIndex(uint16_t x, uint16_t y)
{
    const uint32_t index = static_cast<uint32_t>(y & 0xFF) * DSP3.BoardWidth + (x & 0xFF);
    const int32_t low15 = static_cast<int32_t>(index & 0x7FFF);
    return static_cast<int16_t>(low15 & 0x4000 ? low15 - 0x8000 : low15);
}

void Kq7DSP3CellIndexCommand()
{
    DSP3.DR = static_cast<uint16_t>(Kq7DSP3CellIndex(DSP3.DR & 0xFF, DSP3.DR >> 8));
    DSP3Step = Kq7DSP3Reset;
}

void Kq7DSP3BoardSize()
{
    DSP3.BoardWidth = DSP3.DR & 0xFF;
    DSP3.BoardHeight = DSP3.DR >> 8;
    Kq7DSP3Reset();
}

void Kq7DSP3StepCursor()
{
    SDSP3& d = DSP3;
    const uint32_t at = (2u * d.DR + 0x3B2u) & 0x3FEu;
    d.CursorY = static_cast<int16_t>(DSP3DataROM[at]);
    d.CursorX = static_cast<int16_t>(DSP3DataROM[at + 1]);
    d.SR = kReady;
    DSP3Step = Command07Position;
}

void Kq7DSP3SetOrigin()
{
    SDSP3& d = DSP3;
    d.OriginX = d.DR & 0xFF;
    d.OriginY = d.DR >> 8;
    const int16_t cell = Kq7DSP3CellIndex(d.OriginX, d.OriginY);
    d.DR = static_cast<uint16_t>(cell);
    SetTerrain(cell, 0);
    SetCost(cell, static_cast<int16_t>(kImpassable));
    SetResult(cell, 0);
    d.InputMaxRing = 0;
    d.OutputMaxRing = 0;
    DSP3Step = Kq7DSP3Reset;
}

void Kq7DSP3Costs()
{
    StartWalk(DSP3.InputMaxRing);
    DSP3.SR = kReady;
    DSP3Step = CostsIndexRead;
}

void Kq7DSP3PropagateCosts()
{
    SDSP3& d = DSP3;
    if (d.LastRing < 2) return;
    constexpr int16_t kSides[6] = {5, 4, 3, 2, 1, 6};
    d.WalkX = static_cast<int16_t>(d.OriginX);
    d.WalkY = static_cast<int16_t>(d.OriginY);
    for (int16_t radius = 1; radius < d.LastRing; radius++)
    {
        d.WalkY--;
        for (int16_t direction : kSides)
        {
            d.Direction = direction;
            for (int16_t i = 0; i < radius; i++)
            {
                const Position walker = UnwrappedStep(d.WalkX, d.WalkY, direction);
                d.WalkX = static_cast<int16_t>(walker.x);
                d.WalkY = static_cast<int16_t>(walker.y);
                if (!OnBoard(walker)) continue;
                const int16_t cell = CellAt(walker);
                d.DR = static_cast<uint16_t>(cell);
                d.CellIndex = cell;
                if (Cost(cell) > 0x7F || Terrain(cell) > 0x3F) continue;
                int16_t best = static_cast<int16_t>(kImpassable);
                for (int16_t around = 6; around >= 1; around--)
                {
                    const Position p = UnwrappedStep(d.WalkX, d.WalkY, around);
                    if (!OnBoard(p)) continue;
                    const int16_t neighbour = CellAt(p);
                    const uint16_t result = Result(neighbour);
                    int16_t candidate;
                    if (Terrain(neighbour) < 0x80)
                        candidate = static_cast<int16_t>(result);
                    else if (result == 0)
                        candidate = 0;
                    else
                        continue;
                    if (candidate < best) best = candidate;
                }
                if (best != static_cast<int16_t>(kImpassable))
                    SetResult(cell, static_cast<uint16_t>(Cost(cell) + best));
            }
        }
    }
}
