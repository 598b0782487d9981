/*
 * Merges the built-in pattern lists with the user's entries from SearchRuleFiles and the project
 * sets a caller hands in, then turns set names into patterns. A name is looked for among the
 * project sets first, then the user's, then the built-in ones. Lists are put together anew on each
 * call, so a changed entry shows at the next lookup. The one state held here is the document
 * pattern list: set_document_patterns has to fill it before "documents" yields any pattern.
 */
#include "app/search/FileSets.h"

#include <QCoreApplication>

#include "app/search/SearchRuleFiles.h"

namespace qel_app::FileSets {

namespace {

// A function-local static is built at first use, so callers running during static initialisation
// find it ready. The reference lets the setter write in place.
QStringList& document_list() {
    static QStringList patterns;
    return patterns;
}

bool same_name(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A pattern can't hold a space, because spaces separate them. Where a list spans two adjacent
// literals, the first must end in a space: without the one after "meson.build" it would fuse with
// "*.vcxproj". An empty literal gives an empty list. The title pointer is stored as it is, so it
// must outlive the row, as a literal does.
BuiltinFileSet row(const char* id, const char* title, FileSetGroup group, const char* patterns) {
    return {QString::fromLatin1(id), title, group,
            QString::fromLatin1(patterns).split(u' ', Qt::SkipEmptyParts)};
}

}  // namespace

QList<BuiltinFileSet> factory_sets() {
    using enum FileSetGroup;
    QList<BuiltinFileSet> sets{
        row("cpp", QT_TRANSLATE_NOOP("qel_app::FileSets", "C++"), Languages,
            "*.h *.hh *.hpp *.hxx *.inl *.ipp *.tpp *.c *.cc *.cpp *.cxx *.ixx *.cppm *.mpp"),
        row("csharp", QT_TRANSLATE_NOOP("qel_app::FileSets", "C#"), Languages,
            "*.cs *.csx *.csproj *.sln *.props *.targets"),
        row("python", QT_TRANSLATE_NOOP("qel_app::FileSets", "Python"), Languages,
            "*.py *.pyi *.pyw"),
        row("js", QT_TRANSLATE_NOOP("qel_app::FileSets", "JavaScript and TypeScript"), Languages,
            "*.js *.mjs *.cjs *.jsx *.ts *.mts *.cts *.tsx"),
        row("java", QT_TRANSLATE_NOOP("qel_app::FileSets", "Java and Kotlin"), Languages,
            "*.java *.kt *.kts *.gradle"),
        row("go", QT_TRANSLATE_NOOP("qel_app::FileSets", "Go"), Languages, "*.go go.mod go.sum"),
        row("rust", QT_TRANSLATE_NOOP("qel_app::FileSets", "Rust"), Languages, "*.rs Cargo.toml"),
        row("shaders", QT_TRANSLATE_NOOP("qel_app::FileSets", "Shaders"), Languages,
            "*.hlsl *.hlsli *.glsl *.vert *.frag *.comp *.usf *.ush"),
        row("unreal", QT_TRANSLATE_NOOP("qel_app::FileSets", "Unreal Engine"), Languages,
            "*.uproject *.uplugin *.Build.cs *.Target.cs *.ini"),
        row("source", QT_TRANSLATE_NOOP("qel_app::FileSets", "Source code"), Purpose, ""),
        row("text", QT_TRANSLATE_NOOP("qel_app::FileSets", "Text"), Purpose,
            "*.txt *.md *.markdown *.rst *.log *.csv *.tsv"),
        row("documents", QT_TRANSLATE_NOOP("qel_app::FileSets", "Documents"), Purpose, ""),
        row("config", QT_TRANSLATE_NOOP("qel_app::FileSets", "Configuration"), Purpose,
            "*.json *.jsonc *.yaml *.yml *.toml *.ini *.xml *.cfg *.conf"),
        row("build", QT_TRANSLATE_NOOP("qel_app::FileSets", "Build"), Purpose,
            "CMakeLists.txt *.cmake CMakePresets.json Makefile *.mk *.ninja meson.build "
            "*.vcxproj"),
    };
    // "documents" is filled from the current document list on each call. "source" stays empty
    // here, since all_sets works it out.
    for (BuiltinFileSet& set : sets) {
        if (set.id == u"documents") set.patterns = document_list();
    }
    return sets;
}

// A later entry replaces an earlier one of the same name but keeps the earlier place: "Web",
// "docs", "WEB" become "WEB", "docs". This agrees with find_set, which reads the raw list from its
// end.
QList<FileSetEntry> user_sets() {
    QList<FileSetEntry> kept;
    for (const FileSetEntry& set : SearchRuleFiles::instance().file_sets()) {
        auto it = std::find_if(kept.begin(), kept.end(),
                               [&](const FileSetEntry& k) { return same_name(k.name, set.name); });
        if (it != kept.end()) {
            *it = set;
        } else {
            kept.append(set);
        }
    }
    return kept;
}

// Results come in built-in order and carry the built-in id, so a user entry "CPP" is returned as
// "cpp". One match per id is enough, as user_sets has already merged duplicates.
QList<FileSetEntry> user_overrides() {
    const QList<FileSetEntry> user = user_sets();
    QList<FileSetEntry> out;
    for (const BuiltinFileSet& builtin : factory_sets()) {
        for (const FileSetEntry& set : user) {
            if (same_name(set.name, builtin.id)) {
                out.append({builtin.id, set.patterns});
                break;
            }
        }
    }
    return out;
}

QList<FileSetEntry> own_sets() {
    QList<FileSetEntry> out;
    for (const FileSetEntry& set : user_sets()) {
        if (!is_builtin(set.name)) out.append(set);
    }
    return out;
}

// Only the "source" union takes the user's overrides into account; the other rows keep their
// factory patterns. With a user set "python" holding just "*.py", the union loses "*.pyi" and
// "*.pyw" while the "python" row still lists all three.
QList<BuiltinFileSet> all_sets() {
    QList<BuiltinFileSet> sets = factory_sets();
    const QList<FileSetEntry> overrides = user_overrides();
    QStringList source;
    for (const BuiltinFileSet& set : sets) {
        if (set.group != FileSetGroup::Languages) continue;
        const QStringList* patterns = &set.patterns;
        for (const FileSetEntry& o : overrides) {
            if (same_name(o.name, set.id)) patterns = &o.patterns;
        }
        source += *patterns;
    }
    // An override may repeat a pattern of another language; the first place is kept.
    source.removeDuplicates();
    for (BuiltinFileSet& set : sets) {
        if (set.id == u"source") set.patterns = source;
    }
    return sets;
}

// The context must equal the one in the QT_TRANSLATE_NOOP marks above, or the lookup finds no
// translation and returns the English title.
QString title_of(const BuiltinFileSet& set) {
    return QCoreApplication::translate("qel_app::FileSets", set.title);
}

bool is_builtin(const QString& name) {
    const QList<BuiltinFileSet> sets = factory_sets();
    return std::any_of(sets.cbegin(), sets.cend(),
                       [&](const BuiltinFileSet& s) { return same_name(s.id, name); });
}

// No value means the name is unknown, while an empty list is a known set without patterns. Reading
// from the end makes the last duplicate win. A user set called "source" is returned before the
// union is ever built.
std::optional<QStringList> find_set(const QString& name, const QList<FileSetEntry>& project_sets) {
    for (auto it = project_sets.crbegin(); it != project_sets.crend(); ++it) {
        if (same_name(it->name, name)) return it->patterns;
    }
    const QList<FileSetEntry> user = SearchRuleFiles::instance().file_sets();
    for (auto it = user.crbegin(); it != user.crend(); ++it) {
        if (same_name(it->name, name)) return it->patterns;
    }
    // Only "source" differs between the factory and the offered list; build the union only for it.
    for (const BuiltinFileSet& set : factory_sets()) {
        if (!same_name(set.id, name)) continue;
        if (set.id != u"source") return set.patterns;
        for (const BuiltinFileSet& offered : all_sets()) {
            if (offered.id == set.id) return offered.patterns;
        }
    }
    return std::nullopt;
}

// Unknown names are skipped without a word; unknown_set_names reports them. Order is kept and
// repeats dropped: the name "go" with the extras "*.go" and "*.s" gives "*.go", "go.mod",
// "go.sum", "*.s".
QStringList resolve_sets(const QStringList& names, const QStringList& extra_patterns,
                         const QList<FileSetEntry>& project_sets) {
    QStringList out;
    for (const QString& name : names) {
        if (auto patterns = find_set(name, project_sets)) out += *patterns;
    }
    out += extra_patterns;
    out.removeDuplicates();
    return out;
}

QStringList unknown_set_names(const QStringList& names, const QList<FileSetEntry>& project_sets) {
    QStringList out;
    for (const QString& name : names) {
        if (!find_set(name, project_sets)) out.append(name);
    }
    return out;
}

void set_document_patterns(const QStringList& patterns) {
    document_list() = patterns;
}

QStringList document_patterns() {
    return document_list();
}

}  // namespace qel_app::FileSets
