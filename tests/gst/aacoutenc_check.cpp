// The aacoutenc element under GStreamer's check framework: caps negotiation,
// real decoding through aacparse ! avdec_aac (levels, channel positions, a
// real 5.1 recording, the last input sample), M4A files through mp4mux read
// back by ffprobe, ffmpeg, faad2 and the project's own box reader, time
// stamps, caps changes, flushes and refused settings.
//
// The plugin is found through GST_PLUGIN_PATH (set by CTest to build/gst).
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aacout.h"
#include "support/decoders.h"
#include "tools/mp4_box_reader.h"

namespace {

// Checks a GStreamer audio encoder element from outside, in two ways. Some tests push timed sine
// buffers through a GstHarness and inspect the frames, caps and events that come out; the others
// run a whole launch line with runPipeline, which gathers decoded audio, the encoder's clipping
// totals and bus messages into one Decoded for the test to compare with the generated input.
// Expected frame counts, delays and frame lengths come from the library's own aacOut helpers. A
// profile is passed around as a number: 0, 1 or 2 indexes this table and is also the type those
// helpers take.
const char* const kProfiles[] = {"lc", "he-aac-v1", "he-aac-v2"};

// ---------------------------------------------------------------------------
// Signals.
// ---------------------------------------------------------------------------

// Interleaved S16 sine of `amplitude` (full scale 1.0) at `hz` on every channel
// (channel c at hz * (c + 1), so that swapped channels show).
std::vector<int16_t> sine(int rate, int channels, int64_t samples, double hz, double amplitude) {
    // The count is sample frames times channels, and the index below is i * channels + c. Phase is
    // taken from the absolute sample index, so a signal cut into chunks later has no steps at the
    // cuts, but a second call starts again at phase 0.
    std::vector<int16_t> pcm(static_cast<size_t>(samples * channels));
    for (int64_t i = 0; i < samples; i++)
        for (int c = 0; c < channels; c++)
            pcm[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(
                std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * hz * (c + 1) * static_cast<double>(i) / rate)));
    return pcm;
}

// Silence with a 2 kHz burst in the last `burst` samples: the marker that only
// comes out when the stream is flushed completely.
std::vector<int16_t> endMarker(int rate, int channels, int64_t samples, int64_t burst) {
    std::vector<int16_t> pcm(static_cast<size_t>(samples * channels), 0);
    // The lower bound of 0 lets a burst longer than the signal fill the whole signal. The burst is
    // a cosine because it may be a single sample: at i = 0 the cosine gives 16000, where a sine
    // would give 0 and leave nothing to find in the output.
    for (int64_t i = std::max<int64_t>(0, samples - burst); i < samples; i++)
        for (int c = 0; c < channels; c++)
            pcm[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(
                std::lround(16000.0 * std::cos(2.0 * M_PI * 2000.0 * static_cast<double>(i) / rate)));
    return pcm;
}

// Takes a count of 16-bit values, not of sample frames: 1024 stereo frames are 2048 values. The
// data is copied, so the buffer may outlive the vector it was cut from.
GstBuffer* pcmBuffer(const int16_t* data, size_t values) {
    return gst_buffer_new_memdup(data, values * sizeof(int16_t));
}

std::string rawCaps(int rate, int channels, uint64_t mask = 0) {
    // Builds caps text that serves both a harness and a launch line. A mask of 0 leaves the
    // channel-mask field out, which suits mono and plain stereo; rawCaps(48000, 6, 0x3f) ends in
    // "channels=6,channel-mask=(bitmask)0x3f". The type in parentheses is needed because the
    // parser would otherwise not read the number as a bitmask.
    std::string caps = "audio/x-raw,format=S16LE,layout=interleaved,rate=" + std::to_string(rate) +
                       ",channels=" + std::to_string(channels);
    if (mask != 0) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(mask));
        caps += std::string(",channel-mask=(bitmask)") + hex;
    }
    return caps;
}

// The default GStreamer mask of each channel count that aacoutenc codes.
uint64_t defaultMask(int channels) {
    // Indexed directly by the channel count, so the argument must lie in 0 to 6. From two channels
    // up the number of set bits equals the count, for example 0x107 has bits 0, 1, 2 and 8 for
    // four channels. Mono gives 0, which rawCaps turns into caps without a mask.
    static const uint64_t masks[] = {0, 0, 0x3, 0x7, 0x107, 0x37, 0x3f};
    return masks[channels];
}

// ---------------------------------------------------------------------------
// Decoding pipelines.
// ---------------------------------------------------------------------------

struct Decoded {
    // Becomes true when the pipeline reaches end of stream. A parse failure or an error message
    // leaves it false and puts the reason in error.
    bool ok = false;
    std::string error;
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved, full scale 1.0
    // What the encoder sent: frames, clipping totals, time stamps.
    int64_t frames = 0;
    // Sums over the encoder's output buffers, in sample frames at the output rate. Tests subtract
    // both from sampleFrames() to get the length of the original input.
    int64_t clipStart = 0;
    int64_t clipEnd = 0;
    std::vector<GstClockTime> pts;
    std::vector<GstClockTime> durations;
    std::string encoderCaps;
    std::vector<std::string> warnings;

