#pragma once

// What the tests of a run of many share: recordings made from a seed, a
// scratch folder with two inputs, a file that is none and an output folder,
// the files under a folder, and paths and lines as the tool shows them.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tool_run.h"

inline bytes recording_chunks(unsigned seed)
{
    return chunk("fact", le32(8000)) + chunk("data", audio(300 + seed, seed));
}

inline bytes recording(unsigned seed)
{
    return riff(kd57_fmt(0x181C) + chunk("LIST", "INFO") + recording_chunks(seed));
}

// The output path as the tool names it: the folder, its separator, the name.
inline std::string in_folder(const std::string& folder, const std::string& name)
{
    return folder + (testing_windows_binary() ? "\\" : "/") + name;
}

inline std::string converted_line(const std::string& input, const std::string& output)
{
    return input + ": converted to " + output + "\n";
}

// The files under a folder, by their paths relative to it.
inline std::vector<std::string> files_under(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            found.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(found.begin(), found.end());
    return found;
}

// The same, each with its bytes.
inline std::map<std::string, bytes> contents_under(const std::string& folder)
{
    std::map<std::string, bytes> found;
    for (const std::string& name : files_under(folder))
        found[name] = read_file(folder + "/" + name);
    return found;
}

struct folder_run : scratch_dir {
    folder_run()
    {
        std::filesystem::create_directory(path("out"));
        write_file(path("a.wav"), recording(1));
        write_file(path("b.wav"), recording(2));
        write_file(path("notes.wav"), "not a recording");
    }
    std::string out(const std::string& name) const { return in_folder(path("out"), name); }
};

inline const std::string is_a_link =
    ": The output file or a folder above it is a symlink or has other hard links; it is left as it is.";

// The path as the tool shows it on its console and in JSON.
inline std::string shown_path(std::string path)
{
    if (testing_windows_binary())
        std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

inline std::string json_path(std::string path)
{
    path = shown_path(path);
    for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2)
        path.insert(at, "\\");
    return path;
}

inline const std::string walked_output =
    ": Is the output folder and a folder to walk with -r; name another output folder; see morventa --help.\n";
