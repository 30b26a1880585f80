// A source file of a room that includes the header VQ_PROBE_HEADER. Built as a file of that room
// it must fail where the header lies against the arrows, and build where the room may see it.
#include VQ_PROBE_HEADER

int probeOfTheRoomsArrows = 0;
