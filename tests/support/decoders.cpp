// Wrappers around libavcodec and faad2 that decode a whole stream into floats.
#include "support/decoders.h"
#include "common/rates.h"

#include <cstring>

#ifdef AACOUT_HAVE_AVCODEC
extern "C" {
#  include <libavcodec/avcodec.h>
#  include <libavutil/channel_layout.h>
#  include <libavutil/log.h>
}
#endif
#ifdef AACOUT_HAVE_FAAD
#  include <neaacdec.h>
#endif

namespace aacout::test {

// Decodes whole AAC streams with libavcodec or faad2 into interleaved floats at 16-bit scale, so
// that tests can compare them with the input. ADTS input is first cut into frames by splitAdts,
// whose empty result for a non-empty stream means broken framing; raw frames come with a config
// such as audioSpecificConfig builds. Both routes then share one decode function per library.
// faad2 output keeps that library's channel order until reorderFaadToInputOrder is applied.
// Without a library, its functions are stubs and its have function returns false.
std::vector<std::vector<uint8_t>> splitAdts(const std::vector<uint8_t>& s) {
    std::vector<std::vector<uint8_t>> frames;
    size_t pos = 0;
    while (pos + 7 <= s.size()) {
        // The mask 0xF6 tests the last four sync bits and the two layer bits, and ignores the ID
        // and protection_absent bits, so F0, F1, F8 and F9 all pass.
        if (s[pos] != 0xFF || (s[pos + 1] & 0xF6) != 0xF0) return {};
        // The 13-bit frame length spans three bytes: with 0x80, 0x2E, 0x7F it is 0 + (46 << 3) + 3
        // = 371. It includes the header, so a value below 7 is invalid, and a 0 would keep the
        // loop from advancing.
        size_t len = ((s[pos + 3] & 3u) << 11) | (s[pos + 4] << 3) | (s[pos + 5] >> 5);
        if (len < 7 || pos + len > s.size()) return {};
        frames.emplace_back(s.begin() + pos, s.begin() + pos + len);
        pos += len;
    }
    // Leftover bytes too short for a header reject the whole stream, not just its tail.
    if (pos != s.size()) return {};
    return frames;
}

int isoSampleRateIndex(int rate) {
    return samplingFrequencyIndexOf(rate);
}

namespace {

// Input-order index of a faad2 channel position in a stream of n channels.
int inputIndexOfFaadPosition(int position, int n) {
    // The target order is left, right, centre, LFE, then the surround pair. Without an LFE the
    // pair moves up one place, so left surround is 4 of six channels but 3 of five.
    switch (position) {
        case 1:
            return n == 1 ? 0 : 2;  // front centre
        case 2:
            return 0;  // front left
        case 3:
            return 1;  // front right
        case 9:
            return 3;  // LFE
        case 8:
            return 3;  // back centre (4 channels)
        case 4:
        case 6:
            return n == 6 ? 4 : 3;  // side/back left
        case 5:
        case 7:
            return n == 6 ? 5 : 4;  // side/back right
        default:
            return -1;
    }
}

}  // namespace

void reorderFaadToInputOrder(DecodedAudio& d) {
    const int n = d.channels;
    if (n < 3 || static_cast<int>(d.channelPositions.size()) != n) return;
    std::vector<int> map(n);
    for (int c = 0; c < n; ++c) {
        map[c] = inputIndexOfFaadPosition(d.channelPositions[c], n);
        // The map is completed before a sample moves, so an unknown position leaves the audio as
        // it was.
        if (map[c] < 0) return;
    }
    std::vector<float> out(d.samples.size());
    for (size_t i = 0; i + n <= d.samples.size(); i += n)
        for (int c = 0; c < n; ++c) out[i + map[c]] = d.samples[i + c];
    d.samples.swap(out);
}

// Packs the fields MSB first and pads with zero bits to a whole byte. Plain AAC with sfIndex 4 and
// two channels gives 00010 0100 0010 000, the bytes 12 10. For the HE types sfIndex is the core's
// rate and inputSfIndex the SBR output's.
std::vector<uint8_t> audioSpecificConfig(int sfIndex, int channelConfig, int heAacType, int inputSfIndex) {
    // Bits: audioObjectType(5) samplingFrequencyIndex(4) channelConfiguration(4) ...
    std::vector<int> bits;
    auto put = [&bits](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    };
    if (heAacType == 0) {
        put(2, 5);
        put(sfIndex, 4);
        put(channelConfig, 4);
        put(0, 3);  // GASpecificConfig: frameLength, dependsOnCoreCoder, extensionFlag
    } else {
        put(heAacType == 2 ? 29 : 5, 5);  // explicit hierarchical signalling
        put(sfIndex, 4);
        put(channelConfig, 4);
        put(inputSfIndex, 4);  // extensionSamplingFrequencyIndex
        put(2, 5);             // core audioObjectType
        put(0, 3);
    }
    while (bits.size() % 8) bits.push_back(0);
    std::vector<uint8_t> out(bits.size() / 8);
    for (size_t i = 0; i < bits.size(); ++i) out[i / 8] |= bits[i] << (7 - i % 8);
    return out;
}

#ifdef AACOUT_HAVE_AVCODEC
namespace {
// The log callback receives no pointer to the running decode, so it finds its counters here. Null
// means no decode is active on this thread and the message is ignored.
thread_local int* gWarnings = nullptr;
thread_local std::string* gWarningText = nullptr;

void avLog(void*, int level, const char* fmt, va_list args) {
    // libavutil levels fall as severity rises, so this keeps warnings and everything worse.
    if (level > AV_LOG_WARNING || gWarnings == nullptr) return;
    ++*gWarnings;
    if (gWarningText && gWarningText->empty()) {
        char line[512];
        vsnprintf(line, sizeof line, fmt, args);
        *gWarningText = line;
    }
}

DecodedAudio decodeAvcodec(const std::vector<std::vector<uint8_t>>& frames, const std::vector<uint8_t>* asc) {
    DecodedAudio out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (asc) {
        // libavcodec requires zeroed padding after the extradata and frees the buffer with the
        // context, hence av_mallocz.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(asc->size() + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(ctx->extradata, asc->data(), asc->size());
        ctx->extradata_size = static_cast<int>(asc->size());
    }
    std::string text;
    // Set before avcodec_open2, so that warnings raised while opening count too.
    gWarnings = &out.warnings;
    gWarningText = &text;
    av_log_set_callback(avLog);
    out.ok = avcodec_open2(ctx, codec, nullptr) == 0;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // A packet may yield no frame or several, so frames are taken until the decoder has none
    // ready.
    auto drain = [&]() {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            out.sampleRate = frame->sample_rate;
            out.channels = frame->ch_layout.nb_channels;
            out.profile = ctx->profile;
            ++out.framesDecoded;
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int c = 0; c < out.channels; ++c) {
                    float v = 0;
                    if (frame->format == AV_SAMPLE_FMT_FLTP)
                        v = reinterpret_cast<float*>(frame->extended_data[c])[i];
                    else if (frame->format == AV_SAMPLE_FMT_FLT)
                        v = reinterpret_cast<float*>(frame->extended_data[0])[i * out.channels + c];
                    out.samples.push_back(v * 32768.0f);
                }
        }
    };
    for (const auto& f : frames) {
        if (!out.ok) break;
        av_new_packet(pkt, static_cast<int>(f.size()));
        memcpy(pkt->data, f.data(), f.size());
        int r = avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        if (r < 0) {
            out.ok = false;
            if (out.error.empty()) out.error = "avcodec_send_packet failed";
        }
        drain();
    }
    // A null packet puts the decoder in draining mode, which releases the frames it still holds
    // back.
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    av_log_set_callback(av_log_default_callback);
    // Both pointers refer to locals of this call and must not outlive it.
    gWarnings = nullptr;
    gWarningText = nullptr;
    // A single warning fails the decode even if all the audio came out; its text is used only when
    // no earlier error was recorded.
    if (out.warnings > 0) {
        out.ok = false;
        if (out.error.empty()) out.error = text;
    }
    return out;
}
}  // namespace

