// A test host for the library's host services: a ResourceLookup whose message
// functions capture every formatted message in order, and whose allocator
// counts allocations and frees and can fail on demand.
//
// ResourceLookup carries no user pointer, so the callbacks reach the active
// TestHost through thread-local state. Exactly one TestHost may be alive per
// thread; constructing a second one aborts. Typical use:
//
//   TestHost host;                         // offers everything by default
//   host.failAllocationAt(1);              // optional: the 2nd malloc fails
//   AacEncoder* e = aacOutAudioNew(host.lookup(), &settings, 0, 0, 44100);
//   ...
//   EXPECT_EQ(host.errors(), std::vector<std::string>{"..."});
//   EXPECT_EQ(host.liveBlocks(), 0);
//
// Messages are formatted with vsnprintf (each %d reads one int32_t).
// Blocks still allocated when the TestHost ends are released by it, so check
// liveBlocks() before the host goes out of scope.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "aacout.h"

namespace aacout::test {

enum class MessageChannel { Error, Warning, Info };

struct CapturedMessage {
    MessageChannel channel;
    std::string format;  // the format string as passed
    std::string text;    // the formatted message
};

// Which names the lookup resolves (the others give null).
struct HostOffers {
    bool errPrintf = true;
    bool wrnPrintf = true;
    bool infPrintf = true;
    bool malloc = true;
    bool free = true;
};

struct HostBlock {
    void* pointer;
    uint32_t size;
    bool live;
};

class TestHost {
  public:
    explicit TestHost(HostOffers offers = {});
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The ResourceLookup to hand to the library.
    ResourceLookup lookup() const;

    // Changes which names the lookup resolves (e.g. malloc without free).
    void setOffers(const HostOffers& offers) { offers_ = offers; }
    const HostOffers& offers() const { return offers_; }

    // Allocation call number n (0-based, counting every call including failed
    // ones) returns null; -1 = never. With `andAfter`, every later call fails too.
    void failAllocationAt(int n, bool andAfter = false);

    // Every message in order, and the texts of one channel.
    const std::vector<CapturedMessage>& messages() const { return messages_; }
    std::vector<std::string> texts(MessageChannel channel) const;
    std::vector<std::string> errors() const { return texts(MessageChannel::Error); }
    std::vector<std::string> warnings() const { return texts(MessageChannel::Warning); }
    std::vector<std::string> infos() const { return texts(MessageChannel::Info); }

    // Names asked of the lookup, in order.
    const std::vector<std::string>& lookups() const { return lookups_; }

    // Allocator record. blocks() holds every successful allocation in call
    // order; freeOrder() the block numbers (index into blocks()) in the order
    // they were freed, -1 for a pointer the host never handed out (or one
    // already freed), -2 for a null pointer.
    int mallocCalls() const { return mallocCalls_; }
    int failedAllocations() const { return failedAllocations_; }
    int allocations() const { return static_cast<int>(blocks_.size()); }
    int frees() const { return static_cast<int>(freeOrder_.size()); }
    int liveBlocks() const;
    const std::vector<HostBlock>& blocks() const { return blocks_; }
    const std::vector<int>& freeOrder() const { return freeOrder_; }

    // Forgets the messages and lookups (the allocator record stays).
    void clearMessages();

  private:
    friend struct TestHostCallbacks;

    HostOffers offers_;
    std::vector<CapturedMessage> messages_;
    std::vector<std::string> lookups_;
    std::vector<HostBlock> blocks_;
    std::vector<int> freeOrder_;
    int mallocCalls_ = 0;
    int failedAllocations_ = 0;
    int failAt_ = -1;
    bool failAfter_ = false;
};

}  // namespace aacout::test
