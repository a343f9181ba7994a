// AddressSanitizer's settings for the binary that hosts the web engine, read
// before main. Chromium inside the engine frees some of its objects with a
// size other than the one they were made with, and the GL driver its view
// renders with is unloaded before the leak check, leaving leaks that no
// suppression can name: so these two checks are off here. The code these
// tests drive is leak-checked in ui_core_test.
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0:detect_leaks=0"; }
