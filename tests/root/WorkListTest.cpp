// Ordering of the root's work lists: a stable sort and the move-back rule.
#include <gtest/gtest.h>

#include <vector>

#include "root/WorkList.h"

namespace {

// Entries tagged by the position of their state in states, so that the order can be read back.
struct Lists {
    explicit Lists(const std::vector<double>& distances) : states(distances.size()) {
        for (std::size_t i = 0; i < distances.size(); ++i) {
            states[i].nextDistance = distances[i];
            list.push_back({nullptr, &states[i]});
        }
    }
    std::vector<int> Order() const {
        std::vector<int> order;
        for (const SubAtmosEntry& e : list) order.push_back(static_cast<int>(e.state - states.data()));
        return order;
    }
    std::vector<SubAtmosRayState> states;
    std::vector<SubAtmosEntry> list;
};

TEST(WorkList, SortIsAscendingAndKeepsEqualDistancesInListOrder) {
    struct Case {
        std::vector<double> distances;
        std::vector<int> order;
    };
    const Case cases[] = {
        {{}, {}},
        {{5}, {0}},
        {{3, 1, 2}, {1, 2, 0}},
        {{2, 1, 2, 1}, {1, 3, 0, 2}},
        {{7, 6, 5, 4, 3, 2, 1, 0}, {7, 6, 5, 4, 3, 2, 1, 0}},
        {{1e50, 0, 1e50, 0}, {1, 3, 0, 2}},
    };
    for (const Case& c : cases) {
        Lists l(c.distances);
        SortByNextDistance(l.list);
        EXPECT_EQ(c.order, l.Order());
    }
}

TEST(WorkList, TheFrontEntryGoesBehindEveryEntryNotFartherThanItsNewDistance) {
    struct Case {
        std::vector<double> distances;  // the front's already updated
        std::vector<int> order;
    };
    const Case cases[] = {
        {{5}, {0}},
        {{1, 2, 3}, {0, 1, 2}},        // still nearest
        {{2, 2, 3}, {1, 0, 2}},        // behind an equal one
        {{3, 2, 3, 4}, {1, 2, 0, 3}},  // behind both the nearer and the equal one
        {{9, 2, 3, 4}, {1, 2, 3, 0}},  // to the last place
    };
    for (const Case& c : cases) {
        Lists l(c.distances);
        MoveFrontBack(l.list);
        EXPECT_EQ(c.order, l.Order());
    }
}

}  // namespace
