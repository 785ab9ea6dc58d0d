// PCM intake: collects interleaved 16-bit PCM until a frame is complete,
// converts it into one float block per input channel and has it encoded.
#include "api/intake.h"

#include <algorithm>
#include <cstring>

#include "api/output.h"
#include "sbr/downsampler.h"

namespace aacout {
namespace {

// Assembles 16-bit PCM low byte first; the int16_t cast restores the sign, so bytes FF FF give
// 65535 and then -1.0. Values keep their integer scale, -32768 to 32767. The index counts samples,
// not bytes.
inline float sampleAt(const uint8_t* bytes, int32_t index) {
    return static_cast<float>(static_cast<int16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8)));
}

// Prepares the intake blocks of one frame from the stash and `second`.
void prepareFrame(AacEncoder& enc, const uint8_t* second) {
    // Derived from pendingSamples, so callers reset that counter only after this function returns.
    const int32_t stashBytes = enc.pendingSamples * 2 * enc.inputChannels;
    if (enc.mode == CodingMode::AacLc) {
        fillIntake(enc, enc.pcmStash, stashBytes, second, enc.intake1024[0], 1024);
    } else if (enc.mode == CodingMode::HeAac) {
        fillIntake(enc, enc.pcmStash, stashBytes, second, enc.intake2048[0], 2048);
        // Needs intake2048 filled first: it derives the core's intake1024 blocks from it.
        prepareCoreInput(enc);
    } else {
        // Left and right land back to back, 2048 samples each, the layout runHeFrontEnd takes as
        // stereoInput. No down-sampling here, because parametric stereo writes the core input from
        // its downmix.
        fillIntake(enc, enc.pcmStash, stashBytes, second, enc.intakeStereo[0], 2048);
    }
}

}  // namespace

// The caller guarantees that `first` holds no more than blockLength samples per channel and that a
// non-null `second` holds all that are still lacking. With 400 stereo bytes in `first` and
// blockLength 1024, 100 samples come from `first` and 924 from `second`.
void fillIntake(AacEncoder& enc, const uint8_t* first, int32_t firstBytes, const uint8_t* second, float* blocks,
                int32_t blockLength) {
    const int32_t channels = enc.inputChannels;
    const int32_t firstSamples = firstBytes / (2 * channels);
    if (channels == 2) {
        float* left = blocks;
        float* right = blocks + blockLength;
        enc.kernels.intake.convertStereo(first, firstSamples, left, right);
        const int32_t rest = blockLength - firstSamples;
        if (second != nullptr) {
            enc.kernels.intake.convertStereo(second, rest, left + firstSamples, right + firstSamples);
        } else {
            std::fill(left + firstSamples, left + blockLength, 0.0f);
            std::fill(right + firstSamples, right + blockLength, 0.0f);
        }
        return;
    }
    for (int32_t k = 0; k < channels; ++k) {
        float* block = blocks + k * blockLength;
        if (channels == 1) {
            enc.kernels.intake.convertMono(first, firstSamples, block);
        } else {
            // Picks channel k out of the interleaving: with 6 channels, k = 2 and i = 1 read
            // sample 8, which is bytes 16 and 17.
            for (int32_t i = 0; i < firstSamples; ++i) block[i] = sampleAt(first, i * channels + k);
        }
        if (second != nullptr) {
            const int32_t rest = blockLength - firstSamples;
            if (channels == 1) {
                enc.kernels.intake.convertMono(second, rest, block + firstSamples);
            } else {
                for (int32_t i = firstSamples; i < blockLength; ++i)
                    block[i] = sampleAt(second, (i - firstSamples) * channels + k);
            }
        } else {
            for (int32_t i = firstSamples; i < blockLength; ++i) block[i] = 0.0f;
        }
    }
}

void prepareCoreInput(AacEncoder& enc) {
    for (int32_t k = 0; k < enc.coreChannels; ++k)
        prepareCoreChannel(enc.downsampler, enc.kernels.downsampler, enc.heDelay[k], enc.intake2048[k],
                           enc.intake1024[k]);
}

