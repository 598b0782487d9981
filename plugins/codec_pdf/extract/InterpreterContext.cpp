/*
 * Looks up resources in three levels: the owner's Resources, which may be inherited, a category
 * dictionary inside it, and an entry by name. A level that is missing or not a dictionary ends the
 * lookup with a null handle.
 */
#include "InterpreterContext.h"

#include "PDFParser.h"

namespace pdfimport {

QPDFObjectHandle InterpreterContext::resource_category(const std::string& category) {
    QPDFObjectHandle resources = parser_.QueryInheritedDictionaryEntry(owner_, "/Resources");
    if (!resources.isDictionary()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle entry = resources.getKey("/" + category);
    return entry.isDictionary() ? entry : QPDFObjectHandle::newNull();
}

QPDFObjectHandle InterpreterContext::find_resource(const std::string& name,
                                                   const std::string& category) {
    QPDFObjectHandle dictionary = resource_category(category);
    if (dictionary.isNull()) return dictionary;
    return dictionary.getKey("/" + name);
}

}  // namespace pdfimport
