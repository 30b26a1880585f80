/*
 * Keeps the entry with the nearest next event at index 0, reading through the entries' state
 * pointers, which must not be null.
 */
#include "root/WorkList.h"

void SortByNextDistance(std::vector<SubAtmosEntry>& list) {
    for (std::size_t i = 1; i < list.size(); ++i) {
        const SubAtmosEntry moving = list[i];
        std::size_t j = i;
        while (j > 0 && list[j - 1].state->nextDistance > moving.state->nextDistance) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = moving;
    }
}

void MoveFrontBack(std::vector<SubAtmosEntry>& list) {
    if (list.empty()) return;
    const SubAtmosEntry front = list[0];
    const double n = front.state->nextDistance;
    std::size_t i = 1;
    // The rest must already be ascending: a front now at 5 before 3, 5, 8 lands third, behind the
    // equal 5.
    while (i < list.size() && !(list[i].state->nextDistance > n)) {
        list[i - 1] = list[i];
        ++i;
    }
    list[i - 1] = front;
}
