/*
 * Lets several maps fill one set of shadow blocks and frees it when the last of them lets go. A
 * family hands out its current store under its mutex, taking a hold for the caller, or makes a new
 * one when the inputs differ or the old one is spent. Holders publish blocks without that lock, by
 * compare-and-swap on a slot. Each hold needs one matching Release, because the holder count, not
 * the shared_ptr, tells Release when to free the blocks.
 */
#include "common/ShadowStore.h"

namespace {
// A NaN entry equals nothing, itself included, so inputs holding one never match and get a store
// of their own.
bool sameMatrix(const Matrix& a, const Matrix& b) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (!(a.m[row][column] == b.m[row][column])) return false;
    return true;
}
}  // namespace

ShadowBlock::ShadowBlock() {
    for (std::atomic<std::uint8_t>& state : states) state.store(kNotComputed, std::memory_order_relaxed);
}

bool ShadowInputs::operator==(const ShadowInputs& o) const {
    return blocksPerSide == o.blocksPerSide && sameMatrix(projection, o.projection) &&
           sameMatrix(inverseProjection, o.inverseProjection) && lightDirection == o.lightDirection &&
           planetRadius == o.planetRadius && lowerRadius == o.lowerRadius && upperRadius == o.upperRadius &&
           scale == o.scale && shadingStep == o.shadingStep && stopTransparency == o.stopTransparency &&
           sunTransmittance == o.sunTransmittance && logSunTransmittance == o.logSunTransmittance;
}

ShadowStore::ShadowStore(const ShadowInputs& inputs)
    : inputs(inputs), blocks(new std::atomic<ShadowBlock*>[blockCount()]) {
    for (std::size_t i = 0; i < blockCount(); ++i) blocks[i].store(nullptr, std::memory_order_relaxed);
}

ShadowStore::~ShadowStore() {
    for (std::size_t i = 0; i < blockCount(); ++i) delete blocks[i].load(std::memory_order_acquire);
}

std::size_t ShadowStore::blockCount() const {
    const std::size_t n = inputs.blocksPerSide > 0 ? static_cast<std::size_t>(inputs.blocksPerSide) : 0;
    return n * n;
}

ShadowBlock* ShadowStore::Publish(std::size_t index, ShadowBlock* block) {
    ShadowBlock* expected = nullptr;
    // On failure the swap writes the block already in place into expected, and the caller still
    // owns its own.
    if (blocks[index].compare_exchange_strong(expected, block, std::memory_order_acq_rel)) return block;
    return expected;
}

bool ShadowStore::Hold() {
    std::int32_t n = holders.load(std::memory_order_acquire);
    // Zero is final, as the blocks are then being freed; a failed swap reloads n and the test runs
    // again.
    while (n > 0)
        if (holders.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
    return false;
}

bool ShadowStore::Release(std::int32_t blocksAllocated, std::int32_t* freed, std::int32_t* allocated) {
    // Added before the count drops, so the last holder sees every report: 3 and 2 give 5.
    reportedBlocks.fetch_add(blocksAllocated, std::memory_order_relaxed);
    if (holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    // The last holder: nobody else reads or fills the blocks any more.
    std::int32_t count = 0;
    for (std::size_t i = 0; i < blockCount(); ++i) {
        // Emptying the slot leaves the destructor nothing to delete a second time.
        ShadowBlock* block = blocks[i].exchange(nullptr, std::memory_order_acq_rel);
        if (block == nullptr) continue;
        delete block;
        ++count;
    }
    *freed = count;
    *allocated = reportedBlocks.load(std::memory_order_relaxed);
    return true;
}

bool ShadowChange::operator<(const ShadowChange& o) const {
    if (parameter != o.parameter) return parameter < o.parameter;
    for (int i = 0; i < 3; ++i)
        if (value[i] != o.value[i]) return value[i] < o.value[i];
    return false;
}

std::shared_ptr<ShadowStore> ShadowStoreFamily::StoreFor(const ShadowInputs& inputs) {
    std::lock_guard<std::mutex> lock(mutex);
    if (std::shared_ptr<ShadowStore> store = current.lock())
        if (store->inputs == inputs && store->Hold()) return store;
    // The holder count starts at 1 for the caller, so no Hold is needed here.
    auto store = std::make_shared<ShadowStore>(inputs);
    current = store;
    return store;
}

void ShadowStoreFamily::Withdraw(const ShadowStore* store) {
    std::lock_guard<std::mutex> lock(mutex);
    // Another member may have made a newer store current; that one stays on offer.
    if (current.lock().get() == store) current.reset();
}

std::shared_ptr<ShadowStoreFamily> ShadowStoreFamily::Successor(const ShadowChange& change) {
    std::lock_guard<std::mutex> lock(mutex);
    // A new entry and an expired one both fail to lock, and either is given a fresh family.
    std::weak_ptr<ShadowStoreFamily>& known = successors[change];
    if (std::shared_ptr<ShadowStoreFamily> next = known.lock()) return next;
    auto next = std::make_shared<ShadowStoreFamily>();
    known = next;
    return next;
}
