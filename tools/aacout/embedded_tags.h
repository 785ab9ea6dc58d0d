// Tags that libsndfile does not pass on, read from the file itself: FLAC
// Vorbis comments (DESCRIPTION, ALBUMARTIST, COMPOSER, DISCNUMBER, ...) and
// pictures, and the ID3v2 frames of MP3 files (TPE2, TCOM, TPOS, APIC, ...).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "aacout/tags.h"

namespace aacout::cli {

// Fills the empty fields of `tags` from the FLAC metadata blocks or the
// ID3v2 tag at the start of `data` (the first bytes of a file). The front
// cover is preferred among several pictures. Unknown layouts change nothing.
void readEmbeddedTags(const uint8_t* data, size_t size, Tags& tags);

// The same for the file at `path` (reads at most its first 16 MiB).
void readEmbeddedTagsOfFile(const std::string& path, Tags& tags);

}  // namespace aacout::cli
