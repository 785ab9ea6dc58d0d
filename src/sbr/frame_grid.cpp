// Time/frequency frame grid of one SBR channel: the border list, the FIXFIX
// template, the FIXVAR, VARFIX and VARVAR builders with their continuity,
// and the grid steps of a frame.
#include "sbr/frame_grid.h"

#include "sbr/fixfix_decision.h"

namespace aacout {

namespace {

constexpr int32_t MAX_REFILLS = 64;  // bound of the VARVAR refill loop (never reached
                                     // by a grid from valid transient positions)

int32_t firstFree(const int32_t* B) {
    for (int32_t i = 0; i < SBR_GRID_BORDERS; ++i) {
        if (B[i] == -1) return i;
    }
    return SBR_GRID_BORDERS;
}

// Removes border `index`; later entries move down, the last becomes -1.
void removeBorder(SbrFrameInfo& f, int32_t index) {
    for (int32_t i = index; i + 1 < SBR_GRID_BORDERS; ++i) {
        f.borders[i] = f.borders[i + 1];
        f.freqRes[i] = f.freqRes[i + 1];
    }
    f.borders[SBR_GRID_BORDERS - 1] = -1;
    f.freqRes[SBR_GRID_BORDERS - 1] = -1;
}

void clearFrom(SbrFrameInfo& f, int32_t index) {
    for (int32_t i = index; i < SBR_GRID_BORDERS; ++i) {
        f.borders[i] = -1;
        f.freqRes[i] = -1;
    }
}

void setBorder(SbrFrameInfo& f, int32_t i, int32_t border, int32_t res) {
    if (i >= SBR_GRID_BORDERS) return;
    f.borders[i] = border;
    f.freqRes[i] = res;
}

// Lowest index i with borders[i] >= t or borders[i] = -1.
int32_t findAtOrAfter(const SbrFrameInfo& f, int32_t t) {
    int32_t i = 0;
    while (i < SBR_GRID_BORDERS - 1 && f.borders[i] != -1 && f.borders[i] < t) ++i;
    return i;
}

// Borders of a transient at t: t and t + 2 of low resolution, and t + 6,
// of high resolution for a loud transient, so that the decay after every
// attack has an envelope of its own (a longer envelope would spread the
// decay's energy up to the next attack).
void insertTransient(SbrFrameInfo& f, int32_t t, int32_t loud) {
    const int32_t i = findAtOrAfter(f, t);
    if (f.borders[i] == -1) f.borders[i] = t;
    f.freqRes[i] = 0;
    setBorder(f, i + 1, t + 2, 0);
    setBorder(f, i + 2, t + 6, loud != 0 ? 1 : 0);
}

// Keeps the previous grid's borders from its end on, moved one frame back:
// the new grid starts exactly where the previous one ended (decoders adjust
// the QMF slots of a frame only between its first and last border, so a gap
// would leave slots unadjusted), followed by the look-ahead borders the
// previous frame left beyond its end (t + 2, t + 6 of a late transient).
void carryOver(SbrFrameInfo& f) {
    const int32_t n = f.numEnv;
    const int32_t lead = (n >= 1 && n < SBR_GRID_BORDERS) ? f.borders[n] : SBR_FRAME_SLOTS;
    int32_t kept = 0;
    for (int32_t i = 0; i < SBR_GRID_BORDERS; ++i) {
        if (f.borders[i] != -1 && f.borders[i] >= lead) {
            const int32_t border = f.borders[i] - 16;
            const int32_t res = f.freqRes[i];
            f.borders[kept] = border;
            f.freqRes[kept] = res;
            ++kept;
        }
    }
    clearFrom(f, kept);
    if (f.borders[0] == -1) {
        f.borders[0] = 0;
        f.freqRes[0] = 0;
    }
}

// Fills the gap from the last border in the frame to the frame end with
// envelopes of at most 8 slots.
void fillGrid(SbrFrameInfo& f) {
    for (;;) {
        int32_t i = 1;
        while (i < SBR_GRID_BORDERS && !(f.borders[i] == -1 && f.borders[i - 1] >= 0 && f.borders[i - 1] < 16)) {
            ++i;
        }
        if (i >= SBR_GRID_BORDERS) return;
        const int32_t b = f.borders[i - 1];
        int32_t step = 0;
        if (b >= 14) {
            step = 2;
        } else if (b >= 12) {
            step = 4;
        } else if (b >= 10) {
            step = 6;
        } else if (b >= 8) {
            step = 8;
        }
        if (step != 0) {
            f.borders[i] = b + step;
            f.freqRes[i] = 0;
            return;
        }
        const int32_t gap = 8 - b;
        const int32_t free = firstFree(f.borders);
        if (free < SBR_GRID_BORDERS) f.borders[free] = b + gap + (gap & 1);
    }
}

int32_t envelopeCount(const SbrFrameInfo& f) {
    for (int32_t i = 1; i < SBR_GRID_BORDERS; ++i) {
        if (f.borders[i] > 15) return i;
    }
    return 11;
}

// Removes one border where two neighbouring envelopes together span at most
// 8 slots. False when no border qualifies.
bool mergeOnce(SbrFrameInfo& f) {
    for (int32_t j = 0; j < SBR_GRID_BORDERS; ++j) {
        if (f.borders[j] != -1) continue;
        for (int32_t v = j - 1; v >= 3; --v) {
            if (f.borders[v - 1] - f.borders[v - 3] <= 8) {
                // Removing a free entry changes nothing and would repeat forever.
                if (f.borders[v - 2] == -1) return false;
                removeBorder(f, v - 2);
                return true;
            }
        }
    }
    return false;
}

// Every stored transient inside the frame or its look-ahead (below slot 20)
// is used up by a variable grid: the first gets borders, later ones (at most
// three more, 6 slots apart) lie inside its envelopes. None is left to age
// into the past, so stored positions never lie before the next frame's start.
int32_t consumedCount(const SbrTransientState& ts) {
    int32_t used = 0;
    while (used < SBR_MAX_TRANSIENTS && ts.positions[used] != -1 && ts.positions[used] < SBR_LOOKAHEAD_LIMIT) {
        ++used;
    }
    return used > 0 ? used : 1;
}

// The transient position a variable grid starting at `start` can use.
int32_t usableTransient(const SbrTransientState& ts, int32_t start) {
    const int32_t t = ts.positions[0];
    return t < start ? start : t;
}

bool codableLength(int32_t length) {
    return length == 2 || length == 4 || length == 6 || length == 8;
}

// A grid of n envelopes that sbr_grid() carries exactly: borders strictly
// increasing from a leading border in 0..3 to a trailing one in 16..19, at
// most `maxEnv` envelopes, relative lengths of 2, 4, 6 or 8 slots for the
// `numRel0` envelopes after the leading border and the `numRel1` before the
// trailing one (each count at most 3). The envelope between the two parts is
// free (the first for FIXVAR, the last for VARFIX).
bool gridCodable(const int32_t* B, int32_t n, int32_t numRel0, int32_t numRel1, int32_t maxEnv) {
    if (n < 1 || n > maxEnv || numRel0 < 0 || numRel1 < 0 || numRel0 > 3 || numRel1 > 3) return false;
    if (numRel0 + numRel1 + 1 != n) return false;
    if (B[0] < 0 || B[0] > 3 || B[n] < 16 || B[n] > 19) return false;
    for (int32_t i = 0; i < n; ++i) {
        if (B[i + 1] <= B[i]) return false;
    }
    for (int32_t i = 0; i < numRel0; ++i) {
        if (!codableLength(B[i + 1] - B[i])) return false;
    }
    for (int32_t i = 0; i < numRel1; ++i) {
        if (!codableLength(B[n - i] - B[n - i - 1])) return false;
    }
    return true;
}

// The grid of last resort: one envelope from `start` to the frame end.
int32_t singleEnvelope(SbrFrameInfo& f, int32_t start) {
    clearFrom(f, 0);
    setBorder(f, 0, start, 0);
    setBorder(f, 1, 16, 0);
    return 1;
}

int32_t buildFixvar(SbrTransientState& ts, SbrFrameInfo& f) {
    clearFrom(f, 0);
    f.borders[0] = 0;
    f.freqRes[0] = 0;
    insertTransient(f, usableTransient(ts, 0), ts.loud[0]);
    ts.consumed = consumedCount(ts);
    fillGrid(f);
    int32_t n = envelopeCount(f);
    while (n - 1 >= 4 && mergeOnce(f)) n = envelopeCount(f);
    if (!gridCodable(f.borders, n, 0, n - 1, 4)) n = singleEnvelope(f, 0);
    return n;
}

// VARFIX: the carried borders, then envelopes of at most 8 slots up to the
// fixed end at 16 (one long envelope would carry the decay of the attack
// before it into the quiet that follows).
int32_t buildVarfix(SbrFrameInfo& f) {
    carryOver(f);
    for (int32_t i = 1; i < SBR_GRID_BORDERS; ++i) {
        if (f.borders[i] == -1 && f.borders[i - 1] >= 0 && f.borders[i - 1] <= 15) {
            const int32_t b = f.borders[i - 1];
            if (b < 8 && i + 1 < SBR_GRID_BORDERS) {
                const int32_t gap = 8 - b;
                f.borders[i] = b + gap + (gap & 1);
                continue;
            }
            f.borders[i] = 16;
            f.freqRes[i] = 0;
            break;
        }
    }
    const int32_t n = envelopeCount(f);
    if (!gridCodable(f.borders, n, n - 1, 0, 4)) return singleEnvelope(f, f.borders[0]);
    return n;
}

// Leading envelopes of a VARVAR grid: the most, up to numRel0, that leave
// the grid codable (0 when none does).
int32_t varvarLeadingCount(const SbrFrameInfo& f, int32_t n, int32_t numRel0) {
    for (int32_t m = numRel0; m > 0; --m) {
        if (gridCodable(f.borders, n, m, n - m - 1, 5)) return m;
    }
    return 0;
}

int32_t buildVarvar(SbrGridValues& values, SbrTransientState& ts, SbrFrameInfo& f) {
    carryOver(f);
    const int32_t start = f.borders[0];
    const int32_t carried = firstFree(f.borders);
    values.numRel0 = carried - 1;
    const int32_t t = usableTransient(ts, start);
    int32_t cut = findAtOrAfter(f, t);
    // A long gap between the carried borders and the transient is split into
    // leading envelopes of 8 slots (6 where 8 would leave less than 2), so
    // that the envelope before the attack does not hold the decay of the
    // sound before it.
    if (cut == carried && cut >= 1) {
        int32_t c = f.borders[cut - 1];
        while (t - c > 8 && values.numRel0 < 3 && cut + 3 < SBR_GRID_BORDERS) {
            const int32_t step = t - c - 8 >= 2 ? 8 : 6;
            if (c + step > 15) break;
            c += step;
            f.borders[cut] = c;
            f.freqRes[cut] = 1;
            ++cut;
            ++values.numRel0;
        }
    }
    f.borders[cut] = t;
    f.freqRes[cut] = 0;
    clearFrom(f, cut + 1);
    insertTransient(f, t, ts.loud[0]);
    int32_t n = 0;
    for (int32_t pass = 0; pass < MAX_REFILLS; ++pass) {
        fillGrid(f);
        n = envelopeCount(f);
        if (n <= 5) break;
        const int32_t free = firstFree(f.borders);
        if (free < 3) break;
        clearFrom(f, free - 2);
    }
    while (n - values.numRel0 - 1 >= 4 && mergeOnce(f)) n = envelopeCount(f);
    ts.consumed = consumedCount(ts);
    // A transient at or before a carried border replaces it; the leading part
    // then ends before the transient's borders where their lengths would not
    // code.
    const int32_t wanted = values.numRel0 < n ? values.numRel0 : n - 1;
    values.numRel0 = varvarLeadingCount(f, n, wanted);
    if (!gridCodable(f.borders, n, values.numRel0, n - values.numRel0 - 1, 5)) {
        values.numRel0 = 0;
        n = singleEnvelope(f, start);
    }
    return n;
}

void setNoiseBorders(SbrFrameInfo& f, int32_t n) {
    const int32_t* B = f.borders;
    if (n < 2) {
        f.numNoiseEnv = 1;
        f.noiseBorders[0] = B[0];
        f.noiseBorders[1] = B[n];
        f.noiseBorders[2] = 0;
    } else {
        f.numNoiseEnv = 2;
        f.noiseBorders[0] = B[0];
        f.noiseBorders[1] = B[n - 1];
        f.noiseBorders[2] = B[n];
    }
}

void setTrailingValues(SbrGridValues& values, const int32_t* B, int32_t n, int32_t numRel) {
    values.varBord1 = B[n] - 16;
    values.numRel1 = numRel;
    for (int32_t i = 0; i < numRel && i < SBR_MAX_REL_BORDERS; ++i) {
        values.rel1[i] = B[n - i] - B[n - i - 1];
    }
}

void setLeadingValues(SbrGridValues& values, const int32_t* B, int32_t numRel) {
    values.varBord0 = B[0];
    for (int32_t i = 0; i < numRel && i < SBR_MAX_REL_BORDERS; ++i) {
        values.rel0[i] = B[i + 1] - B[i];
    }
}

void setGridValues(SbrGridValues& values, int32_t frameClass, const SbrFrameInfo& f, int32_t n) {
    const int32_t* B = f.borders;
    if (frameClass == SBR_CLASS_FIXVAR) {
        setTrailingValues(values, B, n, n - 1);
    } else if (frameClass == SBR_CLASS_VARFIX) {
        values.numRel0 = n - 1;
        setLeadingValues(values, B, n - 1);
    } else {
        setLeadingValues(values, B, values.numRel0);
        setTrailingValues(values, B, n, n - values.numRel0 - 1);
    }
    values.pointer = 1;
}

// A grid of n envelopes that sbr_grid() of `frameClass` carries exactly, with
// the leading relative count it then needs (VARVAR: the most that code, as
// buildVarvar prefers; FIXVAR: none).
bool codableAs(const int32_t* B, int32_t n, int32_t frameClass, int32_t* numRel0) {
    if (frameClass == SBR_CLASS_FIXVAR) {
        *numRel0 = 0;
        return gridCodable(B, n, 0, n - 1, 4);
    }
    for (int32_t m = n - 1 < 3 ? n - 1 : 3; m >= 0; --m) {
        if (gridCodable(B, n, m, n - m - 1, 5)) {
            *numRel0 = m;
            return true;
        }
    }
    return false;
}

}  // namespace

void resetSbrGrid(SbrGridState& grid) {
    SbrTransientState& ts = grid.transient;
    ts.consumed = 0;
    ts.count = 0;
    ts.transientFlag = 0;
    for (int32_t i = 0; i < SBR_MAX_TRANSIENTS; ++i) {
        ts.positions[i] = -1;
        ts.loud[i] = 0;
    }
    ts.prevSum = 1.0f;
    SbrFrameInfo& f = grid.frame;
    f.numEnv = 2;
    for (int32_t i = 0; i < SBR_GRID_BORDERS; ++i) {
        f.borders[i] = 0;
        f.freqRes[i] = i < 5 ? 1 : 0;
    }
    f.numNoiseEnv = 2;
    for (int32_t i = 0; i < 3; ++i) f.noiseBorders[i] = 0;
}

void computeSlotEnergies(const float (*Re)[64], const float (*Im)[64], float (*E)[64]) {
    for (int32_t j = 0; j < SBR_FRAME_SLOTS; ++j) {
        for (int32_t k = 0; k < 64; ++k) E[j][k] = E[j + 16][k];
    }
    for (int32_t j = 0; j < SBR_FRAME_SLOTS; ++j) {
        const float* re0 = Re[2 * j];
        const float* im0 = Im[2 * j];
        const float* re1 = Re[2 * j + 1];
        const float* im1 = Im[2 * j + 1];
        for (int32_t k = 0; k < 64; ++k) {
            const float power = re0[k] * re0[k] + im0[k] * im0[k] + re1[k] * re1[k] + im1[k] * im1[k];
            E[16 + j][k] = 0.5f * power;
        }
    }
}

void nextFrameClass(int32_t* frameClass, int32_t* classState, int32_t transientFlag) {
    const int32_t s = *classState;
    const bool fixedStart = s == SBR_CLASS_FIXFIX || s == SBR_CLASS_VARFIX;
    int32_t next = 0;
    if (fixedStart) {
        next = transientFlag != 0 ? SBR_CLASS_FIXVAR : SBR_CLASS_FIXFIX;
    } else {
        next = transientFlag != 0 ? SBR_CLASS_VARVAR : SBR_CLASS_VARFIX;
    }
    *frameClass = next;
    *classState = next;
}

void setFixfixGrid(SbrFrameInfo& frame, int32_t numEnv) {
    clearFrom(frame, 0);
    frame.numEnv = numEnv;
    for (int32_t e = 0; e <= numEnv; ++e) frame.borders[e] = 16 * e / numEnv;
    for (int32_t e = 0; e < numEnv; ++e) frame.freqRes[e] = 1;
    // One noise floor per envelope, at most two: with more envelopes the
    // second floor starts at the middle border (ISO/IEC 14496-3, 4.6.18.3.3).
    frame.numNoiseEnv = numEnv > 1 ? 2 : 1;
    frame.noiseBorders[0] = 0;
    frame.noiseBorders[1] = numEnv > 1 ? frame.borders[numEnv / 2] : 16;
    frame.noiseBorders[2] = numEnv > 1 ? 16 : 0;
}

void buildVariableGrid(SbrGridValues& values, SbrTransientState& ts, int32_t frameClass, SbrFrameInfo& frame) {
    ts.consumed = 0;
    int32_t n = 0;
    if (frameClass == SBR_CLASS_FIXVAR) {
        n = buildFixvar(ts, frame);
    } else if (frameClass == SBR_CLASS_VARFIX) {
        n = buildVarfix(frame);
    } else {
        n = buildVarvar(values, ts, frame);
    }
    frame.numEnv = n;
    setGridValues(values, frameClass, frame, n);
    setNoiseBorders(frame, n);
}

namespace {

// Borders and resolutions of a grid under construction.
struct BorderList {
    int32_t count = 0;
    int32_t border[SBR_GRID_BORDERS];
    int32_t res[SBR_GRID_BORDERS];
    void add(int32_t b, int32_t r) {
        if (count < SBR_GRID_BORDERS) {
            border[count] = b;
            res[count] = r;
            ++count;
        }
    }
};

// Envelopes of even lengths of at most 8 slots from `from` to `to` (to - from
// even): as few as there can be, the shorter ones first.
void addPieces(BorderList& list, int32_t from, int32_t to, int32_t firstRes) {
    const int32_t length = to - from;
    const int32_t pieces = (length + 7) / 8;
    int32_t at = from;
    for (int32_t p = 0; p < pieces - 1; ++p) {
        const int32_t left = to - at;
        const int32_t remaining = pieces - p;
        int32_t step = (left / remaining) & ~1;
        if (step < 2) step = 2;
        list.add(at, p == 0 ? firstRes : 0);
        at += step;
    }
    list.add(at, pieces == 1 ? firstRes : 0);
}

}  // namespace

void splitBeforeAttack(SbrGridValues& values, SbrFrameInfo& frame, int32_t frameClass, int32_t t) {
    const int32_t n = frame.numEnv;
    if (n < 1 || n >= SBR_GRID_BORDERS) return;
    const int32_t* B = frame.borders;
    const int32_t* F = frame.freqRes;
    int32_t i = 1;
    while (i < n && B[i] != t) ++i;
    if (B[i] != t || t - 2 <= B[i - 1]) return;
    const int32_t end = B[n];
    // Tail choices, in this order: the borders from t on as they are; t,
    // t + 2 and pieces of at most 8 slots up to the end (fewer envelopes than
    // a loud transient's t + 6 and the fill may need); pieces of at most 8
    // slots from t (the attack's envelope longer: the core's own decay shapes
    // it in the decoder). Lead choices: every border before t, or fewer (the
    // latest given up first; never the first).
    for (int32_t keepLead = i; keepLead >= 1; --keepLead) {
        for (int32_t tailMode = 0; tailMode < 3; ++tailMode) {
            if (tailMode == 1 && (t + 2 >= end || ((end - t) & 1) != 0)) continue;
            if (tailMode == 2 && (t >= end || ((end - t) & 1) != 0)) continue;
            BorderList list;
            for (int32_t k = 0; k < keepLead; ++k) list.add(B[k], F[k]);
            list.add(t - 2, 0);
            if (tailMode == 0) {
                for (int32_t k = i; k < n; ++k) list.add(B[k], F[k]);
            } else if (tailMode == 1) {
                list.add(t, F[i]);
                addPieces(list, t + 2, end, i + 1 < n ? F[i + 1] : 0);
            } else {
                addPieces(list, t, end, F[i]);
            }
            const int32_t envelopes = list.count;
            list.add(end, n < SBR_GRID_BORDERS ? F[n] : -1);
            // Look-ahead borders beyond the end stay for the next frame.
            for (int32_t k = n + 1; k < SBR_GRID_BORDERS && B[k] != -1; ++k) list.add(B[k], F[k]);
            if (envelopes + 1 > SBR_GRID_BORDERS) continue;
            int32_t numRel0 = 0;
            if (!codableAs(list.border, envelopes, frameClass, &numRel0)) continue;
            SbrFrameInfo next = frame;
            clearFrom(next, 0);
            for (int32_t k = 0; k < list.count; ++k) {
                next.borders[k] = list.border[k];
                next.freqRes[k] = list.res[k];
            }
            next.numEnv = envelopes;
            frame = next;
            if (frameClass == SBR_CLASS_VARVAR) values.numRel0 = numRel0;
            setGridValues(values, frameClass, frame, envelopes);
            setNoiseBorders(frame, envelopes);
            return;
        }
    }
}

void updateSbrGrid(SbrGridState& grid, const SbrFreqTables& freq, const SbrGridKernels& kernels) {
    SbrTransientState& ts = grid.transient;
    SbrGridValues& values = grid.values;
    detectTransients(ts, grid.energy + 16, kernels);
    nextFrameClass(&values.frameClass, &values.classState, ts.transientFlag);
    grid.frame.attackBorder = 0;
    if (values.frameClass == SBR_CLASS_FIXFIX) {
        const int32_t n = decideFixfixEnvelopes(freq, ts, grid.energy, kernels);
        setFixfixGrid(grid.frame, n);
    } else {
        ts.fixfixEnvelopes = 0;
        if (values.frameClass != SBR_CLASS_VARFIX) {
            // A VARVAR grid starts where the previous grid ended.
            const SbrFrameInfo& f = grid.frame;
            const bool carried = values.frameClass == SBR_CLASS_VARVAR && f.numEnv >= 1 && f.numEnv < SBR_GRID_BORDERS;
            const int32_t start = carried ? f.borders[f.numEnv] - 16 : 0;
            ts.positions[0] = attackSlot(grid.energy, ts.positions[0], start);
        }
        buildVariableGrid(values, ts, values.frameClass, grid.frame);
        if (values.frameClass != SBR_CLASS_VARFIX) {
            const int32_t t = ts.positions[0];
            SbrFrameInfo& f = grid.frame;
            splitBeforeAttack(values, f, values.frameClass, t);
            for (int32_t i = 1; i <= f.numEnv && i < SBR_GRID_BORDERS; ++i) {
                if (f.borders[i] == t) f.attackBorder = t;
            }
        }
    }
}

}  // namespace aacout
