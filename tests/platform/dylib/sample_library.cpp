// Loaded by dylib_test.
extern "C" __attribute__((visibility("default"))) int qv_sample_add(int a, int b) {
  return a + b;
}

// Present in the library but not exported.
extern "C" int qv_sample_hidden() {
  return 1;
}