// Null data stands for byteCount bytes of silence and goes through the same steps, hence the null
// checks before each copy and pointer advance.
int32_t putBytes(AacEncoder& enc, const uint8_t* data, uint32_t byteCount) {
    if (enc.outputStream == nullptr) {
        enc.errorMessage("No output stream attached: call aacOutAudioInit first.");
        return 2;
    }
    if (enc.finished != 0) {
        enc.errorMessage(FINISHED_MESSAGE);
        return 2;
    }
    static const uint8_t kSilence[2 * 6] = {};
    const int32_t frameBytes = 2 * enc.inputChannels;
    // A sample frame left incomplete by the previous call is completed first.
    if (enc.partialBytes > 0 && byteCount > 0) {
        // With stereo, 3 bytes held and 10 arriving, take is 1; the other 9 make two whole sample
        // frames and one leftover byte.
        uint32_t take = std::min<uint32_t>(byteCount, static_cast<uint32_t>(frameBytes - enc.partialBytes));
        std::memcpy(enc.partialFrame + enc.partialBytes, data ? data : kSilence, take);
        enc.partialBytes += static_cast<int32_t>(take);
        if (data) data += take;
        byteCount -= take;
        // Still incomplete means take used up the whole input, so nothing is left to process.
        if (enc.partialBytes < frameBytes) return 0;
        std::memcpy(enc.pcmStash + enc.pendingSamples * frameBytes, enc.partialFrame, frameBytes);
        enc.partialBytes = 0;
        if (++enc.pendingSamples == enc.frameLength) {
            enc.frameCounter += 1;
            // The stash alone fills the frame here, so no second source is needed.
            prepareFrame(enc, nullptr);
            enc.pendingSamples = 0;
            if (!emitFrame(enc)) return 2;
        }
    }
    static const uint8_t kZeroFrame[2048 * 6 * 2] = {};
    const uint32_t wholeFrames = byteCount / static_cast<uint32_t>(frameBytes);
    const uint32_t rest = byteCount % static_cast<uint32_t>(frameBytes);
    // 64 bits because a huge mono call can bring 2147483647 sample frames, and adding the pending
    // ones would overflow int32_t.
    int64_t available = enc.pendingSamples + static_cast<int64_t>(wholeFrames);
    // Only the first pass draws on the stash; later ones read straight from the caller's data.
    // With frameLength 1024, 1000 pending and 2100 new, the passes take 24, 1024 and 1024, leaving
    // 28 for the stash.
    while (available >= enc.frameLength) {
        enc.frameCounter += 1;
        // Must be computed before pendingSamples is cleared, since it counts only the bytes taken
        // from this call's data.
        const uint32_t takenBytes = static_cast<uint32_t>(enc.frameLength - enc.pendingSamples) * frameBytes;
        prepareFrame(enc, data ? data : kZeroFrame);
        enc.pendingSamples = 0;
        if (data) data += takenBytes;
        if (!emitFrame(enc)) return 2;
        available -= enc.frameLength;
    }
    if (available >= 1) {
        // Samples already in the stash are subtracted, so only new ones are appended behind them.
        const uint32_t newBytes = static_cast<uint32_t>(available - enc.pendingSamples) * frameBytes;
        uint8_t* dst = enc.pcmStash + enc.pendingSamples * frameBytes;
        if (data) {
            std::memcpy(dst, data, newBytes);
            data += newBytes;
        } else {
            std::memset(dst, 0, newBytes);
        }
        enc.pendingSamples = static_cast<int32_t>(available);
    }
    // Bytes that do not complete a sample frame wait for the next call.
    if (rest > 0) {
        // partialFrame is free to overwrite from its start: a nonzero rest implies that any
        // earlier partial sample frame was completed above.
        if (data)
            std::memcpy(enc.partialFrame, data, rest);
        else
            std::memset(enc.partialFrame, 0, rest);
        enc.partialBytes = static_cast<int32_t>(rest);
    }
    return 0;
}

}  // namespace aacout
