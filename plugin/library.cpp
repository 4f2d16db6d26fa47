// libmarlet.so is assembled from the module libraries; this unit only gives
// the shared object a source of its own.
