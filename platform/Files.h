#pragma once
// Whole files: read at once, replaced at once. Failures after a file was found raise
// EInOutError ("<action> "<path>": <reason>") with the system's error code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexo {

// The whole content of the regular file Path, or nothing when it is missing (also a folder of
// that name, and a name too long to look up). Anything but a regular file is refused unopened,
// as is a file larger than MaxSize bytes, also one that grows past it while being read.
std::optional<std::string> ReadWholeFile(const std::string& Path, uint64_t MaxSize);

struct TReplaceRules {
    uint64_t MaxSize; // an existing file larger than this is refused, not replaced
    // A missing folder that may be made (mode 0700, with its parents) to hold the file.
    std::optional<std::string> PrivateFolder;
};

// Replaces the file Path with Bytes so that a crash or a full disk leaves either the old or the
// new content whole: a temporary file in the same folder, flushed, renamed over the old one with
// its mode bits. A symbolic link stays a link: its target is replaced, and created when missing.
// A folder that refuses new files gets the new content written over the old file in place,
// with the room for it claimed first. Temporary files left by a killed replace are removed.
//
// Returns false when the replace could not start and nothing was changed: the folder or the
// file cannot be written (root too obeys a file's mode bits), Path names a folder, or a link
// cannot be followed. Raises when Path names something other than a regular file or too
// large a one, and when writing failed after it started (the old file is then as it was).
bool ReplaceWholeFile(const std::string& Path, std::string_view Bytes, const TReplaceRules& Rules);

} // namespace vexo
