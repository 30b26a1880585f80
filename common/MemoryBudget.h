#pragma once
// Bytes that all the objects of one kind in the process may hold together, however many clones the
// host makes of them: each owner takes what it grows by and gives it back when it goes.
#include <atomic>
#include <cstddef>

class MemoryBudget {
public:
    constexpr explicit MemoryBudget(std::size_t limit) : limit(limit) {}
    // False, taking nothing, when the bytes would pass the limit.
    bool Take(std::size_t bytes) noexcept {
        std::size_t now = held.load(std::memory_order_relaxed);
        do {
            if (bytes > limit - now) return false;
        } while (!held.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
        return true;
    }
    void Give(std::size_t bytes) noexcept { held.fetch_sub(bytes, std::memory_order_relaxed); }
    std::size_t Held() const noexcept { return held.load(std::memory_order_relaxed); }
    std::size_t Limit() const noexcept { return limit; }

private:
    const std::size_t limit;
    std::atomic<std::size_t> held{0};
};

// What one owner took from a budget (none: nothing is counted), given back when the owner goes; a
// moved share goes with its owner's storage.
class BudgetShare {
public:
    explicit BudgetShare(MemoryBudget* budget) : budget(budget) {}
    ~BudgetShare() {
        if (budget) budget->Give(bytes);
    }
    BudgetShare(BudgetShare&& other) noexcept : budget(other.budget), bytes(other.bytes) { other.bytes = 0; }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;
    BudgetShare& operator=(BudgetShare&&) = delete;

    bool Take(std::size_t more) noexcept {
        if (budget && !budget->Take(more)) return false;
        bytes += more;
        return true;
    }
    std::size_t Bytes() const noexcept { return bytes; }

private:
    MemoryBudget* budget;
    std::size_t bytes = 0;
};