    // Gives 0 while no decoded sample has set the channel count, as in pipelines without an
    // appsink, so there is no division by zero.
    int64_t sampleFrames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

// Runs in the pipeline's streaming thread while runPipeline polls in its own. The two write
// different fields of the same Decoded, which must stay in place until the pipeline has been
// stopped. Buffers are counted as they leave the encoder, before a parser could regroup them.
GstPadProbeReturn recordEncoderOutput(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* d = static_cast<Decoded*>(data);
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    d->frames++;
    d->pts.push_back(GST_BUFFER_PTS(b));
    d->durations.push_back(GST_BUFFER_DURATION(b));
    if (GstAudioClippingMeta* m = gst_buffer_get_audio_clipping_meta(b)) {
        d->clipStart += static_cast<int64_t>(m->start);
        d->clipEnd += static_cast<int64_t>(m->end);
    }
    return GST_PAD_PROBE_OK;
}

// Runs `launch` (which names an aacoutenc "enc", and an appsink "out" behind
// audioconvert ! audio/x-raw,format=F32LE), optionally feeding an appsrc
// "in" with `pcm` in chunks of `chunk` sample frames, and collects the
// decoded audio and the encoder's output buffers.
// Removes the clipping metas before the decoder: the test then sees every
// decoded sample and applies the element's metas itself. (libavcodec takes
// the skip count of an SBR stream at the core rate and skips twice the
// samples marked; GstAudioDecoder and libavcodec trim AAC-LC exactly.)
GstPadProbeReturn stripClipping(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (gst_buffer_get_audio_clipping_meta(b) != nullptr) {
        // Making the buffer writable consumes the old reference and may return a copy. The meta is
        // therefore looked up again on the new buffer, and the new pointer is stored back into the
        // probe info; otherwise the pad would go on with a buffer it no longer owns.
        b = gst_buffer_make_writable(b);
        gst_buffer_remove_meta(b, reinterpret_cast<GstMeta*>(gst_buffer_get_audio_clipping_meta(b)));
        GST_PAD_PROBE_INFO_DATA(info) = b;
    }
    return GST_PAD_PROBE_OK;
}

// Chooses who applies the clipping metas. ByTest strips them in front of the element named "dec",
// so the output keeps delay and padding; ByDecoder leaves them for the decoder to trim.
enum class Trim { ByDecoder, ByTest };

// Parses the launch line, installs the probes, starts playing, queues the input, then polls sink
// and bus until end of stream or an error. The names "enc", "out", "in" and "dec" are looked up
// and each may be absent, in which case its part is skipped; pcm without an "in" is ignored. A
// caller that feeds an appsrc must also pass channels, because the push loop advances by chunk *
// channels values.
Decoded runPipeline(const std::string& launch, const std::vector<int16_t>* pcm = nullptr, int channels = 0,
                    int64_t chunk = 4096, Trim trim = Trim::ByTest) {
    Decoded d;
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(launch.c_str(), &err);
    // The parser can return an element together with an error, so either sign counts as failure
    // and whichever of the two exists is released.
    if (pipeline == nullptr || err != nullptr) {
        d.error = err != nullptr ? err->message : "parse failed";
        if (err) g_error_free(err);
        if (pipeline) gst_object_unref(pipeline);
        return d;
    }
    GstElement* enc = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    if (enc != nullptr) {
        GstPad* src = gst_element_get_static_pad(enc, "src");
        // The probe goes in before the state change, so that the first encoded frame is counted
        // too.
        gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, recordEncoderOutput, &d, nullptr);
        gst_object_unref(src);
    }
    // Without clock synchronisation the sink hands over audio as fast as it is decoded, not in
    // real time.
    if (out != nullptr) g_object_set(out, "sync", FALSE, nullptr);
    if (GstElement* dec = gst_bin_get_by_name(GST_BIN(pipeline), "dec")) {
        if (trim == Trim::ByTest) {
            GstPad* sink = gst_element_get_static_pad(dec, "sink");
            gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, stripClipping, nullptr, nullptr);
            gst_object_unref(sink);
        }
        gst_object_unref(dec);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // The whole signal is queued before anything is pulled, which works because an appsrc does not
    // block its caller by default. The last chunk may be shorter: 1025 mono samples in chunks of
    // 1000 go in as 1000 and 25. Pushing hands over the buffer reference, so nothing is released
    // here. The buffers carry no time stamps.
    if (in != nullptr && pcm != nullptr) {
        const size_t step = static_cast<size_t>(chunk * channels);
        for (size_t at = 0; at < pcm->size(); at += step) {
            const size_t n = std::min(step, pcm->size() - at);
            gst_app_src_push_buffer(GST_APP_SRC(in), pcmBuffer(pcm->data() + at, n));
        }
        gst_app_src_end_of_stream(GST_APP_SRC(in));
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    bool done = false;
    // The loop has no deadline of its own; a pipeline that stalls is ended by the test case
    // timeout set in the suite.
    while (!done) {
        if (out != nullptr) {
            // A successful pull goes straight to the next pull, and the bus is looked at once the
            // sink has had nothing for 10 ms. This keeps the sink's queue short while audio is
            // flowing.
            GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 10 * GST_MSECOND);
            if (s != nullptr) {
                GstAudioInfo info;
                if (gst_audio_info_from_caps(&info, gst_sample_get_caps(s))) {
                    d.rate = GST_AUDIO_INFO_RATE(&info);
                    d.channels = GST_AUDIO_INFO_CHANNELS(&info);
                }
                GstMapInfo map;
                GstBuffer* b = gst_sample_get_buffer(s);
                if (gst_buffer_map(b, &map, GST_MAP_READ)) {
                    const float* f = reinterpret_cast<const float*>(map.data);
                    // The cast relies on the launch line forcing F32LE in front of the sink, as
                    // kDecodeTail does.
                    d.samples.insert(d.samples.end(), f, f + map.size / sizeof(float));
                    gst_buffer_unmap(b, &map);
                }
                gst_sample_unref(s);
                continue;
            }
        }
        // With a sink the wait has already happened in the pull above, so the bus is polled with a
        // zero timeout. Without one, the 100 ms here keep the loop from spinning.
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, out != nullptr ? 0 : 100 * GST_MSECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
        if (m == nullptr) continue;
        // A warning is recorded and the run goes on. An element may give its reason as a warning
        // before a different error ends the stream, and callers search both texts.
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) {
            GError* w = nullptr;
            gst_message_parse_warning(m, &w, nullptr);
            d.warnings.push_back(w->message);
            g_error_free(w);
        } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(m, &e, nullptr);
            if (d.error.empty()) d.error = e->message;
            g_error_free(e);
            done = true;
        } else {
            // The filter lets three message types through, so what is left here is end of stream.
            d.ok = true;
            done = true;
        }
        gst_message_unref(m);
    }
    if (d.ok && out != nullptr) {  // what is still queued in the sink
        // End of stream can be seen on the bus while decoded buffers still wait in the sink.
        // Without this second pass the tail of the audio would be lost, and the tests that compare
        // exact lengths would fail.
        while (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 0)) {
            GstMapInfo map;
            GstBuffer* b = gst_sample_get_buffer(s);
            if (gst_buffer_map(b, &map, GST_MAP_READ)) {
                const float* f = reinterpret_cast<const float*>(map.data);
                d.samples.insert(d.samples.end(), f, f + map.size / sizeof(float));
                gst_buffer_unmap(b, &map);
            }
            gst_sample_unref(s);
        }
    }
    if (enc != nullptr) {
        GstPad* src = gst_element_get_static_pad(enc, "src");
        // The caps must be read while the pipeline is still active, since going to NULL clears
        // them from the pad.
        if (GstCaps* caps = gst_pad_get_current_caps(src)) {
            gchar* text = gst_caps_to_string(caps);
            d.encoderCaps = text;
            g_free(text);
            gst_caps_unref(caps);
        }
        gst_object_unref(src);
        gst_object_unref(enc);
    }
    gst_object_unref(bus);
    // Stopping comes before the references are dropped: GStreamer requires elements to be in NULL
    // when they are disposed of, and it ends the streaming threads whose probe writes into d.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (in) gst_object_unref(in);
    if (out) gst_object_unref(out);
    gst_object_unref(pipeline);
    return d;
}

// Supplies the element names and the float format that runPipeline expects. The parser in front of
// the decoder lets the same tail serve ADTS and raw streams.
const char* const kDecodeTail =
    " ! aacparse ! avdec_aac name=dec ! audioconvert ! audio/x-raw,format=F32LE,layout=interleaved ! appsink name=out";

std::string appsrcHead(int rate, int channels) {
    // The caps stand in quotes so that the launch parser reads them as one property value. The
    // default mask restricts this helper to the channel counts defaultMask covers.
    return "appsrc name=in format=time caps=\"" + rawCaps(rate, channels, defaultMask(channels)) + "\"";
}

// RMS in dB full scale of channel `c` over decoded sample frames [from, to).
double rmsDb(const Decoded& d, int c, int64_t from, int64_t to) {
    // The range is clipped to the decoded audio. A sine of amplitude 0.5 has a mean square of
    // 0.125, which gives -9.03 dB. An empty range and pure silence both give -200, which fails a
    // test for a minimum level but passes a test for a maximum.
    double sum = 0;
    int64_t n = 0;
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min(to, d.sampleFrames()); i++, n++) {
        const double v = d.samples[static_cast<size_t>(i * d.channels + c)];
        sum += v * v;
    }
    return n > 0 && sum > 0 ? 10.0 * std::log10(sum / static_cast<double>(n)) : -200.0;
}

std::string caps_field(const std::string& caps, const std::string& name) {
    // Searching for the separator as well as the name keeps "profile" from matching inside
    // "base-profile". The value starts after the closing parenthesis of its type and ends at the
    // next comma or semicolon, so "audio/mpeg, rate=(int)48000, channels=(int)2" gives "48000" for
    // rate. This relies on serialised caps writing a type in front of the value; a missing field
    // gives an empty string.
    const size_t at = caps.find(", " + name + "=");
    if (at == std::string::npos) return "";
    size_t from = caps.find(')', at);
    from = (from == std::string::npos) ? at + name.size() + 3 : from + 1;
    const size_t end = caps.find_first_of(",;", from);
    return caps.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// ---------------------------------------------------------------------------
// Harness helpers.
// ---------------------------------------------------------------------------
struct HarnessRun {
    // The struct holds one reference per buffer and drops them in its destructor. Pass it by
    // reference, as pullAll takes it, because a copy would release the same references a second
    // time.
    std::vector<GstBuffer*> buffers;
    std::string caps;
    ~HarnessRun() {
        for (GstBuffer* b : buffers) gst_buffer_unref(b);
    }
};

// Takes what is already queued and does not wait, so call it after pushing the end-of-stream event
// if the complete stream is wanted. It appends, so one run can collect in several steps.
void pullAll(GstHarness* h, HarnessRun& run) {
    while (GstBuffer* b = gst_harness_try_pull(h)) run.buffers.push_back(b);
    // These are the caps in force at the time of the call. After a format change they describe the
    // latest stream, not the one the first buffers belong to.
    if (GstCaps* caps = gst_pad_get_current_caps(h->sinkpad)) {
        gchar* text = gst_caps_to_string(caps);
        run.caps = text;
        g_free(text);
        gst_caps_unref(caps);
    }
}

// Pushes `samples` sample frames of a sine in chunks of `chunk`, with time
// stamps from `start`.
void pushSine(GstHarness* h, int rate, int channels, int64_t samples, int64_t chunk, GstClockTime start) {
    // The signal is made in one piece and then cut, so the chunk size affects buffer boundaries
    // but not the samples.
    const std::vector<int16_t> pcm = sine(rate, channels, samples, 440.0, 0.3);
    for (int64_t at = 0; at < samples; at += chunk) {
        const int64_t n = std::min(chunk, samples - at);
        GstBuffer* b = pcmBuffer(pcm.data() + at * channels, static_cast<size_t>(n * channels));
        // The time stamp is worked out from the sample position and not by adding up durations, so
        // rounding does not build up: at 44100 Hz the chunk at sample 1024 starts 23219955 ns
        // after start, within half a nanosecond of the exact time.
        GST_BUFFER_PTS(b) = start + gst_util_uint64_scale_round(static_cast<guint64>(at), GST_SECOND, rate);
        GST_BUFFER_DURATION(b) = gst_util_uint64_scale_round(static_cast<guint64>(n), GST_SECOND, rate);
        // The harness takes over the buffer. A push the element refuses fails the test at that
        // chunk, before any output is compared.
        fail_unless_equals_int(gst_harness_push(h, b), GST_FLOW_OK);
    }
}

std::string runCommand(const std::string& command, int* status) {
    // Collects standard output alone; error text reaches the result only if the command redirects
    // it. Output is appended by length, so binary data with zero bytes survives, which the raw PCM
    // from ffmpeg needs. The status is what pclose returns, so compare it with 0 rather than
    // reading it as an exit code.
    std::string output;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        *status = -1;
        return output;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) output.append(chunk, n);
    *status = pclose(p);
    return output;
}

