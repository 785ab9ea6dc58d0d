// Descriptive tags of a recording: read from the input, set by options, written to M4A.
#pragma once
#include <string>

namespace aacout::cli {

struct Tags {
    std::string title;
    std::string artist;
    std::string album;
    std::string track;    // "3" or "3/12"
    std::string date;
    std::string comment;
    std::string genre;

    bool empty() const {
        return title.empty() && artist.empty() && album.empty() && track.empty() && date.empty() &&
               comment.empty() && genre.empty();
    }
};

// Fields set in `over` replace those of `base`.
inline Tags mergeTags(Tags base, const Tags& over) {
    auto take = [](std::string& to, const std::string& from) {
        if (!from.empty()) to = from;
    };
    take(base.title, over.title);
    take(base.artist, over.artist);
    take(base.album, over.album);
    take(base.track, over.track);
    take(base.date, over.date);
    take(base.comment, over.comment);
    take(base.genre, over.genre);
    return base;
}

}  // namespace aacout::cli
