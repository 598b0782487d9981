/*
 * Anchors the abstract editor's destructor in one source file.
 */
#include "app/search/FragmentEditor.h"

namespace qel_app {

FragmentEditor::~FragmentEditor() = default;

}  // namespace qel_app
