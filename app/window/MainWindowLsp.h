#pragma once

// Folder rules of the window's language server and source control.

#include <string>

namespace qel_app {

// The nearest folder, from `folder` up to "/", holding an entry ".git" of any kind (a folder, or
// the file of a worktree or submodule); empty when there is none.
std::wstring find_repository_root(const std::wstring& folder);

// The first of the root, "build", "build/default", "build/core-only" and ".vscode" that holds a
// "compile_commands.json" of any kind; empty when none does or the root is empty.
std::wstring find_compile_commands_dir(const std::wstring& root);

}  // namespace qel_app
