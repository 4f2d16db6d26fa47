// One include, named by the build: whether it compiles shows what the
// probe's links make visible.
#include MARLET_PROBE_HEADER
