// Output stream protocol: one host buffer per frame, the stream- and
// frame-information records, and the end of the stream.
#include "api/output.h"

#include <cstring>

#include "api/frame_driver.h"
#include "api/intake.h"

namespace aacout {

int64_t frameTimestamp(int64_t k, int32_t coreRate) {
    // round(k * 27648000000 / coreRate), split so that nothing overflows.
    constexpr int64_t kTicksPerFrame = 27648000000LL;  // 1024 samples at 27 MHz, times the rate
    const int64_t whole = k / coreRate;
    const int64_t part = k % coreRate;
    return whole * kTicksPerFrame + (2 * part * kTicksPerFrame + coreRate) / (2 * int64_t{coreRate});
}

bool emitFrame(AacEncoder& enc) {
    bufstream* stream = enc.outputStream;
    uint8_t* buffer = stream->request(stream, static_cast<uint32_t>(enc.outputBufferSize));
    if (buffer == nullptr) {
        enc.errorMessage("Could not allocate %d bytes with bufstream->request().", enc.outputBufferSize);
        return false;
    }
    // The blocks of the stream's mode; the others are not allocated (null).
    const int32_t n =
        encodeFrame(enc, enc.intake1024 ? enc.intake1024[0] : nullptr, enc.intake2048 ? enc.intake2048[0] : nullptr,
                    enc.intakeStereo ? enc.intakeStereo[0] : nullptr, buffer);
    if (stream->confirm(stream, static_cast<uint32_t>(n)) != static_cast<uint32_t>(n)) {
        enc.errorMessage("Could not confirm %d bytes with bufstream->confirm().", n);
        return false;
    }
    if (n > 0) {
        // Once, before the first frame record, whichever call brings the
        // first frame with output (a short stream's aacOutAudioDone too, or
        // a later frame when the first request failed).
        if (enc.streamInfoSent == 0) {
            enc.streamInfoSent = 1;
            AacStreamInfo info;
            std::memset(&info, 0, sizeof info);
            info.mpegVersion = static_cast<uint32_t>(enc.mpegVersion);
            info.bitrate = static_cast<uint32_t>(enc.bitrate);
            stream->auxinfo(stream, 0, STREAM_INFO_ID, &info, sizeof info);
        }
        const int64_t stamp = frameTimestamp(enc.outputFrames, enc.coreRate);
        enc.outputFrames += 1;
        AacFrameInfo record;
        record.frameBytes = static_cast<uint32_t>(n);
        record.reserved = 0;
        record.timestampLow = static_cast<uint32_t>(static_cast<uint64_t>(stamp) & 0xFFFFFFFFu);
        record.timestampHigh = static_cast<int32_t>(stamp >> 32);
        if (stream->auxinfo(stream, 0, FRAME_INFO_ID, &record, sizeof record) != 0) {
            enc.errorMessage("Could not bufstream->auxinfo().");
            return false;
        }
    }
    return true;
}

namespace {

// Clears the intake blocks of the stream's mode (and runs the HE delay).
void prepareSilentFrame(AacEncoder& enc) {
    if (enc.mode == CodingMode::AacLc) {
        std::memset(enc.intake1024, 0, sizeof enc.intake1024[0] * enc.inputChannels);
    } else if (enc.mode == CodingMode::HeAac) {
        std::memset(enc.intake2048, 0, sizeof enc.intake2048[0] * enc.inputChannels);
        prepareCoreInput(enc);
    } else {
        std::memset(enc.intakeStereo, 0, sizeof enc.intakeStereo[0] * 2);
    }
}

}  // namespace

int32_t finishStream(AacEncoder& enc, int32_t discardPending) {
    if (enc.outputStream == nullptr) {
        enc.errorMessage("No output stream attached: call aacOutAudioInit first.");
        return 2;
    }
    // One end per stream: a second call is refused and encodes nothing.
    if (enc.finished != 0) {
        enc.errorMessage(FINISHED_MESSAGE);
        return 2;
    }
    enc.finished = 1;
    const bool encodePending = discardPending == 0 && enc.pendingSamples > 0;
    // Input samples per channel that the stream must carry: the full frames
    // already encoded and the pending part.
    const int64_t inputSamples =
        static_cast<int64_t>(enc.frameCounter + 1) * enc.frameLength + (encodePending ? enc.pendingSamples : 0);
    if (encodePending) {
        const int32_t stashBytes = enc.pendingSamples * 2 * enc.inputChannels;
        if (enc.mode == CodingMode::AacLc) {
            fillIntake(enc, enc.pcmStash, stashBytes, nullptr, enc.intake1024[0], 1024);
        } else if (enc.mode == CodingMode::HeAac) {
            fillIntake(enc, enc.pcmStash, stashBytes, nullptr, enc.intake2048[0], 2048);
            prepareCoreInput(enc);
        } else {
            fillIntake(enc, enc.pcmStash, stashBytes, nullptr, enc.intakeStereo[0], 2048);
        }
        enc.frameCounter += 1;
        if (!emitFrame(enc)) return 2;
    }
    const int32_t inputFrames = enc.frameCounter + 1;
    // Closing frames of silence until the decoded stream reaches past the last
    // input sample: frames = ceil((inputSamples + delay) / frameLength).
    const int64_t needed = inputSamples + aacOutDelaySamples(static_cast<int32_t>(enc.mode));
    // frameCounter counts the frames written so far (a frame the host refused
    // counts too: it is not made up for).
    while (static_cast<int64_t>(enc.frameCounter) * enc.frameLength < needed) {
        prepareSilentFrame(enc);
        enc.frameCounter += 1;
        if (!emitFrame(enc)) return 2;
    }
    enc.infoMessage("Finished (%d frames).", inputFrames);
    return 0;
}

}  // namespace aacout
