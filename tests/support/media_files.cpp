/*
 * Makes small sample media files on demand. MakeMediaFile reuses a file that already exists, fills
 * the two random names with noise itself, and has ffmpeg synthesise the others through RunTool. An
 * unknown name or a failed ffmpeg run gives an empty string.
 */
#include "tests/support/media_files.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace
{
// Inputs 0 and 1 are one second each of red and blue, joined into two seconds of video; input 2 is
// a tone of the same length.
std::vector<std::string> MovieArguments(const std::string& video, const std::string& audio)
{
    return {"-f", "lavfi", "-i", "color=c=red:s=160x120:r=10:d=1", "-f", "lavfi", "-i",
            "color=c=blue:s=160x120:r=10:d=1", "-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100",
            "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-map", "2:a", "-c:v", video,
            "-pix_fmt", "yuv420p", "-c:a", audio, "-threads", "1"};
}
} // namespace

std::string MakeMediaFile(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    std::error_code ec;
    if (fs::exists(path, ec))
        return path;
    if (name == "random.mp3" || name == "random.mp4")
    {
        // Fixed seeds give the same bytes on each run, and different ones for the two names.
        std::mt19937 random(name == "random.mp3" ? 3 : 4);
        std::string bytes(64 * 1024, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xFF);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::vector<std::string> args;
    if (name == "tone.mp3")
        args = {"-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=44100", "-c:a", "libmp3lame", "-b:a",
                "128k"};
    else if (name == "movie.mp4" || name == "movie.mov")
        args = MovieArguments("libx264", "aac");
    else if (name == "movie.avi")
        args = MovieArguments("mpeg4", "libmp3lame");
    else
        return {};
    args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    // Bit-exact mode leaves out encoder version strings, so the files do not vary with them.
    for (const char* a : {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact"})
        args.push_back(a);
    // Written under another name first: a failed run leaves no half file behind.
    const std::string partial = folder + "/partial-" + name;
    // The prefix leaves the extension in place, from which ffmpeg picks the container.
    args.push_back(partial);
    ToolResult r = RunTool("/usr/bin/ffmpeg", args);
    if (r.status != 0 || !fs::exists(partial, ec))
        return {};
    // The final name appears only once the file is complete, which the early existence check
    // relies on.
    fs::rename(partial, path, ec);
    return ec ? std::string() : path;
}
