// An application library for the engine's tests: it counts its entry point's runs.

static int runs;

__attribute__((visibility("default"))) void kesh_app_main(void) { ++runs; }

__attribute__((visibility("default"))) int engine_test_app_runs(void) { return runs; }
