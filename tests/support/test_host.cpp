// Test host: message capture and a counting, failing allocator behind a
// ResourceLookup.
#include "support/test_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace aacout::test {
namespace {

// Set by the TestHost constructor and cleared by its destructor. Each thread has its own copy, so
// a callback that runs on a thread without a host finds null here and aborts in active().
thread_local TestHost* activeHost = nullptr;

TestHost& active() {
    if (activeHost == nullptr) {
        std::fprintf(stderr, "TestHost callback called without an active TestHost\n");
        std::abort();
    }
    return *activeHost;
}

// Formats in two passes: the first measures on a copy, because vsnprintf uses up the va_list it is
// given and the second pass still needs args. The measured length leaves out the terminator, so
// for "abc" n is 3, the buffer takes 4 and is then cut back to 3. An empty result or a formatting
// error gives an empty string.
std::string formatMessage(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

}  // namespace

// The C callbacks handed to the library; they reach the active host.
struct TestHostCallbacks {
    static void capture(MessageChannel channel, const char* format, va_list args) {
        TestHost& h = active();
        // A null format is recorded as two empty strings and never reaches vsnprintf, so the
        // message still counts in its channel.
        h.messages_.push_back(
            {channel, format == nullptr ? "" : format, format == nullptr ? "" : formatMessage(format, args)});
    }
    static int AACOUT_CALL err(const char* format, ...) {
        va_list args;
        va_start(args, format);
        capture(MessageChannel::Error, format, args);
        va_end(args);
        return 0;
    }
    static int AACOUT_CALL wrn(const char* format, ...) {
        va_list args;
        va_start(args, format);
        capture(MessageChannel::Warning, format, args);
        va_end(args);
        return 0;
    }
    static int AACOUT_CALL inf(const char* format, ...) {
        va_list args;
        va_start(args, format);
        capture(MessageChannel::Info, format, args);
        va_end(args);
        return 0;
    }
    static void* AACOUT_CALL allocate(uint32_t size) {
        TestHost& h = active();
        const int call = h.mallocCalls_++;
        // With failAt_ 1, call 0 succeeds, call 1 fails and call 2 succeeds again, unless
        // failAfter_ is set. The test for failAt_ >= 0 keeps the "never" value -1 from failing
        // every call when failAfter_ is on.
        if (call == h.failAt_ || (h.failAfter_ && h.failAt_ >= 0 && call > h.failAt_)) {
            ++h.failedAllocations_;
            return nullptr;
        }
        // malloc(0) may return null, which would look like a failure, so one byte is requested;
        // the record keeps the size 0 that was asked for.
        void* p = std::malloc(size == 0 ? 1 : size);
        if (p == nullptr) return nullptr;
        h.blocks_.push_back({p, size, true});
        return p;
    }
    static void AACOUT_CALL release(void* block) {
        TestHost& h = active();
        if (block == nullptr) {
            h.freeOrder_.push_back(-2);
            return;
        }
        // Entries stay in blocks_ after a free, which keeps their indices valid for freeOrder_. As
        // malloc can hand out a freed address again, several entries may share a pointer, and the
        // live flag picks the current one.
        for (size_t i = 0; i < h.blocks_.size(); ++i) {
            if (h.blocks_[i].pointer != block || !h.blocks_[i].live) continue;
            h.blocks_[i].live = false;
            std::free(block);
            h.freeOrder_.push_back(static_cast<int>(i));
            return;
        }
        h.freeOrder_.push_back(-1);  // not ours: leave it alone
    }
    static AacGenericFunction AACOUT_CALL lookup(const char* name) {
        TestHost& h = active();
        // Recorded before the offers are consulted, so refused names are listed too.
        h.lookups_.push_back(name == nullptr ? "" : name);
        if (name == nullptr) return nullptr;
        const HostOffers& o = h.offers_;
        if (o.errPrintf && std::strcmp(name, "err_printf") == 0) return reinterpret_cast<AacGenericFunction>(&err);
        if (o.wrnPrintf && std::strcmp(name, "wrn_printf") == 0) return reinterpret_cast<AacGenericFunction>(&wrn);
        if (o.infPrintf && std::strcmp(name, "inf_printf") == 0) return reinterpret_cast<AacGenericFunction>(&inf);
        if (o.malloc && std::strcmp(name, "malloc") == 0) return reinterpret_cast<AacGenericFunction>(&allocate);
        if (o.free && std::strcmp(name, "free") == 0) return reinterpret_cast<AacGenericFunction>(&release);
        return nullptr;
    }
};

TestHost::TestHost(HostOffers offers) : offers_(offers) {
    if (activeHost != nullptr) {
        std::fprintf(stderr, "only one TestHost may be active at a time\n");
        std::abort();
    }
    activeHost = this;
}

TestHost::~TestHost() {
    for (HostBlock& b : blocks_)
        if (b.live) std::free(b.pointer);
    activeHost = nullptr;
}

ResourceLookup TestHost::lookup() const {
    return &TestHostCallbacks::lookup;
}

void TestHost::failAllocationAt(int n, bool andAfter) {
    // The number counts from the construction of the host, not from this call: after five
    // allocations, n = 5 fails the next one.
    failAt_ = n;
    failAfter_ = andAfter;
}

std::vector<std::string> TestHost::texts(MessageChannel channel) const {
    std::vector<std::string> out;
    for (const CapturedMessage& m : messages_)
        if (m.channel == channel) out.push_back(m.text);
    return out;
}

int TestHost::liveBlocks() const {
    int n = 0;
    for (const HostBlock& b : blocks_) n += b.live ? 1 : 0;
    return n;
}

void TestHost::clearMessages() {
    messages_.clear();
    lookups_.clear();
}

}  // namespace aacout::test
