// Descriptive tags of a recording: read from the input, set by options, written to M4A.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace aacout::cli {

struct Tags {
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string composer;
    std::string track;  // "3" or "3/12"
    std::string disc;   // "1" or "1/2"
    std::string date;
    std::string comment;
    std::string genre;
    std::string cover;   // the bytes of a JPEG or PNG picture; empty = none
    std::string lyrics;  // read from the input only to say that no output carries them

    bool empty() const {
        return title.empty() && artist.empty() && album.empty() && albumArtist.empty() && composer.empty() &&
               track.empty() && disc.empty() && date.empty() && comment.empty() && genre.empty() && cover.empty() &&
               lyrics.empty();
    }
};

// The names of the fields `tags` holds, for messages: "title, artist and cover".
inline std::string tagFieldNames(const Tags& tags) {
    const std::pair<const std::string*, const char*> fields[] = {
        {&tags.title, "title"},       {&tags.artist, "artist"},
        {&tags.album, "album"},       {&tags.albumArtist, "album artist"},
        {&tags.composer, "composer"}, {&tags.track, "track number"},
        {&tags.disc, "disc number"},  {&tags.date, "date"},
        {&tags.comment, "comment"},   {&tags.genre, "genre"},
        {&tags.cover, "cover"},       {&tags.lyrics, "lyrics"}};
    std::vector<const char*> names;
    for (const auto& f : fields)
        if (!f.first->empty()) names.push_back(f.second);
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// Fields set in `over` replace those of `base`.
inline Tags mergeTags(Tags base, const Tags& over) {
    auto take = [](std::string& to, const std::string& from) {
        if (!from.empty()) to = from;
    };
    take(base.title, over.title);
    take(base.artist, over.artist);
    take(base.album, over.album);
    take(base.albumArtist, over.albumArtist);
    take(base.composer, over.composer);
    take(base.track, over.track);
    take(base.disc, over.disc);
    take(base.date, over.date);
    take(base.comment, over.comment);
    take(base.genre, over.genre);
    take(base.cover, over.cover);
    take(base.lyrics, over.lyrics);
    return base;
}

}  // namespace aacout::cli
