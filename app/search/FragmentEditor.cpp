#include "search/FragmentEditor.h"

namespace qel_app {

FragmentEditor::~FragmentEditor() = default;

#ifndef QEL_FRAGMENT_EDITOR_WIDGET
FragmentEditor* make_default_fragment_editor(editor::PluginManager&, QWidget*) { return nullptr; }
#endif

}  // namespace qel_app
