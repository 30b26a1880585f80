#pragma once
// The computed nodes of one shadow-map preparation, held jointly by every map that prepared with
// the same inputs: a fog and its unedited clones rendering one frame fill one store between them.
// Blocks are published with release/acquire, and so is each node: whoever needs a node first
// computes it, others read it once published or wait for that node only.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "host/Color.h"
#include "host/Matrix.h"
#include "host/Vec.h"

struct ShadowKnot {
    double position = -1.0;  // along the light path: 0 entering the shell, 1 at its end
    fColor logTransmittance;
};

struct ShadowBlock {
    static constexpr int kNodesPerSide = 16;
    static constexpr int kNodes = kNodesPerSide * kNodesPerSide;
    static constexpr int kKnotsPerNode = 4;
    enum NodeState : std::uint8_t { kNotComputed = 0, kBeingComputed = 1, kPublished = 2 };

    ShadowBlock();
    ShadowKnot knots[kKnotsPerNode * kNodes];
    std::atomic<std::uint8_t> states[kNodes];
};

// Everything a node's profile follows from, besides the fog's parameters themselves: two maps may
// share their nodes only when all of it agrees.
struct ShadowInputs {
    std::int32_t blocksPerSide = 0;
    Matrix projection;
    Matrix inverseProjection;
    Vec3d lightDirection;  // unit
    double planetRadius = 0;
    double lowerRadius = 0;
    double upperRadius = 0;
    double scale = 0;
    double shadingStep = 0;
    double stopTransparency = 0;
    Color sunTransmittance;
    Color logSunTransmittance;

    bool operator==(const ShadowInputs& other) const;
};

class ShadowStore {
public:
    explicit ShadowStore(const ShadowInputs& inputs);  // held by its maker
    ~ShadowStore();
    ShadowStore(const ShadowStore&) = delete;
    ShadowStore& operator=(const ShadowStore&) = delete;

    const ShadowInputs inputs;

    ShadowBlock* Block(std::size_t index) const { return blocks[index].load(std::memory_order_acquire); }
    // Publishes block at index unless another map was first; gives the block in place either way.
    ShadowBlock* Publish(std::size_t index, ShadowBlock* block);

    bool Hold();  // one more map holds the store; false once the last holder has let it go
    bool Shared() const { return holders.load(std::memory_order_acquire) > 1; }
    // A map lets go, reporting the blocks it allocated. The last one frees every block: *freed is
    // then their number and *allocated the sum the holders reported; false for the others.
    bool Release(std::int32_t blocksAllocated, std::int32_t* freed, std::int32_t* allocated);

private:
    std::size_t blockCount() const;
    std::unique_ptr<std::atomic<ShadowBlock*>[]> blocks;
    std::atomic<std::int32_t> holders{1};
    std::atomic<std::int32_t> reportedBlocks{0};
};

// What moved a fog on from its family: an animation step, or an edit that set a parameter the map
// reads to a constant. Members that make the same change stay alike, so they meet again in the
// same successor family.
struct ShadowChange {
    static ShadowChange AnimationStep() { return ShadowChange{}; }
    int parameter = -1;  // -1: an animation step
    double value[3] = {0, 0, 0};

    bool operator<(const ShadowChange& other) const;
};

// A fog and its clones while they are alike (nobody edited one of them alone since they were
// made): they offer each other the store of their latest preparation. Only preparing and moving
// between families take the lock.
class ShadowStoreFamily {
public:
    // The family's current store if it was prepared with these inputs and is still held; else a
    // new one, which becomes the current store.
    std::shared_ptr<ShadowStore> StoreFor(const ShadowInputs& inputs);
    // The store is offered no more (its holder is about to change what it computes).
    void Withdraw(const ShadowStore* store);
    // The family of the members that made this change, the same for each of them.
    std::shared_ptr<ShadowStoreFamily> Successor(const ShadowChange& change);

private:
    std::mutex mutex;
    std::weak_ptr<ShadowStore> current;
    std::map<ShadowChange, std::weak_ptr<ShadowStoreFamily>> successors;
};
