#pragma once

#include <cstdint>
#include <vector>

namespace bootloader
{

// Whether the amplifier echoes each "WriteFlash" offset in bytes 14-17 of its
// "RetWriteFlash", learnt from every reply that arrives while the blocks are
// written: taken, skipped, dropped as stale before a request, or still queued
// after the last block. Those bytes are not part of the reply's meaning, and
// an amplifier may put anything there (a counter, the block index, a
// checksum, zeros), so only proof counts:
//  - a reply whose bytes cannot be an offset sent (a byte of 0x80 or more, a
//    value that is not a multiple of 256, or one beyond the highest block
//    sent) proves that it does not echo, for the rest of the run;
//  - replies that each name the block sent last when they arrive, for two
//    different blocks, prove that it does, unless the contrary is proved;
//  - any other reply (one naming an earlier block, as a late or repeated
//    reply of an echoing amplifier would) proves nothing.
// An amplifier whose bytes never prove anything (zeros, say) is not known
// to echo, and its replies are taken as they come. A proof can be wrong (an
// amplifier that puts a page address there names block 0 for blocks 0-3),
// so the block loop may drop it for the rest of the run (assumeNoEcho).
class OffsetEchoLearning
{
public:
    enum class Verdict
    {
        Unknown,
        Echoes,
        DoesNotEcho,
    };

    Verdict verdict() const { return current; }
    bool echoes() const { return current == Verdict::Echoes; }

    // The block at offset went out; replies arriving from now on may answer it.
    void sent(int64_t offset);
    // A message received on the bootloader's session while blocks are
    // written; anything but a "RetWriteFlash" long enough to hold its result
    // is ignored.
    void observe(const uint8_t* message, int length);
    // From now on the amplifier is taken not to echo, whatever comes.
    void assumeNoEcho() { current = Verdict::DoesNotEcho; }
    // A "RetWriteFlash" 1 naming offset has arrived since it was sent: on an
    // amplifier known to echo, that block is written.
    bool writtenByAReply(int64_t offset) const;

private:
    Verdict current = Verdict::Unknown;
    int64_t lastSent = -1;
    int64_t highestSent = -1;
    // Offsets named by the replies that proved the echo so far (at most two
    // are needed).
    std::vector<int64_t> proofs;
    // By block index: named by a "RetWriteFlash" 1 that arrived while the
    // echo was being learnt (afterwards each block waits for its own).
    std::vector<bool> writtenNamed;
};

} // namespace bootloader
