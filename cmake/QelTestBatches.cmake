# Test binaries compile their sources in batches: GoogleTest, Qt and the shared templates are parsed
# and instantiated once per batch instead of once per file. Helpers in a file's anonymous namespace
# therefore share a batch with other files' and must not clash. Included by each folder that adds
# test binaries from the top (the core-only build adds the PDF tests on their own).
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 12)
# A fixture in one file's anonymous namespace is the base of that file's tests: in a batch the file
# is an include, and GCC would take it for a header's type.
add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
