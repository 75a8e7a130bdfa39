// Input movies: what the controllers delivered, sample by sample, recorded into a file that starts from a
// snapshot or from a power-on with stored battery RAM, and played back into the device state instead of the
// host's input. A snapshot taken during a movie carries its input (blocks MOV and MID), so a read-only replay
// can be rewound and a writable one re-recorded from any saved point.
//
// The file (all numbers little-endian): a 64-byte header ("KZQ" 0x1A, version, id, rerecords, frames, pad
// mask, options, sync flags, snapshot and input offsets, samples, port types and ids), up to 512 16-bit
// metadata characters, a 30-byte ROM block (3 zero bytes, CRC-32, the 23-byte header title), one gzip stream
// (a snapshot, or 131,072 bytes of battery RAM), 0xCC padding to a multiple of 16, then MaxSample + 1
// samples. A sample holds each recorded joypad's buttons (2 bytes), then each port's pointer device (mouse 5
// bytes, Super Scope 6, Justifiers 11); a sample of 0xFF bytes only is a reset marker.
//
// Everything runs on the emulation thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint8_t kMovieMagic[4] = {'K', 'Z', 'Q', 0x1A};
constexpr uint32_t kMovieVersion = 5;
constexpr uint32_t kMovieHeaderBytes = 64;
constexpr uint32_t kMovieROMBlockBytes = 30;
constexpr uint32_t kMovieMaxMetadata = 512; // 16-bit characters
constexpr uint32_t kMovieBatteryRAMBytes = 131072;
constexpr uint32_t kMovieInputHeaderBytes = 20; // the MID payload's five numbers
constexpr uint8_t kMovieSyncFlags = 0x41;
constexpr uint8_t kMovieStartsFromReset = 0x01; // Options bit 0

enum MovieMode : int32_t
{
    MovieInactive = 0,
    MoviePlaying = 1,
    MovieRecording = 2,
};

// Results of the start operations and of Kq7UnfreezeMovieInput.
enum MovieResult : int
{
    MovieOK = 1,
    MovieWrongFormat = -1,
    MovieWrongVersion = -2,
    MovieCannotOpen = -3,         // also: no movie active, for Kq7UnfreezeMovieInput
    MovieSnapshotNotFromMovie = -4,
    MovieSnapshotInconsistent = -6,
};

struct SMovieState
{
    int32_t Mode;
    FILE* File;
    std::string Filename;
    char ROMName[24];
    uint32_t ROMCRC32;
    uint32_t MovieID;
    uint32_t Version;
    uint32_t SnapshotOffset;
    uint32_t InputOffset;
    uint8_t PadMask; // bit n: joypad n+1 is recorded
    uint8_t Options;
    uint8_t SyncFlags;
    uint32_t MaxFrame;
    uint32_t MaxSample;
    uint32_t CurrentFrame;
    uint32_t CurrentSample;
    uint32_t SampleSize;
    uint32_t RerecordCount;
    uint8_t ReadOnly;
    uint8_t PortType[2];   // Kq7QueryController types while recording
    int8_t PortIDs[2][4];
    std::vector<uint8_t> Input; // every sample, sample 0 first; its size is the capacity
    size_t Cursor;              // byte offset of the next sample
    // The controller set-up before the movie, restored when it stops.
    struct
    {
        int Type[2];
        int Ids[2][4];
        uint8_t MouseMaster, SuperScopeMaster, JustifierMaster, MultiPlayer5Master;
    } Saved;
};

extern SMovieState MovieState;

// Starts recording into a new file: 1, or -1 (pad mask 0), -3 (the file cannot be created or written).
// metadata holds up to 512 characters (more are dropped).
int Kq7StartMovieRecording(const std::string& path, uint8_t padMask, uint8_t options, const uint16_t* metadata,
                           uint32_t metadataLength);
// Starts playing a movie file: 1, or -1 (not a movie, or sizes that do not fit the file), -2 (version other
// than 4 or 5), -3 (cannot be opened or read), or the snapshot reader's code.
int Kq7StartMoviePlayback(const std::string& path, int readOnly);
// Ends playback or recording ("Movie stop" unless quiet); 0 when no movie is active.
int Kq7StopMovie(int quiet);

int Kq7IsMovieActive();
int Kq7IsMoviePlaying();
int Kq7IsMovieReadOnly();
uint32_t Kq7MovieFrameNumber();

// The per-latch (0, the automatic joypad read) and per-frame (1) step.
void Kq7AdvanceMovie(int frameEnd);
// Records a reset marker while recording.
void Kq7RecordMovieReset();

// The MID payload of the active movie's input for a snapshot; false (and empty) when no movie is active.
bool Kq7FreezeMovieInput(std::vector<uint8_t>& payload);
// Takes a snapshot's movie input before the snapshot is restored: 1, or -1 malformed, -3 no movie active,
// -4 another movie's input, -6 input that differs from a read-only movie. Nothing changes on failure.
int Kq7UnfreezeMovieInput(const uint8_t* payload, uint32_t length);

// Rebuilds the movie frame text, for the frame offset frames from the current one.
void Kq7UpdateMovieFrameText(int offset);

// Bytes of a sample for a pad mask and two port types.
uint32_t Kq7MovieSampleSize(uint8_t padMask, const uint8_t portType[2]);

// The clock that gives new movies their id, in seconds; tests replace it (null restores the wall clock).
void Kq7SetMovieClock(uint32_t (*now)());
