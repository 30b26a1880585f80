# The test layer's variants, in the order of their VQ_FAULT numbers (FaultyLayer.cpp): the sound
# one first, then one per deliberate fault. Shared by the tree's build and the build against the
# installed SDK (tests/validate/sdk/).
set(VQ_FAULTS none stale_read unended_light backwards hang leak crash keeps_query grazing_nan name grows publish
  cursor update_leak frame_hang)
