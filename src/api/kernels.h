// The instance's kernel tables, one per stage with vector kernels, filled
// once at creation from the processor's level: the one place where
// scalar, SSE2 and AVX kernels are chosen (in the manner of dav1d's DSP
// contexts). Function pointers only, so the record stays trivially copyable.
#pragma once

#include "analysis/psy_kernels.h"
#include "analysis/transform_kernels.h"
#include "analysis/transient.h"
#include "api/intake_kernels.h"
#include "coding/codebook_trellis.h"
#include "coding/quantizer_kernels.h"
#include "ps/ps_analysis.h"
#include "sbr/downsampler.h"
#include "sbr/envelope.h"
#include "sbr/qmf.h"
#include "simd/cpu.h"

namespace aacout {

struct Kernels {
    IntakeKernels intake;            // 16-bit PCM to float
    TransientKernels transient;      // transient detector high-pass filter
    TransformKernels transform;      // MDCT pre- and post-twiddle, FFT stages
    PsyKernels psy;                  // band energies (psychoacoustics, mid/side)
    TnsKernels tns;                  // autocorrelation
    QuantizerKernels quantizer;      // |x|^0.75, band peaks, quantization, form factors
    NoiselessKernels noiseless;      // codebook trellis
    DownsamplerKernels downsampler;  // HE-AAC 2:1 FIR
    QmfKernels qmf;                  // 64-band QMF analysis
    EnvelopeKernels envelope;        // SBR tonality
    PsKernels ps;                    // hybrid filters, downmix, 32-band synthesis
};

// Every table for `level`: each entry takes the kernel of the highest level
// at or below it that the stage has (AVX2, AVX, SSE2), the scalar reference
// where it has none. Tests and benchmarks fill a table for every level the
// machine runs (tests/support/kernel_sets.h).
void initKernels(Kernels& kernels, CpuLevel level);

}  // namespace aacout
