// A shared library without Qt plug-in metadata.
extern "C" __attribute__((visibility("default"))) int not_a_plugin_answer() {
    return 42;
}
