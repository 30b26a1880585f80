# Precompiled headers for a large library header in the targets where most sources include it
# (JSON in the reference host's rooms): each such source otherwise parses three seconds of
# templates again. Only where it pays: making the header costs about as much as two sources parsing
# it, so GoogleTest's is made once for all the test programs, which have a few sources each
# (tests/CMakeLists.txt). The rooms' header checks never get one, so that a header that misses an
# include still fails there; the static analysis reads every source without it
# (scripts/test.d/tidy.sh).
option(VQ_PRECOMPILE_HEADERS "Precompile JSON in the reference host's rooms and GoogleTest for the tests" ON)

# vq_precompile_headers(<target> <header>...): the headers precompiled for the target's own sources.
function(vq_precompile_headers target)
  if(VQ_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
