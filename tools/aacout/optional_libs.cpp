// Run-time loading of libsndfile and libsoxr with dlopen. A library stays
// loaded for the rest of the process once it has been needed.
#include "aacout/optional_libs.h"

#include <dlfcn.h>

#ifndef AACOUT_SNDFILE_SONAME
// The versioned run-time name, which the build can override by defining the macro.
#  define AACOUT_SNDFILE_SONAME "libsndfile.so.1"
#endif
#ifndef AACOUT_SOXR_SONAME
#  define AACOUT_SOXR_SONAME "libsoxr.so.0"
#endif

namespace aacout::cli {
namespace {

// dlerror may return null, which must not reach the std::string constructor. Reading the message
// also clears it, so it can be fetched only once per failure.
std::string loadError() {
    const char* why = dlerror();
    return why != nullptr ? why : "unknown error";
}

// Looks up `name` in `library` into `function`; false with a message when it is missing.
template <class Function>
bool bind(void* library, const char* soname, const char* name, Function& function, std::string& error) {
    // Discards any older message so that loadError reports this lookup.
    dlerror();
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        error = std::string(soname) + " has no " + name + " (" + loadError() + ")";
        return false;
    }
    // The type comes from the table field passed in and nothing checks it against the library, so
    // each field's signature must match the function it is bound to.
    function = reinterpret_cast<Function>(symbol);
    return true;
}

// One attempt per process: later calls repeat the first outcome.
template <class Api, bool (*Load)(const char*, Api&, std::string&)>
const Api* cached(const char* soname, std::string& error) {
    // Each pair of table type and loader gets its own set of these statics. The table and the
    // message are declared before `loaded` because its initialiser fills them; the language runs
    // that once, even with several threads. The soname therefore matters only on the first call.
    static Api api{};
    static std::string failure;
    static const bool loaded = Load(soname, api, failure);
    if (!loaded) error = failure;
    return loaded ? &api : nullptr;
}

#if AACOUT_HAVE_SOXR
bool loadSoxrApi(const char* soname, SoxrApi& api, std::string& error) {
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // the library's symbols out of global lookup.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = std::string("cannot load libsoxr (") + soname + "): " + loadError();
        return false;
    }
    // Filled locally first, so the caller's table is never left half bound. The chain stops at the
    // first missing name, which is the one the error reports.
    SoxrApi a{};
    if (!bind(library, soname, "soxr_io_spec", a.ioSpec, error) ||
        !bind(library, soname, "soxr_quality_spec", a.qualitySpec, error) ||
        !bind(library, soname, "soxr_create", a.create, error) ||
        !bind(library, soname, "soxr_process", a.process, error) ||
        !bind(library, soname, "soxr_delete", a.destroy, error)) {
        dlclose(library);
        return false;
    }
    // The handle is deliberately not closed on success, since the copied pointers are valid only
    // while the library stays loaded.
    api = a;
    return true;
}
#endif

}  // namespace

// Makes a fresh attempt on every call; the once-only behaviour comes from going through
// sndfileApi.
bool loadSndfileApi(const char* soname, SndfileApi& api, std::string& error) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = std::string("formats other than WAV, RF64 and raw PCM need libsndfile (") + soname +
                "), which cannot be loaded: " + loadError();
        return false;
    }
    SndfileApi a{};
    if (!bind(library, soname, "sf_open", a.open, error) || !bind(library, soname, "sf_open_fd", a.openFd, error) ||
        !bind(library, soname, "sf_close", a.close, error) || !bind(library, soname, "sf_error", a.error, error) ||
        !bind(library, soname, "sf_strerror", a.strError, error) ||
        !bind(library, soname, "sf_command", a.command, error) ||
        !bind(library, soname, "sf_get_string", a.getString, error) ||
        !bind(library, soname, "sf_readf_float", a.readFloat, error) ||
        !bind(library, soname, "sf_readf_short", a.readShort, error)) {
        dlclose(library);
        return false;
    }
    api = a;
    return true;
}

// The returned table lives until the process ends and is not the caller's to free; null means that
// `error` holds the reason.
const SndfileApi* sndfileApi(std::string& error) {
    return cached<SndfileApi, loadSndfileApi>(AACOUT_SNDFILE_SONAME, error);
}

#if AACOUT_HAVE_SOXR
const SoxrApi* soxrApi(std::string& error) {
    return cached<SoxrApi, loadSoxrApi>(AACOUT_SOXR_SONAME, error);
}
#endif

}  // namespace aacout::cli
