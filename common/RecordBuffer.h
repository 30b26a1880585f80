#pragma once
// A scratch array reused from one batch of records to the next: elements past the fill count are
// stale and get overwritten, so storage is allocated only while the array grows beyond its largest
// batch so far.
#include <algorithm>
#include <cstddef>
#include <vector>

template <class T>
void StoreRecordAt(std::vector<T>& records, std::size_t index, const T& record) {
    if (index < records.size())
        records[index] = record;
    else
        records.push_back(record);
}

// StoreRecordAt for an array that never holds more than maxRecords: a full array doubles, but
// never beyond the cap, so every place up to the cap is used. At the cap nothing is stored (false).
template <class T>
bool StoreCappedRecordAt(std::vector<T>& records, std::size_t index, const T& record, std::size_t maxRecords) {
    if (index >= maxRecords) return false;
    if (index >= records.size() && records.size() == records.capacity())
        records.reserve(std::min(std::max<std::size_t>(1, records.capacity() * 2), maxRecords));
    StoreRecordAt(records, index, record);
    return true;
}
