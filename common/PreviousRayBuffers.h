#pragma once
// Records kept from one ray for the next ray of the same kind, in two buffers: the current ray
// reads the one its predecessor wrote, from a cursor that only moves forward, and writes the
// other. A buffer keeps its storage from ray to ray and grows only up to its cap; records past its
// count are stale and get overwritten. Buffers given a budget take their storage from it, and
// store no more records (as at the cap) once it refuses them more.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/MemoryBudget.h"
#include "common/RecordBuffer.h"

template <class Record, class Count>
class PreviousRayBuffers {
public:
    PreviousRayBuffers(std::size_t reservedRecords, std::size_t maxRecords, MemoryBudget* budget = nullptr)
        : maxRecords(maxRecords), share(budget) {
        if (!share.Take(2 * reservedRecords * sizeof(Record))) return;
        buffers[0].reserve(reservedRecords);
        buffers[1].reserve(reservedRecords);
    }

    // Swaps the buffers: the last ray's records are read from the start, the other buffer empties.
    void BeginRay() {
        const std::int32_t old = readBuffer;
        readBuffer = 1 - old;
        counts[old] = 0;
        readPositions[readBuffer] = 0;
    }
    // Forgets every record.
    void Reset() {
        readBuffer = writeBuffer();
        counts[0] = 0;
        counts[1] = 0;
    }
    // The record at the read cursor; null once the read buffer is exhausted.
    const Record* AtReadPosition() const {
        const std::int32_t R = readBuffer;
        if (!(readPositions[R] < counts[R])) return nullptr;
        return &buffers[R][static_cast<std::size_t>(readPositions[R])];
    }
    // The record at the read cursor is passed over for the rest of the ray.
    void PassOver() { readPositions[readBuffer] += 1; }
    // Appends to the write buffer; dropped (false) when the buffer is at its cap.
    bool Store(const Record& record) {
        const std::int32_t W = writeBuffer();
        const auto index = static_cast<std::size_t>(counts[W]);
        // A place the buffer has held before lies within its cap and its budget: overwritten.
        if (index < buffers[W].size()) {
            buffers[W][index] = record;
            counts[W] += 1;
            return true;
        }
        return storeGrowing(W, index, record);
    }
    std::size_t MaxRecords() const { return maxRecords; }
    std::int32_t writeBuffer() const { return 1 - readBuffer; }

    std::vector<Record> buffers[2];
    Count counts[2] = {0, 0};         // valid records at the front of each buffer
    Count readPositions[2] = {0, 0};  // in the read buffer: the next record to examine
    std::int32_t readBuffer = 0;      // read during the current ray; the other one is written

private:
    // Store past the buffer's size: the buffer grows, within its cap and its budget.
    [[gnu::noinline]] bool storeGrowing(std::int32_t W, std::size_t index, const Record& record) {
        if (!budgetHolds(buffers[W], index)) return false;
        if (!StoreCappedRecordAt(buffers[W], index, record, maxRecords)) return false;
        counts[W] += 1;
        return true;
    }
    // The budget's leave for the growth that storing at index makes (StoreCappedRecordAt's).
    bool budgetHolds(const std::vector<Record>& records, std::size_t index) {
        if (index < records.capacity() || index >= maxRecords) return true;
        const std::size_t grown = std::min(std::max<std::size_t>(1, records.capacity() * 2), maxRecords);
        return share.Take((grown - records.capacity()) * sizeof(Record));
    }

    std::size_t maxRecords;
    BudgetShare share;
};
