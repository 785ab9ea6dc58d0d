// ChannelLayout: the syntactic elements of a stream in coding order, built
// once at creation and read by every stage that treats the channels of a pair
// together (window decision, mid/side, bit distribution, the writers).
// Encoder channels are numbered in coding order: centre, left, right,
// surrounds, LFE.
#pragma once
#include <cstdint>

namespace aacout {

constexpr int MAX_CHANNELS = 6;

// id_syn_ele of the raw data block (ISO/IEC 14496-3).
constexpr int32_t ID_SCE = 0;
constexpr int32_t ID_CPE = 1;
constexpr int32_t ID_LFE = 3;
constexpr int32_t ID_FIL = 6;

struct ChannelElement {
    int32_t kind;             // ID_SCE, ID_CPE or ID_LFE
    int32_t firstChannel;     // encoder channel of the element's first channel
    int32_t channels;         // 1, or 2 for a channel pair element
    int32_t tag;              // element_instance_tag
    int32_t inputChannel[2];  // input channel feeding each of the element's channels
};

struct ChannelLayout {
    int32_t channels;  // encoder channels in use
    int32_t elementCount;
    ChannelElement element[MAX_CHANNELS];
    int32_t elementOf[MAX_CHANNELS];  // element of each encoder channel

    const ChannelElement& elementOfChannel(int32_t e) const { return element[elementOf[e]]; }
    bool isLfe(int32_t e) const { return e < channels && elementOfChannel(e).kind == ID_LFE; }
    bool isPair(int32_t e) const { return e < channels && elementOfChannel(e).kind == ID_CPE; }
    // Second channel of a channel pair: its partner is the channel just before it.
    bool isPairSecond(int32_t e) const { return isPair(e) && elementOfChannel(e).firstChannel + 1 == e; }
    int32_t inputChannel(int32_t e) const {
        const ChannelElement& el = elementOfChannel(e);
        return el.inputChannel[e - el.firstChannel];
    }
};

// Appends an element of `kind` after the last one (input1 is the input of a
// pair's second channel). element_instance_tag counts the elements of each
// kind in stream order, as decoders of the default channel configurations
// expect: 5.1 is SCE 0, CPE 0, CPE 1, LFE 0.
inline void appendElement(ChannelLayout& layout, int32_t kind, int32_t input0, int32_t input1 = 0) {
    ChannelElement& el = layout.element[layout.elementCount];
    el.kind = kind;
    el.firstChannel = layout.channels;
    el.channels = kind == ID_CPE ? 2 : 1;
    el.tag = 0;
    for (int32_t i = 0; i < layout.elementCount; ++i)
        if (layout.element[i].kind == kind) ++el.tag;
    el.inputChannel[0] = input0;
    el.inputChannel[1] = kind == ID_CPE ? input1 : 0;
    for (int32_t c = 0; c < el.channels; ++c) layout.elementOf[layout.channels + c] = layout.elementCount;
    layout.channels += el.channels;
    ++layout.elementCount;
}

}  // namespace aacout
