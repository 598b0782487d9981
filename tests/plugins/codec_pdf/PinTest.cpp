#include <dlfcn.h>
#include <gtest/gtest.h>

// The filters registered with qpdf point into the module that registered them: a module with the
// extraction core must never be unloaded.
TEST(PdfCorePin, ModuleStaysLoadedAfterClose) {
    void* module = dlopen(QEL_PDF_PIN_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto probe = reinterpret_cast<int (*)()>(dlsym(module, "qel_pdf_pin_probe"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), 1);
    dlclose(module);
    void* again = dlopen(QEL_PDF_PIN_PROBE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(again, nullptr) << "the module was unloaded";
    if (again) dlclose(again);
}
