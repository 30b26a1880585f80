#pragma once
// The module's own statistics. The module reports them only to its debug log (its objects write
// counters such as "cache hits=" or "rays_fired=" when a frame ends or an object is destroyed), so
// the host reads what the log gained during a render and sums the counters of all clones.
#include <cstdint>
#include <map>
#include <string>

class DebugLogWatch {
public:
    // The module's fixed log file, relative to the working directory on Linux.
    static const char* const kLogFile;

    DebugLogWatch();  // remembers the log's current end

    // Counters named "name=number" in the entries written since construction, summed by name;
    // mirrors of settings ("param..." names) are left out.
    std::map<std::string, std::int64_t> CountersSince() const;

private:
    std::uintmax_t startSize = 0;
};
