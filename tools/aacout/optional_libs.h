// The two libraries that only some inputs need, loaded when first needed:
// libsndfile for formats other than WAV, RF64 and raw PCM, libsoxr for input
// at a rate AAC does not take. A plain WAV encode maps neither (nor what they
// pull in: codec libraries, an OpenMP runtime), which keeps the program's
// start-up and memory small. A missing library is an error message for the
// input that needs it, not a failure to start.
#pragma once
#include <sndfile.h>

#include <string>

#if AACOUT_HAVE_SOXR
#  include <soxr.h>
#endif

namespace aacout::cli {

// The libsndfile functions the input reader calls.
struct SndfileApi {
    decltype(&::sf_open) open;
    decltype(&::sf_open_fd) openFd;
    decltype(&::sf_close) close;
    decltype(&::sf_error) error;
    decltype(&::sf_strerror) strError;
    decltype(&::sf_command) command;
    decltype(&::sf_get_string) getString;
    decltype(&::sf_readf_float) readFloat;
    decltype(&::sf_readf_short) readShort;
};

// libsndfile by its run-time name (AACOUT_SNDFILE_SONAME), loaded on the first
// call; null with a message when it cannot be loaded.
const SndfileApi* sndfileApi(std::string& error);

// The same from a given file name, for tests (not cached).
bool loadSndfileApi(const char* soname, SndfileApi& api, std::string& error);

#if AACOUT_HAVE_SOXR
// The libsoxr functions the resampler calls.
struct SoxrApi {
    decltype(&::soxr_io_spec) ioSpec;
    decltype(&::soxr_quality_spec) qualitySpec;
    decltype(&::soxr_create) create;
    decltype(&::soxr_process) process;
    decltype(&::soxr_delete) destroy;
};

// libsoxr by its run-time name (AACOUT_SOXR_SONAME), loaded on the first call;
// null with a message when it cannot be loaded.
const SoxrApi* soxrApi(std::string& error);
#endif

}  // namespace aacout::cli