bool haveAvcodec() {
    return true;
}
DecodedAudio decodeAdtsWithAvcodec(const std::vector<uint8_t>& stream) {
    auto frames = splitAdts(stream);
    // splitAdts returns no frames for an empty stream as well; only a non-empty one is an error.
    if (frames.empty() && !stream.empty()) {
        DecodedAudio bad;
        bad.error = "ADTS framing broken";
        return bad;
    }
    return decodeAvcodec(frames, nullptr);
}
DecodedAudio decodeRawWithAvcodec(const std::vector<std::vector<uint8_t>>& frames, const std::vector<uint8_t>& asc) {
    return decodeAvcodec(frames, &asc);
}
#else
bool haveAvcodec() {
    return false;
}
DecodedAudio decodeAdtsWithAvcodec(const std::vector<uint8_t>&) {
    return {};
}
DecodedAudio decodeRawWithAvcodec(const std::vector<std::vector<uint8_t>>&, const std::vector<uint8_t>&) {
    return {};
}
#endif

#ifdef AACOUT_HAVE_FAAD
namespace {
DecodedAudio decodeFaad(const std::vector<std::vector<uint8_t>>& frames, const std::vector<uint8_t>* asc) {
    DecodedAudio out;
    // Initialisation below reads frames[0], so an empty list ends here, as a success.
    if (frames.empty()) {
        out.ok = true;
        return out;
    }
    NeAACDecHandle h = NeAACDecOpen();
    NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(h);
    cfg->outputFormat = FAAD_FMT_FLOAT;
    // Keeps all channels instead of a stereo downmix; the next setting keeps low-rate streams
    // without signalled SBR at their own rate.
    cfg->downMatrix = 0;
    cfg->dontUpSampleImplicitSBR = 1;
    NeAACDecSetConfiguration(h, cfg);
    unsigned long rate = 0;
    unsigned char channels = 0;
    long r;
    if (asc) {
        r = NeAACDecInit2(h, const_cast<unsigned char*>(asc->data()), static_cast<unsigned long>(asc->size()), &rate,
                          &channels);
    } else {
        // Only reads the stream parameters from the first frame; the loop below still decodes that
        // frame in full.
        r = NeAACDecInit(h, const_cast<unsigned char*>(frames[0].data()), static_cast<unsigned long>(frames[0].size()),
                         &rate, &channels);
    }
    out.ok = r >= 0;
    if (!out.ok) out.error = "NeAACDecInit failed";
    for (const auto& f : frames) {
        if (!out.ok) break;
        NeAACDecFrameInfo info;
        memset(&info, 0, sizeof info);
        void* pcm =
            NeAACDecDecode(h, &info, const_cast<unsigned char*>(f.data()), static_cast<unsigned long>(f.size()));
        if (info.error != 0) {
            out.ok = false;
            out.error = NeAACDecGetErrorMessage(info.error);
            break;
        }
        // Bytes left over mean that decoder and stream disagree about where the frame ends, even
        // when no error is reported.
        if (info.bytesconsumed != f.size()) {
            out.ok = false;
            out.error =
                "faad2 consumed " + std::to_string(info.bytesconsumed) + " of " + std::to_string(f.size()) + " bytes";
            break;
        }
        // Value 3 means upsampled without SBR, so it does not count as SBR.
        out.sbr = out.sbr || info.sbr == 1 || info.sbr == 2;
        out.ps = out.ps || info.ps != 0;
        // A frame without output, as at the start of a stream, is no error. info.samples counts
        // all channels together: 1024 stereo sample pairs give 2048.
        if (info.samples > 0 && pcm) {
            out.sampleRate = static_cast<int>(info.samplerate);
            out.channels = info.channels;
            out.channelPositions.assign(info.channel_position, info.channel_position + info.channels);
            ++out.framesDecoded;
            const float* p = static_cast<const float*>(pcm);
            for (unsigned long i = 0; i < info.samples; ++i) out.samples.push_back(p[i] * 32768.0f);
        }
    }
    NeAACDecClose(h);
    return out;
}
}  // namespace

bool haveFaad() {
    return true;
}
DecodedAudio decodeAdtsWithFaad(const std::vector<uint8_t>& stream) {
    auto frames = splitAdts(stream);
    if (frames.empty() && !stream.empty()) {
        DecodedAudio bad;
        bad.error = "ADTS framing broken";
        return bad;
    }
    return decodeFaad(frames, nullptr);
}
DecodedAudio decodeRawWithFaad(const std::vector<std::vector<uint8_t>>& frames, const std::vector<uint8_t>& asc) {
    return decodeFaad(frames, &asc);
}
#else
bool haveFaad() {
    return false;
}
DecodedAudio decodeAdtsWithFaad(const std::vector<uint8_t>&) {
    return {};
}
DecodedAudio decodeRawWithFaad(const std::vector<std::vector<uint8_t>>&, const std::vector<uint8_t>&) {
    return {};
}
#endif

}  // namespace aacout::test
