# Precompiled headers for the large library headers (JSON, GoogleTest) in the targets where many
# sources include them: each such source otherwise parses seconds of templates again. The rooms'
# header checks never get one, so that a header that misses an include still fails there; the
# static analysis reads every source without it (scripts/test.d/tidy.sh).
option(VQ_PRECOMPILE_HEADERS "Precompile JSON and GoogleTest in the targets that include them widely" ON)

# vq_precompile_headers(<target> <header>...): the headers precompiled for the target's own sources.
function(vq_precompile_headers target)
  if(VQ_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
