#pragma once
// A scratch array reused from one batch of records to the next: elements past the fill count are
// stale and get overwritten, so storage is allocated only while the array grows beyond its largest
// batch so far.
#include <cstddef>
#include <vector>

template <class T>
void StoreRecordAt(std::vector<T>& records, std::size_t index, const T& record) {
    if (index < records.size())
        records[index] = record;
    else
        records.push_back(record);
}
