// sbr_grid() of the SBR fill elements of an ADTS stream, read as a decoder
// reads it.
#include "support/sbr_grid_reader.h"

#include "support/aac_reader.h"

namespace aacout::test {

namespace {

// Walks an ADTS stream frame by frame and decodes the time grids at the head of each SBR fill
// payload into absolute slot borders. readSbrGrids drives readPayload, which runs readSbrGrid once
// per grid on one shared BitReader, so fields must be consumed in stream order even when their
// values are dropped. The rest of the payload is left unread. gridProblem reads no bits; it judges
// a grid that is already decoded.
constexpr int kFrameSlots = 16;  // SBR time slots of a 1024-sample core frame
constexpr int kExtSbrData = 13;

// Smallest bit count whose range covers v values: 4 gives 2, 5 gives 3, and 1 or less gives 0.
int ceilLog2(int v) {
    int bits = 0;
    while ((1 << bits) < v) ++bits;
    return bits;
}

}  // namespace

bool readSbrGrid(BitReader& r, DecodedSbrGrid& g) {
    g.frameClass = static_cast<int>(r.read(2));
    int lead = 0, trail = kFrameSlots, numRelLead = 0, numRelTrail = 0;
    std::vector<int> relLead, relTrail;
    switch (g.frameClass) {
        case 0: {
            // The field is an exponent, so 0..3 mean 1, 2, 4 or 8 envelopes. Each divides 16,
            // which keeps the borders below exact: 4 envelopes give 0, 4, 8, 12, 16.
            g.numEnv = 1 << r.read(2);
            const int res = static_cast<int>(r.read(1));
            g.freqRes.assign(g.numEnv, res);
            g.borders.resize(g.numEnv + 1);
            for (int l = 0; l <= g.numEnv; ++l) g.borders[l] = l * kFrameSlots / g.numEnv;
            return !r.failed;
        }
        case 1:
            // Only the trailing border moves, to 16..19; lead keeps its 0. Each relative step is
            // coded as 0..3 and means 2, 4, 6 or 8 slots.
            trail = kFrameSlots + static_cast<int>(r.read(2));
            numRelTrail = static_cast<int>(r.read(2));
            for (int i = 0; i < numRelTrail; ++i) relTrail.push_back(2 * static_cast<int>(r.read(2)) + 2);
            break;
        case 2:
            lead = static_cast<int>(r.read(2));
            numRelLead = static_cast<int>(r.read(2));
            for (int i = 0; i < numRelLead; ++i) relLead.push_back(2 * static_cast<int>(r.read(2)) + 2);
            break;
        default:
            lead = static_cast<int>(r.read(2));
            trail = kFrameSlots + static_cast<int>(r.read(2));
            numRelLead = static_cast<int>(r.read(2));
            numRelTrail = static_cast<int>(r.read(2));
            for (int i = 0; i < numRelLead; ++i) relLead.push_back(2 * static_cast<int>(r.read(2)) + 2);
            for (int i = 0; i < numRelTrail; ++i) relTrail.push_back(2 * static_cast<int>(r.read(2)) + 2);
            break;
    }
    g.numEnv = numRelLead + numRelTrail + 1;
    g.borders.assign(g.numEnv + 1, 0);
    g.borders[0] = lead;
    g.borders[g.numEnv] = trail;
    // Leading steps add up forwards from lead: lead 1 with steps 2 and 4 gives 1, 3, 7.
    for (int i = 0; i < numRelLead; ++i) g.borders[i + 1] = g.borders[i] + relLead[i];
    // Trailing steps count backwards from the end: trail 18 with steps 2 and 4 sets 16, then 12.
    // The two loops fill separate entries, but their borders can still cross, which gridProblem
    // reports.
    for (int i = 0; i < numRelTrail; ++i) g.borders[g.numEnv - 1 - i] = g.borders[g.numEnv - i] - relTrail[i];
    // The pointer's width depends on the envelope count: 3 envelopes take 2 bits, 4 take 3.
    g.pointer = static_cast<int>(r.read(ceilLog2(g.numEnv + 1)));
    g.freqRes.assign(g.numEnv, 0);
    for (int i = 0; i < g.numEnv; ++i) {
        // Class 1 sends the resolution bits from the last envelope to the first; the index is
        // mirrored so that freqRes[e] belongs to the span from borders[e] to borders[e + 1].
        const int e = g.frameClass == 1 ? g.numEnv - 1 - i : i;
        g.freqRes[e] = static_cast<int>(r.read(1));
    }
    return !r.failed;
}

namespace {

// The grids at the start of an SBR payload (extension_type first).
bool readPayload(const std::vector<uint8_t>& payload, bool pair, SbrElementGrids& out) {
    BitReader r(payload.data(), payload.size());
    if (r.read(4) != kExtSbrData) return false;
    if (r.read(1) != 0) {  // bs_header_flag: sbr_header()
        r.read(14);        // amp_res, start_freq, stop_freq, xover_band, reserved
        // Both flags precede the optional blocks, so they are read together before either block is
        // skipped.
        const uint32_t extra1 = r.read(1), extra2 = r.read(1);
        if (extra1) r.read(5);
        if (extra2) r.read(6);
    }
    out.pair = pair;
    if (r.read(1) != 0) r.read(4);  // bs_data_extra: bs_reserved
    if (pair) out.coupled = r.read(1) != 0;
    const int grids = pair && !out.coupled ? 2 : 1;
    out.grids.resize(grids);
    for (int i = 0; i < grids; ++i)
        if (!readSbrGrid(r, out.grids[i])) return false;
    return true;
}

}  // namespace

SbrStreamGrids readSbrGrids(const std::vector<uint8_t>& adts) {
    SbrStreamGrids out;
    const std::vector<ParsedFrame> frames = parseAdtsStream(adts);
    for (size_t f = 0; f < frames.size(); ++f) {
        const ParsedFrame& frame = frames[f];
        if (!frame.ok) {
            out.error = "frame " + std::to_string(f) + ": " + frame.error;
            return out;
        }
        std::vector<SbrElementGrids> elements;
        // ID_END stands for "nothing before", so a fill element that opens a frame is read as a
        // single channel.
        int previous = ID_END;
        for (const ParsedElement& e : frame.elements) {
            if (e.id == ID_FIL && e.extensionType == kExtSbrData) {
                SbrElementGrids g;
                if (!readPayload(e.payload, previous == ID_CPE, g)) {
                    out.error = "frame " + std::to_string(f) + ": SBR payload truncated";
                    return out;
                }
                elements.push_back(g);
            }
            previous = e.id;
        }
        // Pushed even when empty, so that an index into out.frames stays the stream's frame
        // number.
        out.frames.push_back(elements);
    }
    return out;
}

std::string gridProblem(const DecodedSbrGrid& g) {
    const int n = g.numEnv;
    // Returns before borders is indexed, since the checks below rely on n + 1 entries.
    if (n < 1 || static_cast<int>(g.borders.size()) != n + 1) return "no envelopes";
    std::string text;
    for (int i = 1; i <= n; ++i)
        if (g.borders[i - 1] >= g.borders[i]) text = "borders not strictly increasing";
    if (g.borders[0] < 0 || g.borders[0] > 3) text += " leading border " + std::to_string(g.borders[0]);
    if (g.borders[n] < kFrameSlots || g.borders[n] > kFrameSlots + 3)
        text += " trailing border " + std::to_string(g.borders[n]);
    if (!text.empty()) {
        text += " (class " + std::to_string(g.frameClass) + ", borders";
        for (int b : g.borders) text += " " + std::to_string(b);
        text += ")";
    }
    return text;
}

}  // namespace aacout::test