bool haveProgram(const char* name) {
    int status = 0;
    // The lookup is done by the shell that popen starts, so it finds the same programs that
    // runCommand can run later.
    runCommand(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

void writeWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& pcm) {
    FILE* f = std::fopen(path.c_str(), "wb");
    fail_unless(f != nullptr);
    // The header fields are written byte by byte in little-endian order, whatever the host's order
    // is. The samples further down are written as they lie in memory, which matches on a
    // little-endian host.
    auto u32 = [&](uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [&](uint16_t v) {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts what follows it: 36 bytes of header plus the data. For 44223 stereo
    // samples the data is 176892 bytes and this field 176928.
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> d;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same empty vector as an empty file, so the caller has
    // to check the content.
    if (f == nullptr) return d;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) d.insert(d.end(), chunk, chunk + n);
    std::fclose(f);
    return d;
}

}  // namespace

// ---------------------------------------------------------------------------
// Caps negotiation: every profile and channel count, both stream formats.
// ---------------------------------------------------------------------------
GST_START_TEST(negotiates_every_profile_and_channel_count) {
    // Levels of the AAC, HE-AAC and HE-AAC v2 profiles at 48 kHz: 2 up to
    // two channels, 4 up to 5.1.
    struct Case {
        int profile;
        int channels;
        const char* format;
        const char* level;
    } cases[] = {
        {0, 1, "adts", "2"}, {0, 2, "raw", "2"},  {0, 3, "adts", "4"}, {0, 4, "raw", "4"},  {0, 5, "adts", "4"},
        {0, 6, "raw", "4"},  {1, 1, "raw", "2"},  {1, 2, "adts", "2"}, {1, 3, "raw", "4"},  {1, 4, "adts", "4"},
        {1, 5, "raw", "4"},  {1, 6, "adts", "4"}, {2, 2, "raw", "2"},  {2, 2, "adts", "2"},
    };
    for (const Case& c : cases) {
        GstHarness* h = gst_harness_new("aacoutenc");
        // Properties are set before the caps, because the encoder is configured when the caps
        // arrive; a later change would wait for the next caps.
        gst_util_set_object_arg(G_OBJECT(h->element), "profile", kProfiles[c.profile]);
        gst_util_set_object_arg(G_OBJECT(h->element), "header", c.format);
        gst_harness_set_src_caps_str(h, rawCaps(48000, c.channels, defaultMask(c.channels)).c_str());
        // 12288 samples are a whole number of frames in both frame lengths, 12 of 1024 or 6 of
        // 2048. For AAC-LC the expected count is (12288 + 1024) / 1024 = 13.
        pushSine(h, 48000, c.channels, 6 * 2048, 2048, 0);
        gst_harness_push_event(h, gst_event_new_eos());
        HarnessRun run;
        pullAll(h, run);
        GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
        fail_unless(caps != nullptr, "no caps for profile %s, %d channels", kProfiles[c.profile], c.channels);
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        int value = 0;
        fail_unless(gst_structure_has_name(s, "audio/mpeg"));
        fail_unless(gst_structure_get_int(s, "mpegversion", &value) && value == 4);
        // The caps give the rate and channel count of the decoded output, also for the HE
        // profiles, whose core runs at half the rate, and for HE-AAC v2, whose core is mono.
        fail_unless(gst_structure_get_int(s, "rate", &value) && value == 48000);
        fail_unless(gst_structure_get_int(s, "channels", &value) && value == c.channels);
        fail_unless_equals_string(gst_structure_get_string(s, "stream-format"), c.format);
        fail_unless_equals_string(gst_structure_get_string(s, "profile"), kProfiles[c.profile]);
        fail_unless_equals_string(gst_structure_get_string(s, "base-profile"), "lc");
        fail_unless_equals_string(gst_structure_get_string(s, "level"), c.level);
        gboolean framed = FALSE;
        fail_unless(gst_structure_get_boolean(s, "framed", &framed) && framed);
        const GValue* cd = gst_structure_get_value(s, "codec_data");
        // The decoder's configuration travels in one place: in codec_data for raw frames, in the
        // header of the frames themselves for ADTS. Finding both or neither is a failure.
        if (std::strcmp(c.format, "raw") == 0) {
            fail_unless(cd != nullptr, "raw caps without codec_data");
            GstBuffer* asc = gst_value_get_buffer(cd);
            GstMapInfo map;
            fail_unless(gst_buffer_map(asc, &map, GST_MAP_READ));
            // audioObjectType 2 (LC), 5 (SBR) or 29 (PS) in the first five bits.
            const int aot = map.data[0] >> 3;
            fail_unless_equals_int(aot, c.profile == 0 ? 2 : c.profile == 1 ? 5 : 29);
            gst_buffer_unmap(asc, &map);
            // Raw frames carry no ADTS sync word.
            fail_unless(!run.buffers.empty());
            GstMapInfo f;
            fail_unless(gst_buffer_map(run.buffers[0], &f, GST_MAP_READ));
            // The mask 0xF6 keeps the last four sync bits and the two layer bits, which are zero
            // in ADTS. It leaves out the MPEG version bit and the CRC bit, so the check fits
            // headers of either version, with or without a checksum.
            fail_if(f.size >= 2 && f.data[0] == 0xFF && (f.data[1] & 0xF6) == 0xF0);
            gst_buffer_unmap(run.buffers[0], &f);
        } else {
            fail_unless(cd == nullptr, "codec_data on ADTS caps");
            for (GstBuffer* b : run.buffers) {
                GstMapInfo f;
                fail_unless(gst_buffer_map(b, &f, GST_MAP_READ));
                // An ADTS header without a checksum is 7 bytes long, so a larger size also proves
                // that the frame has a payload.
                fail_unless(f.size > 7 && f.data[0] == 0xFF && (f.data[1] & 0xF6) == 0xF0, "frame without ADTS header");
                gst_buffer_unmap(b, &f);
            }
        }
        // Every frame of the stream: ceil((input + delay) / frame length).
        fail_unless_equals_int64(static_cast<int64_t>(run.buffers.size()), aacOutStreamFrames(6 * 2048, c.profile));
        gst_caps_unref(caps);
        gst_harness_teardown(h);
    }
}
GST_END_TEST;

// The automatic bit rate (bitrate=0) gives a stream for every layout at
// every rate the profile takes: the element finds a table rate that the
// library accepts.
GST_START_TEST(automatic_bitrate_codes_every_format) {
    const int lcRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
    const int heRates[] = {16000, 22050, 24000, 32000, 44100, 48000};
    for (int he = 0; he < 3; he++)
        for (int rate : lcRates) {
            // The HE profiles skip the rates outside their own list. Together with the channel
            // bounds below this makes 12 * 6 = 72 AAC-LC streams, 6 * 6 = 36 HE-AAC streams and 6
            // HE-AAC v2 streams.
            if (he != 0 && std::find(std::begin(heRates), std::end(heRates), rate) == std::end(heRates)) continue;
            for (int channels = he == 2 ? 2 : 1; channels <= (he == 2 ? 2 : 6); channels++) {
                GstHarness* h = gst_harness_new("aacoutenc");
                gst_util_set_object_arg(G_OBJECT(h->element), "profile", kProfiles[he]);
                gst_harness_set_src_caps_str(h, rawCaps(rate, channels, defaultMask(channels)).c_str());
                pushSine(h, rate, channels, 4096, 4096, 0);
                gst_harness_push_event(h, gst_event_new_eos());
                // The frames are counted without being pulled. A bit rate the library refused
                // would already have failed in pushSine. In AAC-LC, 4096 samples make (4096 +
                // 1024) / 1024 = 5 frames.
                fail_unless_equals_int64(gst_harness_buffers_received(h), aacOutStreamFrames(4096, he));
                gst_harness_teardown(h);
            }
        }
}
GST_END_TEST;

// mpeg-version=2: the caps say mpegversion 2 and every ADTS header carries
// ID 1 (MPEG-2); mpeg-version=4 writes ID 0.
GST_START_TEST(mpeg_version_sets_caps_and_adts_id) {
    for (int version : {2, 4}) {
        GstHarness* h = gst_harness_new("aacoutenc");
        // No header format is set here, so the test depends on the element choosing ADTS by
        // default; the bit checked below exists only in an ADTS header.
        g_object_set(h->element, "mpeg-version", version, nullptr);
        gst_harness_set_src_caps_str(h, rawCaps(44100, 2).c_str());
        pushSine(h, 44100, 2, 8192, 1024, 0);
        gst_harness_push_event(h, gst_event_new_eos());
        HarnessRun run;
        pullAll(h, run);
        // The results are kept in named strings because the comparison macro stores the bare
        // pointers, and those of a temporary string would be dangling by the time they are
        // compared.
        const std::string got = caps_field(run.caps, "mpegversion"), want = std::to_string(version);
        fail_unless_equals_string(got.c_str(), want.c_str());
        fail_unless(!run.buffers.empty());
        for (GstBuffer* b : run.buffers) {
            GstMapInfo f;
            fail_unless(gst_buffer_map(b, &f, GST_MAP_READ));
            // The second header byte holds four sync bits and then the ID bit, so shifting by 3
            // brings the ID down: 0xF1 gives 0 and 0xF9 gives 1.
            fail_unless_equals_int((f.data[1] >> 3) & 1, version == 2 ? 1 : 0);
            gst_buffer_unmap(b, &f);
        }
        gst_harness_teardown(h);
    }
}
GST_END_TEST;

// The sink caps follow the profile (HE-AAC: 16000..48000 Hz, HE-AAC v2:
// stereo), so audioconvert/audioresample upstream pick a format that codes.
GST_START_TEST(sink_caps_follow_the_profile) {
    struct Case {
        const char* profile;
        const char* caps;
        bool accepted;
    } cases[] = {
        {"lc", "rate=96000,channels=1", true},
        {"lc", "rate=8000,channels=6,channel-mask=(bitmask)0x3f", true},
        {"he-aac-v1", "rate=96000,channels=2", false},
        {"he-aac-v1", "rate=8000,channels=1", false},
        {"he-aac-v1", "rate=12000,channels=1", false},
        {"he-aac-v1", "rate=16000,channels=1", true},
        {"he-aac-v1", "rate=44100,channels=6,channel-mask=(bitmask)0xc0f", true},
        {"he-aac-v2", "rate=44100,channels=1", false},
        {"he-aac-v2", "rate=44100,channels=2", true},
        {"lc", "rate=44100,channels=4,channel-mask=(bitmask)0x33", false},  // quad: no AAC layout
        {"lc", "rate=44100,channels=7", false},
        {"lc", "rate=44000,channels=2", false},
    };
    for (const Case& c : cases) {
        // The element is neither started nor linked. The caps query must give the right answer
        // from the profile property alone, since upstream elements ask before any format has been
        // fixed.
        GstElement* e = gst_element_factory_make("aacoutenc", nullptr);
        gst_util_set_object_arg(G_OBJECT(e), "profile", c.profile);
        GstPad* sink = gst_element_get_static_pad(e, "sink");
        GstCaps* caps =
            gst_caps_from_string(("audio/x-raw,format=S16LE,layout=interleaved," + std::string(c.caps)).c_str());
        GstCaps* allowed = gst_pad_query_caps(sink, nullptr);
        // An overlap is enough to count as accepted, because upstream is free to choose any format
        // both sides share.
        fail_unless_equals_int(gst_caps_can_intersect(caps, allowed), c.accepted);
        gst_caps_unref(allowed);
        gst_caps_unref(caps);
        gst_object_unref(sink);
        gst_object_unref(e);
    }
}
GST_END_TEST;

// ---------------------------------------------------------------------------
// Real decoding: audiotestsrc ! aacoutenc ! aacparse ! avdec_aac.
// ---------------------------------------------------------------------------
GST_START_TEST(decodes_clean_through_avdec_aac) {
    struct Case {
        const char* profile;
        int rate;
        int channels;
        const char* extra;
    } cases[] = {
        {"lc", 44100, 1, ""},
        {"lc", 48000, 2, "bitrate=160000"},
        {"lc", 48000, 6, ""},
        {"lc", 32000, 2, "vbr-quality=5"},
        {"lc", 44100, 2, "header=raw"},
        {"he-aac-v1", 44100, 2, ""},
        {"he-aac-v1", 48000, 6, ""},
        {"he-aac-v2", 44100, 2, "bitrate=32000"},
        {"he-aac-v2", 48000, 2, "header=raw"},
    };
    for (const Case& c : cases) {
        // A 1 kHz sine at -6 dBFS: -9.03 dB RMS.
        const std::string launch = "audiotestsrc num-buffers=100 samplesperbuffer=1024 freq=1000 volume=0.5 ! " +
                                   rawCaps(c.rate, c.channels, defaultMask(c.channels)) +
                                   " ! aacoutenc name=enc profile=" + c.profile + " " + c.extra + kDecodeTail;
        // The clipping metas are stripped before the decoder, so the output still holds the
        // encoder delay and the padding. The length checks below rely on that.
        const Decoded d = runPipeline(launch);
        fail_unless(d.ok, "%s %d Hz %d ch: %s", c.profile, c.rate, c.channels, d.error.c_str());
        fail_unless_equals_int(d.rate, c.rate);
        fail_unless_equals_int(d.channels, c.channels);
        const std::string profile = caps_field(d.encoderCaps, "profile");
        fail_unless_equals_string(profile.c_str(), c.profile);
        // Every frame decodes; the metas cut the decoded stream to the input.
        const int64_t input = 100 * 1024;
        fail_unless_equals_int64(d.sampleFrames(), d.frames * (std::strcmp(c.profile, "lc") == 0 ? 1024 : 2048));
        fail_unless_equals_int64(d.sampleFrames() - d.clipStart - d.clipEnd, input);
        // Level: the steady part of every channel within 1.5 dB of the input.
        const int64_t from = d.clipStart + 8192, to = d.clipStart + input - 4096;
        // The level is measured away from both ends of the input, 8192 samples in and 4096 before
        // the end, so that the onset and the last frames do not count. The same tone is in every
        // input channel, so one expected level serves them all.
        for (int ch = 0; ch < d.channels; ch++) {
            const double level = rmsDb(d, ch, from, to);
            if (c.channels == 6 && ch == 3)  // the LFE codes up to 160 Hz only
                fail_unless(level < -40.0, "LFE carries 1 kHz at %.2f dB", level);
            else
                fail_unless(std::fabs(level - (-9.03)) < 1.5, "%s %d Hz %d ch, channel %d: %.2f dB", c.profile, c.rate,
                            c.channels, ch, level);
        }
    }
}
GST_END_TEST;

// Energy of channel `c` at `hz` (Goertzel over decoded frames [from, to)).
double toneEnergy(const Decoded& d, int c, double hz, int64_t from, int64_t to) {
    // The recurrence keeps just its last two outputs, and the final formula turns them into the
    // squared magnitude at one frequency. The result is not scaled by the window length, so
    // compare values taken over the same range. Unlike rmsDb, the start is not clipped and must
    // not be negative.
    const double w = 2.0 * std::cos(2.0 * M_PI * hz / d.rate);
    double s1 = 0, s2 = 0;
    for (int64_t i = from; i < std::min(to, d.sampleFrames()); i++) {
        const double s0 = d.samples[static_cast<size_t>(i * d.channels + c)] + w * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - w * s1 * s2;
}

// Every input channel reaches its own output position: channel c carries a
// tone at 300 (c + 1) Hz (the LFE 40 Hz), and the decoded channel c holds
// its tone well above all the others.
GST_START_TEST(channels_keep_their_positions) {
    // The five and six channel layouts come twice, with the surrounds at the rear (0x37, 0x3f) and
    // at the sides (0xc07, 0xc0f). Both must keep their order through the encoder.
    struct Case {
        int channels;
        uint64_t mask;
    } cases[] = {{2, 0x3}, {3, 0x7}, {4, 0x107}, {5, 0x37}, {5, 0xc07}, {6, 0x3f}, {6, 0xc0f}};
    for (const Case& c : cases) {
        const int rate = 48000;
        const int64_t n = 48000;
        // For six channels this gives 300, 600, 900, 40, 1500 and 1800 Hz. The LFE needs a low
        // tone because it would not pass 1200 Hz.
        auto hz = [&](int ch) { return c.channels == 6 && ch == 3 ? 40.0 : 300.0 * (ch + 1); };
        std::vector<int16_t> pcm(static_cast<size_t>(n * c.channels));
        for (int64_t i = 0; i < n; i++)
            for (int ch = 0; ch < c.channels; ch++)
                pcm[static_cast<size_t>(i * c.channels + ch)] = static_cast<int16_t>(
                    std::lround(8000.0 * std::sin(2.0 * M_PI * hz(ch) * static_cast<double>(i) / rate)));
        const std::string launch = "appsrc name=in format=time caps=\"" + rawCaps(rate, c.channels, c.mask) +
                                   "\" ! aacoutenc name=enc bitrate=320000" + kDecodeTail;
        const Decoded d = runPipeline(launch, &pcm, c.channels);
        fail_unless(d.ok, "%d channels 0x%llx: %s", c.channels, (unsigned long long)c.mask, d.error.c_str());
        fail_unless_equals_int(d.channels, c.channels);
        for (int ch = 0; ch < c.channels; ch++)
            for (int other = 0; other < c.channels; other++) {
                if (other == ch) continue;
                // The window counts decoded frames and ignores the encoder delay, which does no
                // harm with a steady tone. Its 39808 samples resolve about 1.2 Hz, so tones at
                // least 260 Hz apart do not leak into each other noticeably.
                const double own = toneEnergy(d, ch, hz(ch), 4096, n - 4096);
                const double foreign = toneEnergy(d, ch, hz(other), 4096, n - 4096);
                // A factor of 100 in energy is 20 dB. Two swapped channels would turn the ratio
                // round, and a mix of both would bring it near 1.
                fail_unless(own > 100.0 * foreign, "%d channels 0x%llx: output %d holds the tone of input %d",
                            c.channels, (unsigned long long)c.mask, ch, other);
            }
    }
}
GST_END_TEST;

// A real 5.1 recording (distinct content per channel: strings front, voice
// centre, taiko and a sweep in the LFE, crowd in the surrounds) through
// flacdec ! audioconvert ! aacoutenc: every decoded channel within 1.5 dB of
// the same channel of the source.
GST_START_TEST(surround_recording_keeps_every_channel) {
    const std::string flac = std::string(AACOUT_SHARED_DIR) + "/corpus/dv08_surround51_48k.flac";
    // Without the recording the test returns early and counts as passed; the line on stderr is the
    // only sign that nothing was checked.
    if (!g_file_test(flac.c_str(), G_FILE_TEST_EXISTS)) {
        std::fprintf(stderr, "skipped: %s not found\n", flac.c_str());
        return;
    }
    const std::string head = "filesrc location=\"" + flac + "\" ! flacparse ! flacdec ! audioconvert";
    // The reference goes through the same reader and converter but no encoder, so it has no delay
    // and no clipping totals.
    const Decoded source = runPipeline(head + " ! audio/x-raw,format=F32LE,layout=interleaved ! appsink name=out");
    fail_unless(source.ok && source.channels == 6, "%s", source.error.c_str());
    struct Case {
        const char* profile;
        const char* settings;
    } cases[] = {{"lc", "bitrate=384000"}, {"he-aac-v1", ""}};
    for (const Case& c : cases) {
        const char* profile = c.profile;
        const Decoded d =
            runPipeline(head + " ! aacoutenc name=enc " + c.settings + " profile=" + profile + kDecodeTail);
        fail_unless(d.ok, "%s: %s", profile, d.error.c_str());
        fail_unless_equals_int(d.channels, 6);
        fail_unless_equals_int64(d.sampleFrames() - d.clipStart - d.clipEnd, source.sampleFrames());
        const int64_t from = 4096, to = source.sampleFrames() - 4096;
        for (int ch = 0; ch < 6; ch++) {
            // Positions are counted in the source. The decoded side is shifted by clipStart,
            // because its output still begins with the encoder delay.
            const double want = rmsDb(source, ch, from, to), got = rmsDb(d, ch, d.clipStart + from, d.clipStart + to);
            fail_unless(std::fabs(got - want) < 1.5, "%s, channel %d: %.2f dB, source %.2f dB", profile, ch, got, want);
        }
    }
}
GST_END_TEST;

// ---------------------------------------------------------------------------
// End of stream: the last input sample is decoded, and the clipping metas
// trim the decoded stream to the input exactly.
// ---------------------------------------------------------------------------
GST_START_TEST(eos_flush_decodes_the_last_input_sample) {
    // The lengths sit on, just below and just above a frame boundary, where a lost or surplus
    // frame would show. In AAC-LC, 1023 samples need 2 frames with 1 sample of padding, 1024 need
    // 2 with none, and 1025 need 3 with 1023.
    struct Case {
        int he;
        int rate;
        int channels;
        int64_t samples;
    } cases[] = {
        {0, 44100, 2, 1}, {0, 44100, 2, 1023}, {0, 44100, 2, 1024}, {0, 48000, 1, 1025}, {0, 44100, 6, 30000},
        {1, 44100, 2, 1}, {1, 44100, 2, 2047}, {1, 44100, 2, 2048}, {1, 48000, 1, 2049}, {1, 32000, 2, 30000},
        {2, 44100, 2, 1}, {2, 44100, 2, 2047}, {2, 44100, 2, 2048}, {2, 48000, 2, 2049}, {2, 24000, 2, 30000},
    };
    for (const Case& c : cases) {
        const int64_t burst = std::min<int64_t>(c.samples, 256);
        const std::vector<int16_t> pcm = endMarker(c.rate, c.channels, c.samples, burst);
        const std::string launch =
            appsrcHead(c.rate, c.channels) + " ! aacoutenc name=enc profile=" + kProfiles[c.he] + kDecodeTail;
        // Chunks of 1000 do not line up with the frame length, so the element has to carry
        // leftover samples from one buffer to the next and flush the remainder at the end.
        const Decoded d = runPipeline(launch, &pcm, c.channels, 1000);
        fail_unless(d.ok, "%s, %lld samples: %s", kProfiles[c.he], (long long)c.samples, d.error.c_str());
        // The clipping metas mark the delay in front and the rest of the
        // last frame behind the input; the marker ends what they leave.
        fail_unless_equals_int64(d.clipStart, aacOutDelaySamples(c.he));
        fail_unless_equals_int64(d.sampleFrames(), d.frames * aacOutFrameSamples(c.he));
        fail_unless_equals_int64(d.sampleFrames() - d.clipStart - d.clipEnd, c.samples);
        for (int ch = 0; ch < c.channels; ch++) {
            if (c.channels == 6 && ch == 3) continue;  // the LFE stops at 160 Hz
            // A short marker spreads in the decoder (most in HE-AAC v2):
            // 32 samples on either side, a lower bar.
            const int64_t spread = burst < 256 ? 32 : 0;
            // The window covers the burst plus the spread on each side. For one input sample that
            // is 65 samples holding a single value of 16000, so even a perfect decode reads about
            // -24.4 dB; hence the bar of -35 dB. A full burst of 256 samples reads about -9 dB
            // against a bar of -20.
            const double marker =
                rmsDb(d, ch, d.clipStart + c.samples - burst - spread, d.clipStart + c.samples + spread);
            fail_unless(marker > (burst < 256 ? -35.0 : -20.0), "%s, %lld samples, channel %d: marker at %.1f dB",
                        kProfiles[c.he], (long long)c.samples, ch, marker);
        }
    }
}
GST_END_TEST;

// Inside GStreamer an AAC-LC stream is gapless: GstAudioDecoder (avdec_aac)
// trims by the element's clipping metas to the input, sample for sample.
GST_START_TEST(lc_decodes_gapless_inside_gstreamer) {
    const int64_t lengths[] = {1, 1023, 1024, 1025, 44100};
    for (int64_t samples : lengths) {
        const std::vector<int16_t> pcm = endMarker(44100, 2, samples, std::min<int64_t>(samples, 256));
        // Here the metas stay on the buffers, so the decoded length must equal the input without
        // any subtraction by the test.
        const Decoded d =
            runPipeline(appsrcHead(44100, 2) + " ! aacoutenc name=enc" + kDecodeTail, &pcm, 2, 1000, Trim::ByDecoder);
        fail_unless(d.ok, "%s", d.error.c_str());
        fail_unless_equals_int64(d.sampleFrames(), samples);
        // With the delay already trimmed, the marker lies at the very end of the output and needs
        // no offset. A stream shifted by a frame would put silence in this window.
        fail_unless(rmsDb(d, 0, samples - std::min<int64_t>(samples, 256), samples) > -20.0);
    }
}
GST_END_TEST;

// ---------------------------------------------------------------------------
// Time stamps: continuous, exact over a long stream, from the first input PTS.
// ---------------------------------------------------------------------------
GST_START_TEST(timestamps_are_continuous_and_exact) {
    struct Case {
        const char* profile;
        int rate;
        int64_t samples;
        GstClockTime start;
    } cases[] = {
        {"lc", 44100, 44100 * 120, 0},
        {"he-aac-v1", 22050, 22050 * 60, 10 * GST_SECOND},
        {"lc", 48000, 48000 * 10 + 17, 3 * GST_SECOND + 123},
    };
    for (const Case& c : cases) {
        GstHarness* h = gst_harness_new("aacoutenc");
        gst_util_set_object_arg(G_OBJECT(h->element), "profile", c.profile);
        gst_harness_set_src_caps_str(h, rawCaps(c.rate, 2).c_str());
        pushSine(h, c.rate, 2, c.samples, 4410, c.start);
        gst_harness_push_event(h, gst_event_new_eos());
        HarnessRun run;
        pullAll(h, run);
        fail_unless(run.buffers.size() > 2);
        // A frame is 1024 samples at the core rate. HE-AAC runs the core at half the input rate,
        // so at 22050 Hz a frame lasts 1024 / 11025 s, the same as 2048 input samples.
        const int core = std::strcmp(c.profile, "lc") == 0 ? c.rate : c.rate / 2;
        for (size_t k = 0; k < run.buffers.size(); k++) {
            GstBuffer* b = run.buffers[k];
            // The expected time is derived from the frame number, not from the frame before, so a
            // rounding error that adds up is caught. Adding a rounded 23219955 ns per frame at
            // 44100 Hz would be about 1.8 microseconds off by the end of the two minutes. Frame 0
            // carries the input's start time with no allowance for the delay.
            const GstClockTime expect = c.start + gst_util_uint64_scale_round(k * 1024, GST_SECOND, core);
            fail_unless_equals_uint64(GST_BUFFER_PTS(b), expect);
            fail_unless_equals_uint64(GST_BUFFER_DTS(b), expect);
            // Durations have to absorb the rounding. At 44100 Hz frames 1 and 2 start at 23219955
            // and 46439909 ns, so frame 1 lasts 23219954 ns, one less than frame 0. The last frame
            // has no successor to compare with.
            if (k + 1 < run.buffers.size())
                fail_unless_equals_uint64(GST_BUFFER_PTS(b) + GST_BUFFER_DURATION(b),
                                          GST_BUFFER_PTS(run.buffers[k + 1]));
        }
        gst_harness_teardown(h);
    }
}
GST_END_TEST;

// A jump in the input time stamps (a gap upstream) moves the frames after
// it by the same amount; the frames stay continuous on either side.
GST_START_TEST(input_time_jumps_move_the_frames) {
    GstHarness* h = gst_harness_new("aacoutenc");
    gst_harness_set_src_caps_str(h, rawCaps(48000, 2).c_str());
    pushSine(h, 48000, 2, 48000, 1024, 0);               // 0 .. 1 s
    pushSine(h, 48000, 2, 48000, 1024, 3 * GST_SECOND);  // 3 .. 4 s
    gst_harness_push_event(h, gst_event_new_eos());
    HarnessRun run;
    pullAll(h, run);
    // Counting the breaks proves both halves of the rule: one break where the input jumped, and
    // none between other frames. The difference is unsigned, so a step backwards becomes a huge
    // value and fails the upper limit.
    int jumps = 0;
    for (size_t k = 0; k + 1 < run.buffers.size(); k++) {
        const GstClockTime end = GST_BUFFER_PTS(run.buffers[k]) + GST_BUFFER_DURATION(run.buffers[k]);
        const GstClockTime next = GST_BUFFER_PTS(run.buffers[k + 1]);
        if (end != next) {
            jumps++;
            // Input sample 48000 moved from 1 s to 3 s.
            fail_unless(next - end >= 2 * GST_SECOND - 1 && next - end <= 2 * GST_SECOND + 1,
                        "jump of %" GST_TIME_FORMAT, GST_TIME_ARGS(next - end));
        }
    }
    fail_unless_equals_int(jumps, 1);
    gst_harness_teardown(h);
}
GST_END_TEST;

// The latency query answers two frames of buffering plus the decoder delay.
GST_START_TEST(latency_answers_the_encoder_delay) {
    struct Case {
        int he;
        int rate;
    } cases[] = {{0, 44100}, {1, 44100}, {2, 48000}};
    for (const Case& c : cases) {
        GstHarness* h = gst_harness_new("aacoutenc");
        gst_util_set_object_arg(G_OBJECT(h->element), "profile", kProfiles[c.he]);
        gst_harness_set_src_caps_str(h, rawCaps(c.rate, 2).c_str());
        // Audio goes through first, so that the encoder is configured for this rate when the query
        // arrives.
        pushSine(h, c.rate, 2, 4096, 4096, 0);
        // For AAC-LC at 44100 Hz this is 2 * 1024 + 1024 = 3072 samples, or 69659864 ns.
        const GstClockTime expect =
            gst_util_uint64_scale_round(2 * aacOutFrameSamples(c.he) + aacOutDelaySamples(c.he), GST_SECOND, c.rate);
        fail_unless_equals_uint64(gst_harness_query_latency(h), expect);
        gst_harness_teardown(h);
    }
}
GST_END_TEST;

// ---------------------------------------------------------------------------
// M4A: filesrc (WAV) ! wavparse ! audioconvert ! aacoutenc ! mp4mux ! filesink.
// ---------------------------------------------------------------------------
GST_START_TEST(m4a_through_mp4mux_is_read_by_ffprobe_and_the_box_reader) {
    struct Case {
        int he;
        int rate;
        int channels;
        int64_t samples;
    } cases[] = {
        {0, 44100, 2, 44100 + 123},
        {1, 44100, 2, 44100 + 5},
        {2, 48000, 2, 48000 + 999},
        {0, 48000, 6, 24000},
    };
    for (const Case& c : cases) {
        // Each case gets its own directory, which is removed by hand at the end of the loop. A
        // failed check leaves the test before that point, and the files stay behind.
        gchar* dir = g_dir_make_tmp("aacoutenc-XXXXXX", nullptr);
        const std::string wav = std::string(dir) + "/in.wav", m4a = std::string(dir) + "/out.m4a";
        writeWav(wav, c.rate, c.channels, sine(c.rate, c.channels, c.samples, 500.0, 0.4));
        const std::string launch = "filesrc location=\"" + wav +
                                   "\" ! wavparse ! audioconvert ! aacoutenc name=enc profile=" + kProfiles[c.he] +
                                   " ! mp4mux ! filesink location=\"" + m4a + "\"";
        // This launch line has no appsink, so the run just waits for end of stream. The file is
        // complete then, because the muxer writes its index at the end.
        const Decoded d = runPipeline(launch);
        fail_unless(d.ok, "%s: %s", kProfiles[c.he], d.error.c_str());
        // No header format was requested. Raw frames must come from negotiation, as mp4mux does
        // not take ADTS.
        const std::string format = caps_field(d.encoderCaps, "stream-format");
        fail_unless_equals_string(format.c_str(), "raw");
        const int64_t frames = aacOutStreamFrames(c.samples, c.he);
        fail_unless_equals_int64(d.frames, frames);

        // The project's box reader: one track of `frames` samples whose esds
        // holds the element's AudioSpecificConfig; the edit list (mp4mux
        // writes the whole track, no priming) keeps every input sample.
        namespace mp4read = aacout::test::mp4read;
        const mp4read::File file = mp4read::parseFile(readFile(m4a));
        fail_unless(file.ok, "box tree does not parse");
        const std::vector<std::vector<uint8_t>> samples = mp4read::trackSamples(file);
        fail_unless_equals_int64(static_cast<int64_t>(samples.size()), frames);
        const mp4read::Box* esds = file.root.find("moov/trak/mdia/minf/stbl/stsd/mp4a/esds");
        fail_unless(esds != nullptr);
        const std::vector<uint8_t> asc = mp4read::esdsAsc(file, *esds);
        fail_unless(!asc.empty());
        fail_unless_equals_int(asc[0] >> 3, c.he == 0 ? 2 : c.he == 1 ? 5 : 29);
        const mp4read::Presentation p = mp4read::presentation(file);
        fail_unless(p.ok);
        const int64_t delay = aacOutDelaySamples(c.he);
        if (p.edit) {
            // The edit's length is in the movie time scale and its start in the media time scale,
            // so the length is converted first: 2000 units at a movie scale of 1000 become 88200
            // at a media scale of 44100. The input occupies [delay, delay + samples), and the edit
            // has to cover all of it.
            const int64_t kept = static_cast<int64_t>(p.segmentDuration) * p.mediaTimeScale / p.movieTimeScale;
            fail_unless(p.mediaTime <= delay && p.mediaTime + kept >= delay + c.samples,
                        "edit list [%lld, +%lld) cuts into the input", (long long)p.mediaTime, (long long)kept);
        }
        // faad2 decodes the frames of the file (it leaves out the first
        // decoded frame): the input comes out at delay - F, at its level.
        if (aacout::test::haveFaad()) {
            const aacout::test::DecodedAudio faad = aacout::test::decodeRawWithFaad(samples, asc);
            fail_unless(faad.ok, "faad2: %s", faad.error.c_str());
            fail_unless_equals_int(faad.sampleRate, c.rate);
            fail_unless_equals_int(faad.channels, c.channels);
            // With the first decoded frame left out, the input moves forward by one frame. For
            // AAC-LC that is 1024 - 1024 = 0, so output and input line up.
            const int64_t at = delay - aacOutFrameSamples(c.he);
            const int64_t decoded = static_cast<int64_t>(faad.samples.size()) / c.channels;
            fail_unless(decoded >= at + c.samples, "faad2: %lld samples", (long long)decoded);
            double sum = 0;
            for (int64_t i = at + 4096; i < at + c.samples - 4096; i++) {
                const double v = faad.samples[static_cast<size_t>(i * c.channels)] / 32768.0;
                sum += v * v;
            }
            // The divisor matches the loop above, which drops 4096 samples at each end and reads
            // the first channel. A sine of amplitude 0.4 has a mean square of 0.08, which is the
            // -10.97 dB expected below.
            const double level = 10.0 * std::log10(sum / static_cast<double>(c.samples - 8192));
            fail_unless(std::fabs(level - (-10.97)) < 1.5, "faad2: %.2f dB", level);
        }
        if (haveProgram("ffprobe")) {
            int status = 0;
            const std::string probe = runCommand(
                "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,profile,sample_rate,channels,nb_frames "
                "-of default=nw=1 \"" +
                    m4a + "\"",
                &status);
            fail_unless(status == 0, "ffprobe: %s", probe.c_str());
            fail_unless(probe.find("codec_name=aac") != std::string::npos, "%s", probe.c_str());
            fail_unless(probe.find("sample_rate=" + std::to_string(c.rate)) != std::string::npos, "%s", probe.c_str());
            fail_unless(probe.find("channels=" + std::to_string(c.channels)) != std::string::npos, "%s", probe.c_str());
            // The container has to announce the same number of frames as the encoder sent; the box
            // reader has already counted them from the sample table.
            fail_unless(probe.find("nb_frames=" + std::to_string(frames)) != std::string::npos, "%s", probe.c_str());
            // ffmpeg decodes every frame (it honours the edit list, which
            // mp4mux writes as the whole track): the input plus the delay
            // in front and the padding behind, as the clipping metas said.
            const std::string pcm = runCommand("ffmpeg -v error -i \"" + m4a + "\" -f f32le -", &status);
            fail_unless(status == 0);
            // The raw output has 4 bytes per float, so dividing by 4 and by the channel count
            // gives sample frames.
            const int64_t decoded = static_cast<int64_t>(pcm.size() / 4 / static_cast<size_t>(c.channels));
            fail_unless_equals_int64(decoded, frames * aacOutFrameSamples(c.he));
            fail_unless_equals_int64(decoded - d.clipStart - d.clipEnd, c.samples);
        }
        g_unlink(wav.c_str());
        g_unlink(m4a.c_str());
        g_rmdir(dir);
        g_free(dir);
    }
}
GST_END_TEST;

// ---------------------------------------------------------------------------
// Caps change mid-stream, flush, zero-length buffers.
// ---------------------------------------------------------------------------
GST_START_TEST(caps_change_mid_stream_drains_and_starts_a_new_instance) {
    GstHarness* h = gst_harness_new("aacoutenc");
    gst_harness_set_src_caps_str(h, rawCaps(44100, 2).c_str());
    pushSine(h, 44100, 2, 5000, 1000, 0);
    // Downstream asks for renegotiation: the same caps again, the stream goes on.
    fail_unless(gst_harness_push_upstream_event(h, gst_event_new_reconfigure()));
    // The time stamps carry on at sample 5000, so the two pushes form one stream of 10000 samples.
    // That gives 11 frames; an encoder restarted by the renegotiation would give 6 + 6 = 12 and
    // fail the count below.
    pushSine(h, 44100, 2, 5000, 1000, gst_util_uint64_scale_round(5000, GST_SECOND, 44100));
    // The new format must first bring out the 11 frames of the old stream. The new one adds 6, so
    // 17 arrive in total, and index 11 is the first frame of the second stream.
    gst_harness_set_src_caps_str(h, rawCaps(48000, 1).c_str());
    pushSine(h, 48000, 1, 5000, 1000, gst_util_uint64_scale_round(10000, GST_SECOND, 44100));
    gst_harness_push_event(h, gst_event_new_eos());
    HarnessRun run;
    pullAll(h, run);
    // Both streams complete: ceil((10000 + 1024) / 1024) and ceil((5000 + 1024) / 1024) frames.
    fail_unless_equals_int(static_cast<int>(run.buffers.size()),
                           static_cast<int>(aacOutStreamFrames(10000, 0) + aacOutStreamFrames(5000, 0)));
    // pullAll reads the caps after the last buffer, so these belong to the second stream.
    fail_unless(caps_field(run.caps, "rate") == "48000" && caps_field(run.caps, "channels") == "1", "%s",
                run.caps.c_str());
    // The second stream's first frame starts at its first input buffer.
    fail_unless_equals_uint64(GST_BUFFER_PTS(run.buffers[aacOutStreamFrames(10000, 0)]),
                              gst_util_uint64_scale_round(10000, GST_SECOND, 44100));
    gst_harness_teardown(h);
}
GST_END_TEST;

// Covers input that brings no samples. Empty buffers are accepted before, between and instead of
// audio without producing a frame, and a flush separates two streams.
GST_START_TEST(flush_and_empty_buffers) {
    {  // A stream without samples: no frames, and the EOS passes.
        GstHarness* h = gst_harness_new("aacoutenc");
        gst_harness_set_src_caps_str(h, rawCaps(44100, 2).c_str());
        fail_unless_equals_int(gst_harness_push(h, gst_buffer_new()), GST_FLOW_OK);
        fail_unless(gst_harness_push_event(h, gst_event_new_eos()));
        fail_unless_equals_int(gst_harness_buffers_received(h), 0);
        bool eos = false;
        // Events such as stream start, caps or segment may be queued ahead of the EOS, so the
        // whole queue is read, and each pulled event is released.
        while (GstEvent* e = gst_harness_try_pull_event(h)) {
            eos |= GST_EVENT_TYPE(e) == GST_EVENT_EOS;
            gst_event_unref(e);
        }
        fail_unless(eos);
        gst_harness_teardown(h);
    }
    GstHarness* h = gst_harness_new("aacoutenc");
    gst_harness_set_src_caps_str(h, rawCaps(44100, 2).c_str());
    fail_unless_equals_int(gst_harness_push(h, gst_buffer_new()), GST_FLOW_OK);
    pushSine(h, 44100, 2, 8192, 1024, 0);
    fail_unless_equals_int(gst_harness_push(h, gst_buffer_new()), GST_FLOW_OK);
    gst_harness_push_event(h, gst_event_new_flush_start());
    gst_harness_push_event(h, gst_event_new_flush_stop(TRUE));
    HarnessRun before;
    // Removes the frames that came out before the flush, so that the second collection holds the
    // new stream alone. Their number is not checked.
    pullAll(h, before);
    // After the flush a new stream starts from its own first buffer.
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    // A flush discards the segment, so a new one must precede the next buffer. The caps survive
    // the flush and are not sent again.
    gst_harness_push_event(h, gst_event_new_segment(&segment));
    pushSine(h, 44100, 2, 4096, 1024, 5 * GST_SECOND);
    gst_harness_push_event(h, gst_event_new_eos());
    HarnessRun after;
    pullAll(h, after);
    // 4096 samples give 5 frames. A larger number, or a first time stamp other than 5 s, would
    // mean that samples or timing from before the flush had been kept.
    fail_unless_equals_int(static_cast<int>(after.buffers.size()), static_cast<int>(aacOutStreamFrames(4096, 0)));
    fail_unless_equals_uint64(GST_BUFFER_PTS(after.buffers[0]), 5 * GST_SECOND);
    gst_harness_teardown(h);
}
GST_END_TEST;

// ---------------------------------------------------------------------------
// Refused settings and layouts: an element error (or warning) that says why.
// ---------------------------------------------------------------------------
GST_START_TEST(impossible_settings_post_the_command_lines_words) {
    struct Case {
        std::string launch;
        const char* message;
    } cases[] = {
        {"audiotestsrc num-buffers=5 ! audio/x-raw,rate=44100,channels=2 ! aacoutenc profile=he-aac-v1 vbr-quality=5 ! fakesink",
         "HE-AAC codes constant bit rate only: use bitrate with profile=he, or vbr-quality with profile=lc."},
        {"audiotestsrc num-buffers=5 ! audio/x-raw,rate=44100,channels=2 ! aacoutenc cutoff=500 ! fakesink",
         "Wrong high frequency cut-off."},
        {"audiotestsrc num-buffers=5 ! audio/x-raw,rate=44100,channels=2 ! aacoutenc mpeg-version=3 ! fakesink",
         "Wrong mpeg version."},
        {"audiotestsrc num-buffers=5 ! audio/x-raw,rate=8000,channels=1 ! aacoutenc bitrate=512000 ! fakesink",
         "AAC-LC mono at 8 kHz takes 6\u201348 kbit/s; for bitrate=512000 use bitrate=48000."},
        {"audiotestsrc num-buffers=5 ! audio/x-raw,rate=44100,channels=2 ! aacoutenc profile=he bitrate=192000 ! fakesink",
         "HE-AAC stereo at 44.1 kHz takes 32\u201396 kbit/s; for bitrate=192000 use profile=lc or bitrate=96000."},
        {"audiotestsrc num-buffers=5 ! audio/x-raw,rate=48000,channels=6,channel-mask=(bitmask)0x3f ! aacoutenc "
         "bitrate=6000 ! fakesink",
         "AAC-LC 5.1 at 48 kHz takes 56\u20131024 kbit/s; for bitrate=6000 use bitrate=56000."},
        {"appsrc name=in caps=\"" + rawCaps(96000, 2) + "\" ! aacoutenc profile=he-aac-v1 ! fakesink",
         "HE-AAC stereo at 96 kHz is not available; use profile=lc or audioresample to 48000 Hz."},
        {"appsrc name=in caps=\"" + rawCaps(11025, 2) + "\" ! aacoutenc profile=he-aac-v1 ! fakesink",
         "HE-AAC stereo at 11.025 kHz is not available; use profile=lc or audioresample to 16000 Hz."},
        {"appsrc name=in caps=\"" + rawCaps(44100, 4, 0x33) + "\" ! aacoutenc ! fakesink",
         "Channel layout not supported: 4 channels with channel-mask 0x33"},
    };
    // One signal serves the cases that start with an appsrc; the others ignore it. Its rate and
    // layout need not fit their caps, because the format is refused before the audio matters.
    const std::vector<int16_t> pcm = sine(44100, 4, 4096, 440.0, 0.3);
    for (const Case& c : cases) {
        const Decoded d = runPipeline(c.launch, &pcm, 4);
        fail_if(d.ok, "%s: no error", c.launch.c_str());
        // The text is searched for in the error and then in the warnings, because the error that
        // stops the pipeline need not be the message that explains the refusal.
        bool found = d.error.find(c.message) != std::string::npos;
        for (const std::string& w : d.warnings) found |= w.find(c.message) != std::string::npos;
        fail_unless(found, "%s: error \"%s\" (%zu warnings)", c.launch.c_str(), d.error.c_str(), d.warnings.size());
    }
}
GST_END_TEST;

// The command line's profile names (he, hev2) are taken; the plugin says MIT;
// a refusal's debug text names no build path; a property set while PLAYING
// is said in a warning and applies from the next caps change.
GST_START_TEST(short_profile_names_plugin_details_and_late_properties) {
    for (const char* name : {"he", "hev2"}) {
        GstElement* enc = gst_element_factory_make("aacoutenc", nullptr);
        fail_unless(enc != nullptr);
        gst_util_set_object_arg(G_OBJECT(enc), "profile", name);
        // Starting from -1 makes a failed read visible, since it is none of the profile numbers.
        gint profile = -1;
        g_object_get(enc, "profile", &profile, nullptr);
        fail_unless_equals_int(profile, std::string(name) == "he" ? 1 : 2);
        gst_object_unref(enc);
    }
    const std::vector<int16_t> pcm = sine(44100, 2, 8192, 440.0, 0.3);
    const Decoded he = runPipeline(appsrcHead(44100, 2) + " ! aacoutenc name=enc profile=he" + kDecodeTail, &pcm, 2);
    fail_unless(he.ok, "profile=he: %s", he.error.c_str());
    // The short name is an input form only: the caps still carry the long name that other elements
    // know.
    fail_unless(he.encoderCaps.find("profile=(string)he-aac-v1") != std::string::npos, "%s", he.encoderCaps.c_str());

    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "aacout");
    fail_unless(plugin != nullptr);
    fail_unless_equals_string(gst_plugin_get_license(plugin), "MIT/X11");
    fail_if(std::string(gst_plugin_get_origin(plugin)) == "aacout");
    gst_object_unref(plugin);

    // The debug text of a refusal: the repository's file name, no build path, no hex code.
    GstElement* refused = gst_parse_launch(
        "audiotestsrc num-buffers=3 ! audio/x-raw,rate=44100,channels=2 ! aacoutenc profile=he bitrate=192000 ! "
        "fakesink",
        nullptr);
    fail_unless(refused != nullptr);
    gst_element_set_state(refused, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(refused);
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
    fail_unless(m != nullptr);
    GError* e = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(m, &e, &debug);
    const std::string details = debug != nullptr ? debug : "";
    // A search backwards limited to position 0 is a prefix test, so the debug text has to begin
    // with the relative file name and anything in front of it fails.
    fail_unless(details.rfind("gst/gstaacoutenc.c(", 0) == 0, "%s", details.c_str());
    fail_if(details.find("0x") != std::string::npos, "%s", details.c_str());
    g_error_free(e);
    g_free(debug);
    gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(refused, GST_STATE_NULL);
    gst_object_unref(refused);

    // bitrate while PLAYING: a warning now.
    GstElement* live = gst_parse_launch(
        "audiotestsrc is-live=true ! audio/x-raw,rate=44100,channels=2 ! "
        "aacoutenc name=enc ! fakesink",
        nullptr);
    fail_unless(live != nullptr);
    gst_element_set_state(live, GST_STATE_PLAYING);
    // State changes are asynchronous. Waiting here makes sure that the property below is set in
    // PLAYING, which is what triggers the warning.
    fail_unless_equals_int(gst_element_get_state(live, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    GstElement* enc = gst_bin_get_by_name(GST_BIN(live), "enc");
    // The value is unsigned because g_object_set reads its variable arguments by the property's
    // type without converting them.
    g_object_set(enc, "bitrate", 96000u, nullptr);
    bus = gst_element_get_bus(live);
    m = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GST_MESSAGE_WARNING);
    fail_unless(m != nullptr, "no warning for a property set while PLAYING");
    gst_message_parse_warning(m, &e, nullptr);
    fail_unless(std::string(e->message)
                        .find("Property bitrate changed in state PLAYING: it applies from the next "
                              "caps change, not to the running stream") == 0,
                "%s", e->message);
    g_error_free(e);
    gst_message_unref(m);
    gst_object_unref(bus);
    gst_object_unref(enc);
    gst_element_set_state(live, GST_STATE_NULL);
    gst_object_unref(live);
}
GST_END_TEST;

static Suite* aacoutenc_suite(void) {
    Suite* s = suite_create("aacoutenc");
    TCase* tc = tcase_create("element");
    // The limit applies to each test function and replaces the check library's default of a few
    // seconds, which is short for the tests that run many pipelines. It is also what ends a
    // stalled runPipeline.
    tcase_set_timeout(tc, 300);
    suite_add_tcase(s, tc);
    // A test runs only if it is added here; defining it with GST_START_TEST does not register it.
    tcase_add_test(tc, negotiates_every_profile_and_channel_count);
    tcase_add_test(tc, automatic_bitrate_codes_every_format);
    tcase_add_test(tc, mpeg_version_sets_caps_and_adts_id);
    tcase_add_test(tc, sink_caps_follow_the_profile);
    tcase_add_test(tc, decodes_clean_through_avdec_aac);
    tcase_add_test(tc, channels_keep_their_positions);
    tcase_add_test(tc, surround_recording_keeps_every_channel);
    tcase_add_test(tc, eos_flush_decodes_the_last_input_sample);
    tcase_add_test(tc, lc_decodes_gapless_inside_gstreamer);
    tcase_add_test(tc, timestamps_are_continuous_and_exact);
    tcase_add_test(tc, input_time_jumps_move_the_frames);
    tcase_add_test(tc, latency_answers_the_encoder_delay);
    tcase_add_test(tc, m4a_through_mp4mux_is_read_by_ffprobe_and_the_box_reader);
    tcase_add_test(tc, caps_change_mid_stream_drains_and_starts_a_new_instance);
    tcase_add_test(tc, flush_and_empty_buffers);
    tcase_add_test(tc, impossible_settings_post_the_command_lines_words);
    tcase_add_test(tc, short_profile_names_plugin_details_and_late_properties);
    return s;
}

// The macro supplies main, initialises GStreamer's check support and calls the function whose name
// is this argument followed by _suite, so the two names must stay in step.
GST_CHECK_MAIN(aacoutenc);
