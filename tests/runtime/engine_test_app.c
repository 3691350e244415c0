// An application library for the engine's tests: it counts its entry points' runs.

static int runs;
static int preloads;

__attribute__((visibility("default"))) void kesh_app_main(void) { ++runs; }

__attribute__((visibility("default"))) void kesh_app_preload(void) { ++preloads; }

__attribute__((visibility("default"))) int engine_test_app_runs(void) { return runs; }

__attribute__((visibility("default"))) int engine_test_app_preloads(void) { return preloads; }
